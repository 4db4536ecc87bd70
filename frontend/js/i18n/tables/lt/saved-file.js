// Lithuanian texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Išsaugota aplanke „Atsisiuntimai“: {{filename}}. Jokia programa negalėjo jo atidaryti.',
  },
};
