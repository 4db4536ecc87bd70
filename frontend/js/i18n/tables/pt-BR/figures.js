// Brazilian Portuguese: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} linha excluída',
      rowsDeleted_other: '{{value}} linhas excluídas',
      freed: '{{size}} liberados',
      alreadyOptimised: 'O banco de dados já está otimizado',
      reclaimed: '{{size}} recuperados ({{before}} → {{after}})',
      saved: 'Salvo: {{path}}',
    },
  },
};
