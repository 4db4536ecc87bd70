// Filipino texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Ibang kagamitan',
    subtitle: 'Ipasa ang mga numero ng terminal sa mga kagamitang pang-monitor na ginagamit mo na.',
  },
  metrics: {
    title: 'Endpoint ng mga metric ng Prometheus',
    description: 'Inihahatid ang mga numero ng huling poll sa /metrics para sa Prometheus at sa mga kagamitang bumabasa ng format nito. Habang naka-on, pino-poll ang dish at ang router kahit walang nakabukas na window.',
    enable: 'Maghatid ng mga metric',
    enableDesc: 'Naka-off bilang default. Ang takbong sinimulan gamit ang --metrics-listen ay naghahatid nito sa takbong iyon.',
    listen: 'Address na pinakikinggan',
    listenDesc: 'ADDRESS:PORT. Ang 127.0.0.1 ay sumasagot lamang sa computer na ito; ang ibang address ay humihingi ng bearer token sa kumukuha.',
    status: {
      off: 'Naka-off ang endpoint.',
      listening: 'Naghahatid ng mga metric sa {{url}}.',
      forRun: '(Itinakda para sa takbong ito ng --metrics-listen.)',
      unknown: 'Hindi alam ang kalagayan ng endpoint.',
    },
    problem: {
      badAddress: 'Isulat ang address bilang ADDRESS:PORT, halimbawa 127.0.0.1:9817.',
      portInUse: 'Ginagamit ng ibang programa ang port {{port}}. Pumili ng ibang port.',
      notThisComputer: 'Ang {{host}} ay hindi address ng computer na ito.',
      noPermission: 'Hindi maaaring makinig ang user na ito sa port {{port}}. Kailangan ng espesyal na karapatan ang mga port na mas mababa sa 1024.',
      tokenStore: 'Hindi maitago ang bearer token sa keyring ng system, kaya hindi tumatakbo ang endpoint sa address na ito: {{detail}}',
      tokenFile: 'Hindi magamit ang file ng token: {{detail}}',
      other: 'Hindi makapakinig ang endpoint: {{detail}}',
    },
    token: {
      title: 'Bearer token',
      description: 'Ipinapadala ito ng Prometheus sa setting na authorization. Panatilihin itong lihim.',
      show: 'Ipakita',
      hide: 'Itago',
      copy: 'Kopyahin',
      renew: 'I-renew',
      copied: 'Nakopya ang token.',
      renewed: 'May bagong token na umiiral. Ibigay ito sa Prometheus.',
      none: 'Wala pang nagawang token.',
      readFailed: 'Hindi mabasa ang token mula sa keyring.',
      renewFailed: 'Hindi na-renew ang token.',
    },
    scrape: {
      title: 'Trabaho ng pagkuha',
      description: 'I-paste ito sa ilalim ng scrape_configs sa prometheus.yml.',
      copy: 'Kopyahin',
    },
  },
};
