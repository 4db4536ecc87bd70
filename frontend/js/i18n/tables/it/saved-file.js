// Italian texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Salvato in Download: {{filename}}. Nessun programma è riuscito ad aprirlo.',
  },
};
