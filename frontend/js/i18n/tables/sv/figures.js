// Swedish: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} rad borttagen',
      rowsDeleted_other: '{{value}} rader borttagna',
      freed: '{{size}} frigjort',
      alreadyOptimised: 'Databasen är redan optimerad',
      reclaimed: '{{size}} återvunnet ({{before}} → {{after}})',
      saved: 'Sparad: {{path}}',
    },
  },
};
