// Maltese texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Għodod oħra',
    subtitle: 'Għaddi l-valuri tat-terminal lill-għodod tal-monitoraġġ li diġà tuża.',
  },
  metrics: {
    title: 'Punt tat-tarf tal-metriċi għal Prometheus',
    description: 'Jipprovdi l-valuri tal-aħħar talba fuq /metrics għal Prometheus u l-għodod li jaqraw il-format tiegħu. Sakemm ikun mixgħul, l-antenna u r-router jiġu mistoqsija anki meta ma tkun miftuħa ebda tieqa.',
    enable: 'Ipprovdi metriċi',
    enableDesc: 'Mitfi b\'mod awtomatiku. Tħaddim mibdi b\'--metrics-listen jipprovdihom għal dak it-tħaddim.',
    listen: 'Indirizz tas-smigħ',
    listenDesc: 'INDIRIZZ:PORT. 127.0.0.1 iwieġeb lil dan il-kompjuter biss; kull indirizz ieħor jitlob lill-ġabbar token bearer.',
    status: {
      off: 'Il-punt tat-tarf huwa mitfi.',
      listening: 'Metriċi fuq {{url}}.',
      forRun: '(Issettjat għal dan it-tħaddim b\'--metrics-listen.)',
      unknown: 'L-istat tal-punt tat-tarf mhuwiex magħruf.',
    },
    problem: {
      badAddress: 'Ikteb l-indirizz bħala INDIRIZZ:PORT, pereżempju 127.0.0.1:9817.',
      portInUse: 'Il-port {{port}} qed jintuża minn programm ieħor. Agħżel port ieħor.',
      notThisComputer: '{{host}} mhuwiex indirizz ta\' dan il-kompjuter.',
      noPermission: 'Dan l-utent ma jistax jisma\' fuq il-port {{port}}. Portijiet taħt 1024 jeħtieġu drittijiet speċjali.',
      tokenStore: 'It-token bearer ma jistax jinżamm fiċ-ċurkett taċ-ċwievet tas-sistema, għalhekk il-punt tat-tarf ma jaħdimx fuq dan l-indirizz: {{detail}}',
      tokenFile: 'Il-fajl tat-token ma jistax jintuża: {{detail}}',
      other: 'Il-punt tat-tarf ma jistax jisma\': {{detail}}',
    },
    token: {
      title: 'Token bearer',
      description: 'Prometheus jibagħtu bl-issettjar authorization. Żommu sigriet.',
      show: 'Uri',
      hide: 'Aħbi',
      copy: 'Ikkopja',
      renew: 'Ġedded',
      copied: 'It-token ġie kkupjat.',
      renewed: 'Token ġdid huwa fis-seħħ. Agħtih lil Prometheus.',
      none: 'Għadu ma nħoloq ebda token.',
      readFailed: 'It-token ma jistax jinqara miċ-ċurkett taċ-ċwievet.',
      renewFailed: 'It-token ma setax jiġi mġedded.',
    },
    scrape: {
      title: 'Xogħol tal-ġbir',
      description: 'Waħħlu taħt scrape_configs f\'prometheus.yml.',
      copy: 'Ikkopja',
    },
  },
};
