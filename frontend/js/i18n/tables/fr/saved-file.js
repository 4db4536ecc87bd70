// French texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Enregistré dans Téléchargements : {{filename}}. Aucun programme n’a pu l’ouvrir.',
  },
};
