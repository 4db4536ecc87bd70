// Brazilian Portuguese texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Salvo em Downloads: {{filename}}. Nenhum programa conseguiu abri-lo.',
  },
};
