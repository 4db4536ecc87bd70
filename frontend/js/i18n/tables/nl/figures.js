// Dutch: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} rij verwijderd',
      rowsDeleted_other: '{{value}} rijen verwijderd',
      freed: '{{size}} vrijgemaakt',
      alreadyOptimised: 'De database is al geoptimaliseerd',
      reclaimed: '{{size}} teruggewonnen ({{before}} → {{after}})',
      saved: 'Opgeslagen: {{path}}',
    },
  },
};
