// Bulgarian: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} ред изтрит',
      rowsDeleted_other: '{{value}} реда изтрити',
      freed: 'освободени {{size}}',
      alreadyOptimised: 'Базата данни вече е оптимизирана',
      reclaimed: 'Възстановени {{size}} ({{before}} → {{after}})',
      saved: 'Запазено: {{path}}',
    },
  },
};
