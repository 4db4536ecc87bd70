// Estonian: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} rida kustutatud',
      rowsDeleted_other: '{{value}} rida kustutatud',
      freed: '{{size}} vabastatud',
      alreadyOptimised: 'Andmebaas on juba optimeeritud',
      reclaimed: '{{size}} tagasi saadud ({{before}} → {{after}})',
      saved: 'Salvestatud: {{path}}',
    },
  },
};
