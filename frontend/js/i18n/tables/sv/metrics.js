// Swedish texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Andra verktyg',
    subtitle: 'Skicka terminalens värden till de övervakningsverktyg du redan använder.',
  },
  metrics: {
    title: 'Prometheus-slutpunkt för mätvärden',
    description: 'Visar värdena från den senaste avläsningen på /metrics för Prometheus och verktyg som läser dess format. Medan den är på avläses antennen och routern även när inget fönster är öppet.',
    enable: 'Visa mätvärden',
    enableDesc: 'Av som standard. En körning som startas med --metrics-listen visar dem för den körningen.',
    listen: 'Lyssnaradress',
    listenDesc: 'ADRESS:PORT. 127.0.0.1 svarar bara den här datorn; alla andra adresser kräver en bearer-token av insamlaren.',
    status: {
      off: 'Slutpunkten är av.',
      listening: 'Mätvärden visas på {{url}}.',
      forRun: '(Satt för den här körningen med --metrics-listen.)',
      unknown: 'Slutpunktens läge är okänt.',
    },
    problem: {
      badAddress: 'Skriv adressen som ADRESS:PORT, till exempel 127.0.0.1:9817.',
      portInUse: 'Port {{port}} används av ett annat program. Välj en annan port.',
      notThisComputer: '{{host}} är ingen adress på den här datorn.',
      noPermission: 'Den här användaren får inte lyssna på port {{port}}. Portar under 1024 kräver särskilda rättigheter.',
      tokenStore: 'Bearer-token kan inte sparas i systemets nyckelring, så slutpunkten körs inte på den här adressen: {{detail}}',
      tokenFile: 'Tokenfilen kan inte användas: {{detail}}',
      other: 'Slutpunkten kan inte lyssna: {{detail}}',
    },
    token: {
      title: 'Bearer-token',
      description: 'Prometheus skickar den med inställningen authorization. Håll den hemlig.',
      show: 'Visa',
      hide: 'Dölj',
      copy: 'Kopiera',
      renew: 'Förnya',
      copied: 'Token kopierad.',
      renewed: 'En ny token gäller. Ge den till Prometheus.',
      none: 'Ingen token har skapats än.',
      readFailed: 'Token kan inte läsas från nyckelringen.',
      renewFailed: 'Token kunde inte förnyas.',
    },
    scrape: {
      title: 'Insamlingsjobb',
      description: 'Klistra in det under scrape_configs i prometheus.yml.',
      copy: 'Kopiera',
    },
  },
};
