// French: the unit words of byte sizes and the storage maintenance's result texts.
export default {
  figures: {
    bytes: {
      b: 'o',
      kb: 'Ko',
      mb: 'Mo',
      gb: 'Go',
      tb: 'To',
    },
    storage: {
      rowsDeleted_one: '{{value}} ligne supprimée',
      rowsDeleted_other: '{{value}} lignes supprimées',
      freed: '{{size}} libérés',
      alreadyOptimised: 'La base de données est déjà optimisée',
      reclaimed: '{{size}} récupérés ({{before}} → {{after}})',
      saved: 'Enregistré : {{path}}',
    },
  },
};
