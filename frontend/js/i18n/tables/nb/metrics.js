// Norwegian Bokmål texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Andre verktøy',
    subtitle: 'Send terminalens tall til overvåkingsverktøyene du allerede bruker.',
  },
  metrics: {
    title: 'Prometheus-endepunkt for måledata',
    description: 'Viser tallene fra siste avlesning på /metrics for Prometheus og verktøy som leser formatet. Mens det er på, leses antennen og ruteren også når ingen vinduer er åpne.',
    enable: 'Vis måledata',
    enableDesc: 'Av som standard. En kjøring startet med --metrics-listen viser dem for den kjøringen.',
    listen: 'Lytteadresse',
    listenDesc: 'ADRESSE:PORT. 127.0.0.1 svarer bare denne datamaskinen; alle andre adresser krever et bearer-token av innsamleren.',
    status: {
      off: 'Endepunktet er av.',
      listening: 'Måledata vises på {{url}}.',
      forRun: '(Satt for denne kjøringen med --metrics-listen.)',
      unknown: 'Tilstanden til endepunktet er ukjent.',
    },
    problem: {
      badAddress: 'Skriv adressen som ADRESSE:PORT, for eksempel 127.0.0.1:9817.',
      portInUse: 'Port {{port}} brukes av et annet program. Velg en annen port.',
      notThisComputer: '{{host}} er ikke en adresse på denne datamaskinen.',
      noPermission: 'Denne brukeren kan ikke lytte på port {{port}}. Porter under 1024 krever egne rettigheter.',
      tokenStore: 'Bearer-tokenet kan ikke lagres i systemets nøkkelring, så endepunktet kjører ikke på denne adressen: {{detail}}',
      tokenFile: 'Tokenfilen kan ikke brukes: {{detail}}',
      other: 'Endepunktet kan ikke lytte: {{detail}}',
    },
    token: {
      title: 'Bearer-token',
      description: 'Prometheus sender det med innstillingen authorization. Hold det hemmelig.',
      show: 'Vis',
      hide: 'Skjul',
      copy: 'Kopier',
      renew: 'Forny',
      copied: 'Token kopiert.',
      renewed: 'Et nytt token gjelder. Gi det til Prometheus.',
      none: 'Ingen token er laget ennå.',
      readFailed: 'Tokenet kan ikke leses fra nøkkelringen.',
      renewFailed: 'Tokenet kunne ikke fornyes.',
    },
    scrape: {
      title: 'Innsamlingsjobb',
      description: 'Lim den inn under scrape_configs i prometheus.yml.',
      copy: 'Kopier',
    },
  },
};
