// Maltese texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Issejvjat f’Downloads: {{filename}}. L-ebda programm ma seta’ jiftaħha.',
  },
};
