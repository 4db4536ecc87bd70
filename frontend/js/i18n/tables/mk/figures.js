// Macedonian: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: 'Избришан {{value}} ред',
      rowsDeleted_other: 'Избришани редови: {{value}}',
      freed: 'ослободени {{size}}',
      alreadyOptimised: 'Базата на податоци е веќе оптимизирана',
      reclaimed: 'Вратени {{size}} ({{before}} → {{after}})',
      saved: 'Зачувано: {{path}}',
    },
  },
};
