// Slovak texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Ďalšie nástroje',
    subtitle: 'Odovzdajte hodnoty terminálu monitorovacím nástrojom, ktoré už používate.',
  },
  metrics: {
    title: 'Koncový bod metrík Prometheus',
    description: 'Poskytuje hodnoty posledného dopytu na /metrics pre Prometheus a nástroje, ktoré čítajú jeho formát. Kým je zapnutý, anténa a smerovač sa dopytujú aj bez otvoreného okna.',
    enable: 'Poskytovať metriky',
    enableDesc: 'Predvolene vypnuté. Beh spustený s --metrics-listen ich poskytuje počas tohto behu.',
    listen: 'Adresa počúvania',
    listenDesc: 'ADRESA:PORT. 127.0.0.1 odpovedá len tomuto počítaču; každá iná adresa vyžaduje od zberača token bearer.',
    status: {
      off: 'Koncový bod je vypnutý.',
      listening: 'Metriky na {{url}}.',
      forRun: '(Nastavené pre tento beh cez --metrics-listen.)',
      unknown: 'Stav koncového bodu nie je známy.',
    },
    problem: {
      badAddress: 'Zapíšte adresu ako ADRESA:PORT, napríklad 127.0.0.1:9817.',
      portInUse: 'Port {{port}} používa iný program. Zvoľte iný port.',
      notThisComputer: '{{host}} nie je adresa tohto počítača.',
      noPermission: 'Tento používateľ nesmie počúvať na porte {{port}}. Porty pod 1024 vyžadujú osobitné práva.',
      tokenStore: 'Token bearer nemožno uložiť do kľúčenky systému, preto koncový bod na tejto adrese nebeží: {{detail}}',
      tokenFile: 'Súbor s tokenom nemožno použiť: {{detail}}',
      other: 'Koncový bod nemôže počúvať: {{detail}}',
    },
    token: {
      title: 'Token bearer',
      description: 'Prometheus ho posiela v nastavení authorization. Uchovajte ho v tajnosti.',
      show: 'Zobraziť',
      hide: 'Skryť',
      copy: 'Kopírovať',
      renew: 'Obnoviť',
      copied: 'Token skopírovaný.',
      renewed: 'Platí nový token. Odovzdajte ho Prometheu.',
      none: 'Zatiaľ nebol vytvorený žiadny token.',
      readFailed: 'Token nemožno prečítať z kľúčenky.',
      renewFailed: 'Token sa nepodarilo obnoviť.',
    },
    scrape: {
      title: 'Úloha zberu',
      description: 'Vložte ju pod scrape_configs v súbore prometheus.yml.',
      copy: 'Kopírovať',
    },
  },
};
