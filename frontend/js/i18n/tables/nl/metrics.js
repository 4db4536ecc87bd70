// Dutch texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Andere hulpmiddelen',
    subtitle: 'Geef de waarden van de terminal door aan de bewakingsprogramma\'s die u al gebruikt.',
  },
  metrics: {
    title: 'Prometheus-eindpunt voor meetwaarden',
    description: 'Biedt de waarden van de laatste meting aan op /metrics voor Prometheus en programma\'s die zijn formaat lezen. Zolang het aan staat, worden de schotel en de router ook zonder open venster uitgelezen.',
    enable: 'Meetwaarden aanbieden',
    enableDesc: 'Standaard uit. Een start met --metrics-listen biedt ze aan voor die start.',
    listen: 'Luisteradres',
    listenDesc: 'ADRES:POORT. 127.0.0.1 antwoordt alleen deze computer; elk ander adres vraagt de verzamelaar om een bearer-token.',
    status: {
      off: 'Het eindpunt staat uit.',
      listening: 'Meetwaarden op {{url}}.',
      forRun: '(Voor deze start ingesteld met --metrics-listen.)',
      unknown: 'De toestand van het eindpunt is onbekend.',
    },
    problem: {
      badAddress: 'Schrijf het adres als ADRES:POORT, bijvoorbeeld 127.0.0.1:9817.',
      portInUse: 'Poort {{port}} wordt door een ander programma gebruikt. Kies een andere poort.',
      notThisComputer: '{{host}} is geen adres van deze computer.',
      noPermission: 'Deze gebruiker mag niet luisteren op poort {{port}}. Poorten onder 1024 vragen bijzondere rechten.',
      tokenStore: 'Het bearer-token kan niet in de sleutelbos van het systeem worden bewaard, dus het eindpunt draait niet op dit adres: {{detail}}',
      tokenFile: 'Het tokenbestand is niet bruikbaar: {{detail}}',
      other: 'Het eindpunt kan niet luisteren: {{detail}}',
    },
    token: {
      title: 'Bearer-token',
      description: 'Prometheus stuurt het mee met zijn instelling authorization. Houd het geheim.',
      show: 'Tonen',
      hide: 'Verbergen',
      copy: 'Kopiëren',
      renew: 'Vernieuwen',
      copied: 'Token gekopieerd.',
      renewed: 'Er geldt een nieuw token. Geef het aan Prometheus.',
      none: 'Er is nog geen token gemaakt.',
      readFailed: 'Het token kan niet uit de sleutelbos worden gelezen.',
      renewFailed: 'Het token kon niet worden vernieuwd.',
    },
    scrape: {
      title: 'Verzameltaak',
      description: 'Plak hem onder scrape_configs in prometheus.yml.',
      copy: 'Kopiëren',
    },
  },
};
