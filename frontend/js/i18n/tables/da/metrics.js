// Danish texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Andre værktøjer',
    subtitle: 'Send terminalens tal videre til de overvågningsværktøjer, du allerede bruger.',
  },
  metrics: {
    title: 'Prometheus-endepunkt for målinger',
    description: 'Viser tallene fra seneste aflæsning på /metrics til Prometheus og værktøjer, der læser formatet. Mens det er slået til, aflæses antennen og routeren, selv når intet vindue er åbent.',
    enable: 'Vis målinger',
    enableDesc: 'Slået fra som standard. En kørsel startet med --metrics-listen viser dem for den kørsel.',
    listen: 'Lytteadresse',
    listenDesc: 'ADRESSE:PORT. 127.0.0.1 svarer kun denne computer; enhver anden adresse kræver et bearer-token af indsamleren.',
    status: {
      off: 'Endepunktet er slået fra.',
      listening: 'Målinger vises på {{url}}.',
      forRun: '(Sat for denne kørsel med --metrics-listen.)',
      unknown: 'Endepunktets tilstand er ukendt.',
    },
    problem: {
      badAddress: 'Skriv adressen som ADRESSE:PORT, for eksempel 127.0.0.1:9817.',
      portInUse: 'Port {{port}} bruges af et andet program. Vælg en anden port.',
      notThisComputer: '{{host}} er ikke en adresse på denne computer.',
      noPermission: 'Denne bruger må ikke lytte på port {{port}}. Porte under 1024 kræver særlige rettigheder.',
      tokenStore: 'Bearer-tokenet kan ikke gemmes i systemets nøglering, så endepunktet kører ikke på denne adresse: {{detail}}',
      tokenFile: 'Tokenfilen kan ikke bruges: {{detail}}',
      other: 'Endepunktet kan ikke lytte: {{detail}}',
    },
    token: {
      title: 'Bearer-token',
      description: 'Prometheus sender det med indstillingen authorization. Hold det hemmeligt.',
      show: 'Vis',
      hide: 'Skjul',
      copy: 'Kopiér',
      renew: 'Forny',
      copied: 'Token kopieret.',
      renewed: 'Et nyt token gælder. Giv det til Prometheus.',
      none: 'Der er endnu ikke lavet et token.',
      readFailed: 'Tokenet kan ikke læses fra nøgleringen.',
      renewFailed: 'Tokenet kunne ikke fornyes.',
    },
    scrape: {
      title: 'Indsamlingsjob',
      description: 'Indsæt det under scrape_configs i prometheus.yml.',
      copy: 'Kopiér',
    },
  },
};
