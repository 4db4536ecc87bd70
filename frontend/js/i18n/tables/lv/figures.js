// Latvian: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: 'Izdzēsta {{value}} rinda',
      rowsDeleted_other: 'Izdzēstas rindas: {{value}}',
      freed: 'atbrīvoti {{size}}',
      alreadyOptimised: 'Datubāze jau ir optimizēta',
      reclaimed: 'Atgūti {{size}} ({{before}} → {{after}})',
      saved: 'Saglabāts: {{path}}',
    },
  },
};
