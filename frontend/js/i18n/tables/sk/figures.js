// Slovak: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: 'Odstránený {{value}} riadok',
      rowsDeleted_other: 'Odstránené riadky: {{value}}',
      freed: 'uvoľnené {{size}}',
      alreadyOptimised: 'Databáza je už optimalizovaná',
      reclaimed: 'Získané späť {{size}} ({{before}} → {{after}})',
      saved: 'Uložené: {{path}}',
    },
  },
};
