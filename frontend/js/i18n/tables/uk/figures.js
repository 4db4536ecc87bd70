// Ukrainian: the unit words of byte sizes and the storage maintenance's result texts.
export default {
  figures: {
    bytes: {
      b: 'Б',
      kb: 'КБ',
      mb: 'МБ',
      gb: 'ГБ',
      tb: 'ТБ',
    },
    storage: {
      rowsDeleted_one: 'Видалено {{value}} рядок',
      rowsDeleted_other: 'Видалено рядків: {{value}}',
      freed: 'звільнено {{size}}',
      alreadyOptimised: 'База даних уже оптимізована',
      reclaimed: 'Повернуто {{size}} ({{before}} → {{after}})',
      saved: 'Збережено: {{path}}',
    },
  },
};
