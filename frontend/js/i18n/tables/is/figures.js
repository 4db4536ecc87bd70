// Icelandic: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} röð eytt',
      rowsDeleted_other: '{{value}} röðum eytt',
      freed: '{{size}} losað',
      alreadyOptimised: 'Gagnagrunnurinn er þegar fínstilltur',
      reclaimed: '{{size}} endurheimt ({{before}} → {{after}})',
      saved: 'Vistað: {{path}}',
    },
  },
};
