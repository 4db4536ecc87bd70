export default {
  common: { save: 'Speichern', cancel: 'Abbrechen' },
  nav: { settings: 'Einstellungen' },
  tools: { port: { portIsOpen: 'Port {{port}} ist <strong>offen</strong>' } },
  glance: { quit: 'Beenden' },
};
