// Serbian texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Sačuvano u fasciklu Preuzimanja: {{filename}}. Nijedan program nije mogao da ga otvori.',
  },
};
