// Slovenian: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: 'Izbrisana {{value}} vrstica',
      rowsDeleted_other: 'Izbrisane vrstice: {{value}}',
      freed: 'sproščeno {{size}}',
      alreadyOptimised: 'Zbirka podatkov je že optimizirana',
      reclaimed: 'Pridobljeno {{size}} ({{before}} → {{after}})',
      saved: 'Shranjeno: {{path}}',
    },
  },
};
