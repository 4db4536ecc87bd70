// European Portuguese: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} linha eliminada',
      rowsDeleted_other: '{{value}} linhas eliminadas',
      freed: '{{size}} libertados',
      alreadyOptimised: 'A base de dados já está otimizada',
      reclaimed: '{{size}} recuperados ({{before}} → {{after}})',
      saved: 'Guardado: {{path}}',
    },
  },
};
