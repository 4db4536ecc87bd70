// Hungarian texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Mentve a Letöltések mappába: {{filename}}. Egyetlen program sem tudta megnyitni.',
  },
};
