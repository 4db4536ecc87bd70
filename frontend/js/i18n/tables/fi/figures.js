// Finnish: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} rivi poistettu',
      rowsDeleted_other: '{{value}} riviä poistettu',
      freed: '{{size}} vapautettu',
      alreadyOptimised: 'Tietokanta on jo optimoitu',
      reclaimed: '{{size}} vapautettu ({{before}} → {{after}})',
      saved: 'Tallennettu: {{path}}',
    },
  },
};
