// German: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} Zeile gelöscht',
      rowsDeleted_other: '{{value}} Zeilen gelöscht',
      freed: '{{size}} freigegeben',
      alreadyOptimised: 'Die Datenbank ist bereits optimiert',
      reclaimed: '{{size}} zurückgewonnen ({{before}} → {{after}})',
      saved: 'Gespeichert: {{path}}',
    },
  },
};
