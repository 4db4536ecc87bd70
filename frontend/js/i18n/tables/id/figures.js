// Indonesian: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} baris dihapus',
      rowsDeleted_other: '{{value}} baris dihapus',
      freed: '{{size}} dibebaskan',
      alreadyOptimised: 'Basis data sudah dioptimalkan',
      reclaimed: '{{size}} diperoleh kembali ({{before}} → {{after}})',
      saved: 'Disimpan: {{path}}',
    },
  },
};
