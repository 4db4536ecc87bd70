// Hungarian: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} sor törölve',
      rowsDeleted_other: '{{value}} sor törölve',
      freed: '{{size}} felszabadítva',
      alreadyOptimised: 'Az adatbázis már optimalizálva van',
      reclaimed: '{{size}} visszanyerve ({{before}} → {{after}})',
      saved: 'Mentve: {{path}}',
    },
  },
};
