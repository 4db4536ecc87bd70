// Norwegian: the unit words of byte sizes and the storage maintenance's result texts.
export default {
  figures: {
    bytes: {
      b: 'B',
      kb: 'KB',
      mb: 'MB',
      gb: 'GB',
      tb: 'TB',
    },
    storage: {
      rowsDeleted_one: '{{value}} rad slettet',
      rowsDeleted_other: '{{value}} rader slettet',
      freed: '{{size}} frigjort',
      alreadyOptimised: 'Databasen er allerede optimalisert',
      reclaimed: '{{size}} gjenvunnet ({{before}} → {{after}})',
      saved: 'Lagret: {{path}}',
    },
  },
};
