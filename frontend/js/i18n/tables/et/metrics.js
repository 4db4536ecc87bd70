// Estonian texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Muud tööriistad',
    subtitle: 'Andke terminali näidud edasi jälgimistööriistadele, mida juba kasutate.',
  },
  metrics: {
    title: 'Prometheuse mõõdikute lõpp-punkt',
    description: 'Pakub viimase päringu näite aadressil /metrics Prometheusele ja selle vormingut lugevatele tööriistadele. Kuni see on sees, küsitletakse antenni ja ruuterit ka siis, kui ükski aken pole avatud.',
    enable: 'Paku mõõdikuid',
    enableDesc: 'Vaikimisi väljas. Võtmega --metrics-listen käivitatud töö pakub neid selle töö ajal.',
    listen: 'Kuulamisaadress',
    listenDesc: 'AADRESS:PORT. 127.0.0.1 vastab ainult sellele arvutile; iga muu aadress nõuab kogujalt bearer-luba.',
    status: {
      off: 'Lõpp-punkt on väljas.',
      listening: 'Mõõdikud aadressil {{url}}.',
      forRun: '(Sellele tööle määratud võtmega --metrics-listen.)',
      unknown: 'Lõpp-punkti olek pole teada.',
    },
    problem: {
      badAddress: 'Kirjutage aadress kujul AADRESS:PORT, näiteks 127.0.0.1:9817.',
      portInUse: 'Porti {{port}} kasutab teine programm. Valige teine port.',
      notThisComputer: '{{host}} ei ole selle arvuti aadress.',
      noPermission: 'See kasutaja ei tohi kuulata porti {{port}}. Alla 1024 pordid vajavad eriõigusi.',
      tokenStore: 'Bearer-luba ei saa hoida süsteemi võtmerõngas, seega lõpp-punkt sellel aadressil ei tööta: {{detail}}',
      tokenFile: 'Loafaili ei saa kasutada: {{detail}}',
      other: 'Lõpp-punkt ei saa kuulata: {{detail}}',
    },
    token: {
      title: 'Bearer-luba',
      description: 'Prometheus saadab selle sättega authorization. Hoidke see saladuses.',
      show: 'Näita',
      hide: 'Peida',
      copy: 'Kopeeri',
      renew: 'Uuenda',
      copied: 'Luba kopeeritud.',
      renewed: 'Kehtib uus luba. Andke see Prometheusele.',
      none: 'Luba pole veel loodud.',
      readFailed: 'Luba ei saa võtmerõngast lugeda.',
      renewFailed: 'Luba ei õnnestunud uuendada.',
    },
    scrape: {
      title: 'Kogumistöö',
      description: 'Kleepige see faili prometheus.yml jaotisse scrape_configs.',
      copy: 'Kopeeri',
    },
  },
};
