// Thai texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'เครื่องมืออื่น',
    subtitle: 'ส่งค่าของเทอร์มินัลไปยังเครื่องมือเฝ้าระวังที่คุณใช้อยู่แล้ว',
  },
  metrics: {
    title: 'ปลายทางเมตริกของ Prometheus',
    description: 'ให้ค่าจากการสอบถามครั้งล่าสุดที่ /metrics แก่ Prometheus และเครื่องมือที่อ่านรูปแบบของมัน ขณะเปิดอยู่ จะสอบถามจานรับสัญญาณและเราเตอร์แม้ไม่มีหน้าต่างใดเปิดอยู่',
    enable: 'ให้บริการเมตริก',
    enableDesc: 'ปิดไว้ตามค่าเริ่มต้น การเริ่มด้วย --metrics-listen จะให้บริการตลอดการทำงานครั้งนั้น',
    listen: 'ที่อยู่รับฟัง',
    listenDesc: 'ที่อยู่:พอร์ต 127.0.0.1 ตอบเฉพาะคอมพิวเตอร์เครื่องนี้ ที่อยู่อื่นใดจะขอโทเค็น bearer จากผู้เก็บข้อมูล',
    status: {
      off: 'ปลายทางปิดอยู่',
      listening: 'ให้บริการเมตริกที่ {{url}}',
      forRun: '(ตั้งไว้สำหรับการทำงานครั้งนี้ด้วย --metrics-listen)',
      unknown: 'ไม่ทราบสถานะของปลายทาง',
    },
    problem: {
      badAddress: 'เขียนที่อยู่ในรูป ที่อยู่:พอร์ต เช่น 127.0.0.1:9817',
      portInUse: 'พอร์ต {{port}} ถูกโปรแกรมอื่นใช้อยู่ โปรดเลือกพอร์ตอื่น',
      notThisComputer: '{{host}} ไม่ใช่ที่อยู่ของคอมพิวเตอร์เครื่องนี้',
      noPermission: 'ผู้ใช้นี้รับฟังที่พอร์ต {{port}} ไม่ได้ พอร์ตต่ำกว่า 1024 ต้องใช้สิทธิ์พิเศษ',
      tokenStore: 'เก็บโทเค็น bearer ในพวงกุญแจของระบบไม่ได้ ปลายทางจึงไม่ทำงานที่ที่อยู่นี้: {{detail}}',
      tokenFile: 'ใช้ไฟล์โทเค็นไม่ได้: {{detail}}',
      other: 'ปลายทางรับฟังไม่ได้: {{detail}}',
    },
    token: {
      title: 'โทเค็น bearer',
      description: 'Prometheus ส่งโทเค็นนี้ผ่านการตั้งค่า authorization โปรดเก็บเป็นความลับ',
      show: 'แสดง',
      hide: 'ซ่อน',
      copy: 'คัดลอก',
      renew: 'ต่ออายุ',
      copied: 'คัดลอกโทเค็นแล้ว',
      renewed: 'มีโทเค็นใหม่ใช้งานอยู่ โปรดนำไปตั้งใน Prometheus',
      none: 'ยังไม่ได้สร้างโทเค็น',
      readFailed: 'อ่านโทเค็นจากพวงกุญแจไม่ได้',
      renewFailed: 'ต่ออายุโทเค็นไม่สำเร็จ',
    },
    scrape: {
      title: 'งานเก็บข้อมูล',
      description: 'วางไว้ใต้ scrape_configs ใน prometheus.yml',
      copy: 'คัดลอก',
    },
  },
};
