// English texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Saved to Downloads: {{filename}}. No program could open it.',
  },
};
