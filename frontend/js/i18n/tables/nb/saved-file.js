// Norwegian Bokmål texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Lagret i Nedlastinger: {{filename}}. Ingen programmer kunne åpne den.',
  },
};
