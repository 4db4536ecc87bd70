// Swedish texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Sparad i Hämtade filer: {{filename}}. Inget program kunde öppna den.',
  },
};
