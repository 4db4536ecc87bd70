// Albanian texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'U ruajt te Shkarkimet: {{filename}}. Asnjë program nuk mundi ta hapte.',
  },
};
