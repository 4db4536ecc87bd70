// Icelandic texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Vistað í niðurhalsmöppu: {{filename}}. Ekkert forrit gat opnað skrána.',
  },
};
