// Malay texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Alat lain',
    subtitle: 'Hantar angka terminal kepada alat pemantauan yang sudah anda gunakan.',
  },
  metrics: {
    title: 'Titik akhir metrik Prometheus',
    description: 'Menyediakan angka tinjauan terakhir di /metrics untuk Prometheus dan alat yang membaca formatnya. Semasa ia hidup, antena dan penghala ditinjau walaupun tiada tetingkap yang dibuka.',
    enable: 'Sediakan metrik',
    enableDesc: 'Dimatikan secara lalai. Larian yang dimulakan dengan --metrics-listen menyediakannya untuk larian itu.',
    listen: 'Alamat dengar',
    listenDesc: 'ALAMAT:PORT. 127.0.0.1 hanya menjawab komputer ini; alamat lain meminta token bearer daripada pengumpul.',
    status: {
      off: 'Titik akhir dimatikan.',
      listening: 'Metrik disediakan di {{url}}.',
      forRun: '(Ditetapkan untuk larian ini oleh --metrics-listen.)',
      unknown: 'Keadaan titik akhir tidak diketahui.',
    },
    problem: {
      badAddress: 'Tulis alamat sebagai ALAMAT:PORT, contohnya 127.0.0.1:9817.',
      portInUse: 'Port {{port}} digunakan oleh program lain. Pilih port lain.',
      notThisComputer: '{{host}} bukan alamat komputer ini.',
      noPermission: 'Pengguna ini tidak boleh mendengar pada port {{port}}. Port di bawah 1024 memerlukan hak khas.',
      tokenStore: 'Token bearer tidak dapat disimpan dalam rantai kunci sistem, jadi titik akhir tidak berjalan pada alamat ini: {{detail}}',
      tokenFile: 'Fail token tidak boleh digunakan: {{detail}}',
      other: 'Titik akhir tidak dapat mendengar: {{detail}}',
    },
    token: {
      title: 'Token bearer',
      description: 'Prometheus menghantarnya dengan tetapan authorization. Rahsiakannya.',
      show: 'Tunjuk',
      hide: 'Sembunyi',
      copy: 'Salin',
      renew: 'Baharui',
      copied: 'Token disalin.',
      renewed: 'Token baharu berkuat kuasa. Berikan kepada Prometheus.',
      none: 'Belum ada token dibuat.',
      readFailed: 'Token tidak dapat dibaca daripada rantai kunci.',
      renewFailed: 'Token tidak dapat dibaharui.',
    },
    scrape: {
      title: 'Tugas pengumpulan',
      description: 'Tampalkannya di bawah scrape_configs dalam prometheus.yml.',
      copy: 'Salin',
    },
  },
};
