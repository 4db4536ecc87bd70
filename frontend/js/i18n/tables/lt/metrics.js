// Lithuanian texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Kiti įrankiai',
    subtitle: 'Perduokite terminalo rodmenis stebėjimo įrankiams, kuriuos jau naudojate.',
  },
  metrics: {
    title: 'Prometheus metrikų galinis taškas',
    description: 'Teikia paskutinės užklausos rodmenis adresu /metrics Prometheus ir įrankiams, skaitantiems jo formatą. Kol jis įjungtas, antena ir maršruto parinktuvas apklausiami net ir neatvėrus jokio lango.',
    enable: 'Teikti metrikas',
    enableDesc: 'Numatytai išjungta. Paleidimas su --metrics-listen jas teikia to paleidimo metu.',
    listen: 'Klausymo adresas',
    listenDesc: 'ADRESAS:PRIEVADAS. 127.0.0.1 atsako tik šiam kompiuteriui; bet koks kitas adresas reikalauja iš rinktuvo bearer žetono.',
    status: {
      off: 'Galinis taškas išjungtas.',
      listening: 'Metrikos adresu {{url}}.',
      forRun: '(Šiam paleidimui nustatyta per --metrics-listen.)',
      unknown: 'Galinio taško būsena nežinoma.',
    },
    problem: {
      badAddress: 'Įrašykite adresą kaip ADRESAS:PRIEVADAS, pavyzdžiui, 127.0.0.1:9817.',
      portInUse: 'Prievadą {{port}} naudoja kita programa. Pasirinkite kitą prievadą.',
      notThisComputer: '{{host}} nėra šio kompiuterio adresas.',
      noPermission: 'Šis naudotojas negali klausytis prievado {{port}}. Prievadams žemiau 1024 reikia ypatingų teisių.',
      tokenStore: 'Bearer žetono negalima laikyti sistemos raktinėje, todėl galinis taškas šiuo adresu neveikia: {{detail}}',
      tokenFile: 'Žetono failo negalima naudoti: {{detail}}',
      other: 'Galinis taškas negali klausytis: {{detail}}',
    },
    token: {
      title: 'Bearer žetonas',
      description: 'Prometheus jį siunčia nustatymu authorization. Laikykite jį paslaptyje.',
      show: 'Rodyti',
      hide: 'Slėpti',
      copy: 'Kopijuoti',
      renew: 'Atnaujinti',
      copied: 'Žetonas nukopijuotas.',
      renewed: 'Galioja naujas žetonas. Perduokite jį Prometheus.',
      none: 'Žetonas dar nesukurtas.',
      readFailed: 'Žetono negalima perskaityti iš raktinės.',
      renewFailed: 'Žetono nepavyko atnaujinti.',
    },
    scrape: {
      title: 'Rinkimo užduotis',
      description: 'Įklijuokite ją į scrape_configs faile prometheus.yml.',
      copy: 'Kopijuoti',
    },
  },
};
