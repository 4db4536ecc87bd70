// English: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} row deleted',
      rowsDeleted_other: '{{value}} rows deleted',
      freed: '{{size}} freed',
      alreadyOptimised: 'Database is already optimised',
      reclaimed: '{{size}} reclaimed ({{before}} → {{after}})',
      saved: 'Saved: {{path}}',
    },
  },
};
