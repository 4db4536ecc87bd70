// Polish texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Zapisano w folderze Pobrane: {{filename}}. Żaden program nie mógł go otworzyć.',
  },
};
