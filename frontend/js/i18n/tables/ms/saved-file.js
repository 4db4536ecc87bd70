// Malay texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Disimpan ke Muat Turun: {{filename}}. Tiada program yang dapat membukanya.',
  },
};
