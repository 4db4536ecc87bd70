// Romanian: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} rând șters',
      rowsDeleted_few: '{{value}} rânduri șterse',
      rowsDeleted_other: '{{value}} de rânduri șterse',
      freed: '{{size}} eliberați',
      alreadyOptimised: 'Baza de date este deja optimizată',
      reclaimed: '{{size}} recuperați ({{before}} → {{after}})',
      saved: 'Salvat: {{path}}',
    },
  },
};
