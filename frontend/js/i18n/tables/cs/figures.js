// Czech: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: 'Smazán {{value}} řádek',
      rowsDeleted_other: 'Smazané řádky: {{value}}',
      freed: 'uvolněno {{size}}',
      alreadyOptimised: 'Databáze je již optimalizována',
      reclaimed: 'Získáno zpět {{size}} ({{before}} → {{after}})',
      saved: 'Uloženo: {{path}}',
    },
  },
};
