// Albanian: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: 'U fshi {{value}} rresht',
      rowsDeleted_other: 'U fshinë {{value}} rreshta',
      freed: 'u lirua {{size}}',
      alreadyOptimised: 'Baza e të dhënave është tashmë e optimizuar',
      reclaimed: 'U rikuperuan {{size}} ({{before}} → {{after}})',
      saved: 'U ruajt: {{path}}',
    },
  },
};
