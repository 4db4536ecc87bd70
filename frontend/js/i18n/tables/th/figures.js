// Thai: the unit words of byte sizes and the storage maintenance's result texts.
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
      rowsDeleted_one: 'ลบแล้ว {{value}} แถว',
      rowsDeleted_other: 'ลบแล้ว {{value}} แถว',
      freed: 'คืนพื้นที่ {{size}}',
      alreadyOptimised: 'ฐานข้อมูลได้รับการปรับให้เหมาะสมแล้ว',
      reclaimed: 'ได้พื้นที่คืน {{size}} ({{before}} → {{after}})',
      saved: 'บันทึกแล้ว: {{path}}',
    },
  },
};
