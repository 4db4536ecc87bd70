// Filipino: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: 'Nabura ang {{value}} hilera',
      rowsDeleted_other: 'Nabura ang {{value}} na hilera',
      freed: '{{size}} ang napalaya',
      alreadyOptimised: 'Naka-optimize na ang database',
      reclaimed: '{{size}} ang nabawi ({{before}} → {{after}})',
      saved: 'Na-save: {{path}}',
    },
  },
};
