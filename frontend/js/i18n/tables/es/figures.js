// Spanish: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} fila eliminada',
      rowsDeleted_other: '{{value}} filas eliminadas',
      freed: '{{size}} liberados',
      alreadyOptimised: 'La base de datos ya está optimizada',
      reclaimed: '{{size}} recuperados ({{before}} → {{after}})',
      saved: 'Guardado: {{path}}',
    },
  },
};
