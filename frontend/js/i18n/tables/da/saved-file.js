// Danish texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Gemt i Overførsler: {{filename}}. Intet program kunne åbne den.',
  },
};
