// Danish: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} række slettet',
      rowsDeleted_other: '{{value}} rækker slettet',
      freed: '{{size}} frigjort',
      alreadyOptimised: 'Databasen er allerede optimeret',
      reclaimed: '{{size}} genvundet ({{before}} → {{after}})',
      saved: 'Gemt: {{path}}',
    },
  },
};
