// Turkish texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Diğer araçlar',
    subtitle: 'Terminalin değerlerini zaten kullandığınız izleme araçlarına aktarın.',
  },
  metrics: {
    title: 'Prometheus ölçüm uç noktası',
    description: 'Son sorgunun değerlerini Prometheus ve onun biçimini okuyan araçlar için /metrics adresinde sunar. Açıkken, hiçbir pencere açık olmasa bile çanak anten ve yönlendirici sorgulanır.',
    enable: 'Ölçümleri sun',
    enableDesc: 'Varsayılan olarak kapalı. --metrics-listen ile başlatılan bir çalıştırma onları o çalıştırma boyunca sunar.',
    listen: 'Dinleme adresi',
    listenDesc: 'ADRES:BAĞLANTI NOKTASI. 127.0.0.1 yalnızca bu bilgisayara yanıt verir; başka her adres toplayıcıdan bir bearer belirteci ister.',
    status: {
      off: 'Uç nokta kapalı.',
      listening: 'Ölçümler {{url}} adresinde.',
      forRun: '(Bu çalıştırma için --metrics-listen ile ayarlandı.)',
      unknown: 'Uç noktanın durumu bilinmiyor.',
    },
    problem: {
      badAddress: 'Adresi ADRES:BAĞLANTI NOKTASI biçiminde yazın, örneğin 127.0.0.1:9817.',
      portInUse: '{{port}} bağlantı noktası başka bir program tarafından kullanılıyor. Başka bir bağlantı noktası seçin.',
      notThisComputer: '{{host}} bu bilgisayarın bir adresi değil.',
      noPermission: 'Bu kullanıcı {{port}} bağlantı noktasını dinleyemez. 1024\'ün altındaki bağlantı noktaları özel yetki ister.',
      tokenStore: 'Bearer belirteci sistemin anahtarlığında saklanamıyor, bu yüzden uç nokta bu adreste çalışmıyor: {{detail}}',
      tokenFile: 'Belirteç dosyası kullanılamıyor: {{detail}}',
      other: 'Uç nokta dinleyemiyor: {{detail}}',
    },
    token: {
      title: 'Bearer belirteci',
      description: 'Prometheus onu authorization ayarıyla gönderir. Gizli tutun.',
      show: 'Göster',
      hide: 'Gizle',
      copy: 'Kopyala',
      renew: 'Yenile',
      copied: 'Belirteç kopyalandı.',
      renewed: 'Yeni bir belirteç geçerli. Onu Prometheus\'a verin.',
      none: 'Henüz belirteç oluşturulmadı.',
      readFailed: 'Belirteç anahtarlıktan okunamıyor.',
      renewFailed: 'Belirteç yenilenemedi.',
    },
    scrape: {
      title: 'Toplama işi',
      description: 'prometheus.yml dosyasında scrape_configs altına yapıştırın.',
      copy: 'Kopyala',
    },
  },
};
