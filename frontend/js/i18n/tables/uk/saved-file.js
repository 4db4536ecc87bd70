// Ukrainian texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Збережено в «Завантаження»: {{filename}}. Жодна програма не змогла його відкрити.',
  },
};
