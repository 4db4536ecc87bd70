// Slovenian texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Druga orodja',
    subtitle: 'Posredujte vrednosti terminala orodjem za nadzor, ki jih že uporabljate.',
  },
  metrics: {
    title: 'Končna točka metrik za Prometheus',
    description: 'Streže vrednosti zadnje poizvedbe na /metrics za Prometheus in orodja, ki berejo njegovo obliko. Dokler je vklopljena, se antena in usmerjevalnik poizvedujeta tudi brez odprtega okna.',
    enable: 'Streži metrike',
    enableDesc: 'Privzeto izklopljeno. Zagon z --metrics-listen jih streže za ta zagon.',
    listen: 'Naslov poslušanja',
    listenDesc: 'NASLOV:VRATA. 127.0.0.1 odgovarja samo temu računalniku; vsak drug naslov od zbiralnika zahteva žeton bearer.',
    status: {
      off: 'Končna točka je izklopljena.',
      listening: 'Metrike na {{url}}.',
      forRun: '(Nastavljeno za ta zagon z --metrics-listen.)',
      unknown: 'Stanje končne točke ni znano.',
    },
    problem: {
      badAddress: 'Naslov zapišite kot NASLOV:VRATA, na primer 127.0.0.1:9817.',
      portInUse: 'Vrata {{port}} uporablja drug program. Izberite druga vrata.',
      notThisComputer: '{{host}} ni naslov tega računalnika.',
      noPermission: 'Ta uporabnik ne sme poslušati na vratih {{port}}. Vrata pod 1024 zahtevajo posebne pravice.',
      tokenStore: 'Žetona bearer ni mogoče hraniti v sistemski verigi ključev, zato končna točka na tem naslovu ne teče: {{detail}}',
      tokenFile: 'Datoteke z žetonom ni mogoče uporabiti: {{detail}}',
      other: 'Končna točka ne more poslušati: {{detail}}',
    },
    token: {
      title: 'Žeton bearer',
      description: 'Prometheus ga pošilja z nastavitvijo authorization. Hranite ga na skrivnem.',
      show: 'Pokaži',
      hide: 'Skrij',
      copy: 'Kopiraj',
      renew: 'Obnovi',
      copied: 'Žeton je kopiran.',
      renewed: 'Velja nov žeton. Dajte ga Prometheusu.',
      none: 'Žeton še ni bil ustvarjen.',
      readFailed: 'Žetona ni mogoče prebrati iz verige ključev.',
      renewFailed: 'Žetona ni bilo mogoče obnoviti.',
    },
    scrape: {
      title: 'Opravilo zbiranja',
      description: 'Prilepite ga pod scrape_configs v prometheus.yml.',
      copy: 'Kopiraj',
    },
  },
};
