// Indonesian texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Alat lain',
    subtitle: 'Teruskan angka terminal ke alat pemantauan yang sudah Anda gunakan.',
  },
  metrics: {
    title: 'Titik akhir metrik Prometheus',
    description: 'Menyajikan angka dari polling terakhir di /metrics untuk Prometheus dan alat yang membaca formatnya. Selama aktif, antena dan router tetap di-polling meski tidak ada jendela yang terbuka.',
    enable: 'Sajikan metrik',
    enableDesc: 'Nonaktif secara bawaan. Proses yang dimulai dengan --metrics-listen menyajikannya selama proses itu.',
    listen: 'Alamat dengar',
    listenDesc: 'ALAMAT:PORT. 127.0.0.1 hanya menjawab komputer ini; alamat lain meminta token bearer dari pengumpul.',
    status: {
      off: 'Titik akhir nonaktif.',
      listening: 'Menyajikan metrik di {{url}}.',
      forRun: '(Ditetapkan untuk proses ini oleh --metrics-listen.)',
      unknown: 'Status titik akhir tidak diketahui.',
    },
    problem: {
      badAddress: 'Tulis alamat sebagai ALAMAT:PORT, misalnya 127.0.0.1:9817.',
      portInUse: 'Port {{port}} dipakai program lain. Pilih port lain.',
      notThisComputer: '{{host}} bukan alamat komputer ini.',
      noPermission: 'Pengguna ini tidak boleh mendengar di port {{port}}. Port di bawah 1024 memerlukan hak khusus.',
      tokenStore: 'Token bearer tidak dapat disimpan di gantungan kunci sistem, sehingga titik akhir tidak berjalan di alamat ini: {{detail}}',
      tokenFile: 'Berkas token tidak dapat dipakai: {{detail}}',
      other: 'Titik akhir tidak dapat mendengar: {{detail}}',
    },
    token: {
      title: 'Token bearer',
      description: 'Prometheus mengirimnya dengan pengaturan authorization. Rahasiakan token ini.',
      show: 'Tampilkan',
      hide: 'Sembunyikan',
      copy: 'Salin',
      renew: 'Perbarui',
      copied: 'Token disalin.',
      renewed: 'Token baru berlaku. Berikan kepada Prometheus.',
      none: 'Belum ada token yang dibuat.',
      readFailed: 'Token tidak dapat dibaca dari gantungan kunci.',
      renewFailed: 'Token tidak dapat diperbarui.',
    },
    scrape: {
      title: 'Tugas pengumpulan',
      description: 'Tempelkan di bawah scrape_configs pada prometheus.yml.',
      copy: 'Salin',
    },
  },
};
