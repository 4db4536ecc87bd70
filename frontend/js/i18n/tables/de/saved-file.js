// German texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'In „Downloads“ gespeichert: {{filename}}. Kein Programm konnte die Datei öffnen.',
  },
};
