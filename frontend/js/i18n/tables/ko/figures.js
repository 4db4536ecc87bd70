// Korean: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: '{{value}}개 행 삭제됨',
      rowsDeleted_other: '{{value}}개 행 삭제됨',
      freed: '{{size}} 확보됨',
      alreadyOptimised: '데이터베이스가 이미 최적화되어 있습니다',
      reclaimed: '{{size}} 회수됨 ({{before}} → {{after}})',
      saved: '저장됨: {{path}}',
    },
  },
};
