// Greek texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Αποθηκεύτηκε στις Λήψεις: {{filename}}. Κανένα πρόγραμμα δεν μπόρεσε να το ανοίξει.',
  },
};
