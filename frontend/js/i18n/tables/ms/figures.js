// Malay: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} baris dipadam',
      rowsDeleted_other: '{{value}} baris dipadam',
      freed: '{{size}} dikosongkan',
      alreadyOptimised: 'Pangkalan data sudah dioptimumkan',
      reclaimed: '{{size}} dituntut semula ({{before}} → {{after}})',
      saved: 'Disimpan: {{path}}',
    },
  },
};
