// Lithuanian: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: 'Ištrinta {{value}} eilutė',
      rowsDeleted_other: 'Ištrinta eilučių: {{value}}',
      freed: 'atlaisvinta {{size}}',
      alreadyOptimised: 'Duomenų bazė jau optimizuota',
      reclaimed: 'Atgauta {{size}} ({{before}} → {{after}})',
      saved: 'Išsaugota: {{path}}',
    },
  },
};
