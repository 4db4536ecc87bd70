// Polish: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: 'Usunięto {{value}} wiersz',
      rowsDeleted_other: 'Usunięte wiersze: {{value}}',
      freed: 'zwolniono {{size}}',
      alreadyOptimised: 'Baza danych jest już zoptymalizowana',
      reclaimed: 'Odzyskano {{size}} ({{before}} → {{after}})',
      saved: 'Zapisano: {{path}}',
    },
  },
};
