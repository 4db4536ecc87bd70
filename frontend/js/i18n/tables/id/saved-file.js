// Indonesian texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Disimpan ke Unduhan: {{filename}}. Tidak ada program yang dapat membukanya.',
  },
};
