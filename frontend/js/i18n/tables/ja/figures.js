// Japanese: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}} 行を削除しました',
      rowsDeleted_other: '{{value}} 行を削除しました',
      freed: '{{size}} を解放',
      alreadyOptimised: 'データベースはすでに最適化されています',
      reclaimed: '{{size}} を回収しました（{{before}} → {{after}}）',
      saved: '保存しました: {{path}}',
    },
  },
};
