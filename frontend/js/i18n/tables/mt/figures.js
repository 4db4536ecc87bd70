// Maltese: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} ringiela mħassra',
      rowsDeleted_other: 'Ringieli mħassra: {{value}}',
      freed: '{{size}} meħlusa',
      alreadyOptimised: 'Id-database diġà ottimizzata',
      reclaimed: '{{size}} irkuprati ({{before}} → {{after}})',
      saved: 'Issejvjat: {{path}}',
    },
  },
};
