// Turkish: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} satır silindi',
      rowsDeleted_other: '{{value}} satır silindi',
      freed: '{{size}} boşaltıldı',
      alreadyOptimised: 'Veritabanı zaten optimize edilmiş',
      reclaimed: '{{size}} geri kazanıldı ({{before}} → {{after}})',
      saved: 'Kaydedildi: {{path}}',
    },
  },
};
