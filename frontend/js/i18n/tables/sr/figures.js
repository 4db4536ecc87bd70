// Serbian: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: 'Obrisan {{value}} red',
      rowsDeleted_other: 'Obrisani redovi: {{value}}',
      freed: 'oslobođeno {{size}}',
      alreadyOptimised: 'Baza podataka je već optimizovana',
      reclaimed: 'Povraćeno {{size}} ({{before}} → {{after}})',
      saved: 'Sačuvano: {{path}}',
    },
  },
};
