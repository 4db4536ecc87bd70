// Croatian: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: 'Izbrisan {{value}} redak',
      rowsDeleted_other: 'Izbrisani retci: {{value}}',
      freed: 'oslobođeno {{size}}',
      alreadyOptimised: 'Baza podataka već je optimizirana',
      reclaimed: 'Vraćeno {{size}} ({{before}} → {{after}})',
      saved: 'Spremljeno: {{path}}',
    },
  },
};
