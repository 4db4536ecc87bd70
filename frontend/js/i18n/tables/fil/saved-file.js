// Filipino texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Na-save sa Downloads: {{filename}}. Walang program na nakapagbukas nito.',
  },
};
