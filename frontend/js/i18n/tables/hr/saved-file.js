// Croatian texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Spremljeno u Preuzimanja: {{filename}}. Nijedan program ga nije mogao otvoriti.',
  },
};
