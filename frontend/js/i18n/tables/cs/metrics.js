// Czech texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Další nástroje',
    subtitle: 'Předejte hodnoty terminálu monitorovacím nástrojům, které už používáte.',
  },
  metrics: {
    title: 'Koncový bod metrik Prometheus',
    description: 'Poskytuje hodnoty posledního dotazu na /metrics pro Prometheus a nástroje, které čtou jeho formát. Dokud je zapnutý, anténa a router se dotazují i bez otevřeného okna.',
    enable: 'Poskytovat metriky',
    enableDesc: 'Ve výchozím stavu vypnuto. Běh spuštěný s --metrics-listen je poskytuje po dobu tohoto běhu.',
    listen: 'Adresa naslouchání',
    listenDesc: 'ADRESA:PORT. 127.0.0.1 odpovídá jen tomuto počítači; každá jiná adresa vyžaduje od sběrače token bearer.',
    status: {
      off: 'Koncový bod je vypnutý.',
      listening: 'Metriky na {{url}}.',
      forRun: '(Nastaveno pro tento běh přes --metrics-listen.)',
      unknown: 'Stav koncového bodu není znám.',
    },
    problem: {
      badAddress: 'Zapište adresu jako ADRESA:PORT, například 127.0.0.1:9817.',
      portInUse: 'Port {{port}} používá jiný program. Zvolte jiný port.',
      notThisComputer: '{{host}} není adresa tohoto počítače.',
      noPermission: 'Tento uživatel nesmí naslouchat na portu {{port}}. Porty pod 1024 vyžadují zvláštní práva.',
      tokenStore: 'Token bearer nelze uložit do klíčenky systému, proto koncový bod na této adrese neběží: {{detail}}',
      tokenFile: 'Soubor s tokenem nelze použít: {{detail}}',
      other: 'Koncový bod nemůže naslouchat: {{detail}}',
    },
    token: {
      title: 'Token bearer',
      description: 'Prometheus ho posílá v nastavení authorization. Uchovejte ho v tajnosti.',
      show: 'Zobrazit',
      hide: 'Skrýt',
      copy: 'Kopírovat',
      renew: 'Obnovit',
      copied: 'Token zkopírován.',
      renewed: 'Platí nový token. Předejte ho Prometheu.',
      none: 'Zatím nebyl vytvořen žádný token.',
      readFailed: 'Token nelze přečíst z klíčenky.',
      renewFailed: 'Token se nepodařilo obnovit.',
    },
    scrape: {
      title: 'Úloha sběru',
      description: 'Vložte ji pod scrape_configs v souboru prometheus.yml.',
      copy: 'Kopírovat',
    },
  },
};
