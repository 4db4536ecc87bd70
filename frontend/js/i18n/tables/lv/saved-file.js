// Latvian texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Saglabāts mapē “Lejupielādes”: {{filename}}. Neviena programma to nevarēja atvērt.',
  },
};
