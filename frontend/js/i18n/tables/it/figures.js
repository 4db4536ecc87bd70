// Italian: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} riga eliminata',
      rowsDeleted_other: '{{value}} righe eliminate',
      freed: '{{size}} liberati',
      alreadyOptimised: 'Il database è già ottimizzato',
      reclaimed: '{{size}} recuperati ({{before}} → {{after}})',
      saved: 'Salvato: {{path}}',
    },
  },
};
