// Slovenian texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Shranjeno v mapo Prenosi: {{filename}}. Nobeden program je ni mogel odpreti.',
  },
};
