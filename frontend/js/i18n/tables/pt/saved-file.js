// European Portuguese texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Guardado em Transferências: {{filename}}. Nenhum programa conseguiu abri-lo.',
  },
};
