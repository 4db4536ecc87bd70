// Albanian texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Mjete të tjera',
    subtitle: 'Kalojini vlerat e terminalit te mjetet e mbikëqyrjes që përdorni tashmë.',
  },
  metrics: {
    title: 'Pikë fundore e metrikave për Prometheus',
    description: 'Shërben vlerat e pyetjes së fundit në /metrics për Prometheus dhe mjetet që lexojnë formatin e tij. Sa kohë që është aktive, antena dhe ruteri pyeten edhe kur nuk ka asnjë dritare të hapur.',
    enable: 'Shërbe metrikat',
    enableDesc: 'Joaktive si parazgjedhje. Një nisje me --metrics-listen i shërben për atë nisje.',
    listen: 'Adresa e dëgjimit',
    listenDesc: 'ADRESA:PORTA. 127.0.0.1 i përgjigjet vetëm këtij kompjuteri; çdo adresë tjetër i kërkon mbledhësit një token bearer.',
    status: {
      off: 'Pika fundore është joaktive.',
      listening: 'Metrikat në {{url}}.',
      forRun: '(Caktuar për këtë nisje nga --metrics-listen.)',
      unknown: 'Gjendja e pikës fundore nuk dihet.',
    },
    problem: {
      badAddress: 'Shkruajeni adresën si ADRESA:PORTA, për shembull 127.0.0.1:9817.',
      portInUse: 'Porta {{port}} përdoret nga një program tjetër. Zgjidhni një portë tjetër.',
      notThisComputer: '{{host}} nuk është adresë e këtij kompjuteri.',
      noPermission: 'Ky përdorues nuk mund të dëgjojë në portën {{port}}. Portat nën 1024 kërkojnë të drejta të veçanta.',
      tokenStore: 'Tokeni bearer nuk mund të ruhet në mbajtësen e çelësave të sistemit, ndaj pika fundore nuk punon në këtë adresë: {{detail}}',
      tokenFile: 'Skedari i tokenit nuk mund të përdoret: {{detail}}',
      other: 'Pika fundore nuk mund të dëgjojë: {{detail}}',
    },
    token: {
      title: 'Token bearer',
      description: 'Prometheus e dërgon me parametrin authorization. Mbajeni të fshehtë.',
      show: 'Shfaq',
      hide: 'Fshih',
      copy: 'Kopjo',
      renew: 'Rinovo',
      copied: 'Tokeni u kopjua.',
      renewed: 'Vlen një token i ri. Jepjani Prometheus.',
      none: 'Ende nuk është krijuar asnjë token.',
      readFailed: 'Tokeni nuk mund të lexohet nga mbajtësja e çelësave.',
      renewFailed: 'Tokeni nuk u rinovua dot.',
    },
    scrape: {
      title: 'Detyrë mbledhjeje',
      description: 'Ngjiteni nën scrape_configs në prometheus.yml.',
      copy: 'Kopjo',
    },
  },
};
