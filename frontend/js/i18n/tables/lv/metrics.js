// Latvian texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Citi rīki',
    subtitle: 'Nododiet termināļa rādījumus uzraudzības rīkiem, kurus jau izmantojat.',
  },
  metrics: {
    title: 'Prometheus metriku galapunkts',
    description: 'Piedāvā pēdējā vaicājuma rādījumus adresē /metrics Prometheus un rīkiem, kas lasa tā formātu. Kamēr tas ir ieslēgts, antena un maršrutētājs tiek vaicāti arī tad, ja neviens logs nav atvērts.',
    enable: 'Piedāvāt metrikas',
    enableDesc: 'Pēc noklusējuma izslēgts. Palaišana ar --metrics-listen tās piedāvā šīs palaišanas laikā.',
    listen: 'Klausīšanās adrese',
    listenDesc: 'ADRESE:PORTS. 127.0.0.1 atbild tikai šim datoram; jebkura cita adrese prasa vācējam bearer marķieri.',
    status: {
      off: 'Galapunkts ir izslēgts.',
      listening: 'Metrikas adresē {{url}}.',
      forRun: '(Šai palaišanai iestatīts ar --metrics-listen.)',
      unknown: 'Galapunkta stāvoklis nav zināms.',
    },
    problem: {
      badAddress: 'Ierakstiet adresi kā ADRESE:PORTS, piemēram, 127.0.0.1:9817.',
      portInUse: 'Portu {{port}} izmanto cita programma. Izvēlieties citu portu.',
      notThisComputer: '{{host}} nav šī datora adrese.',
      noPermission: 'Šis lietotājs nedrīkst klausīties portā {{port}}. Portiem zem 1024 vajag īpašas tiesības.',
      tokenStore: 'Bearer marķieri nevar glabāt sistēmas atslēgu saišķī, tāpēc galapunkts šajā adresē nedarbojas: {{detail}}',
      tokenFile: 'Marķiera failu nevar izmantot: {{detail}}',
      other: 'Galapunkts nevar klausīties: {{detail}}',
    },
    token: {
      title: 'Bearer marķieris',
      description: 'Prometheus to sūta ar iestatījumu authorization. Glabājiet to slepenībā.',
      show: 'Rādīt',
      hide: 'Slēpt',
      copy: 'Kopēt',
      renew: 'Atjaunot',
      copied: 'Marķieris nokopēts.',
      renewed: 'Ir spēkā jauns marķieris. Nododiet to Prometheus.',
      none: 'Marķieris vēl nav izveidots.',
      readFailed: 'Marķieri nevar nolasīt no atslēgu saišķa.',
      renewFailed: 'Marķieri neizdevās atjaunot.',
    },
    scrape: {
      title: 'Vākšanas darbs',
      description: 'Ielīmējiet to sadaļā scrape_configs failā prometheus.yml.',
      copy: 'Kopēt',
    },
  },
};
