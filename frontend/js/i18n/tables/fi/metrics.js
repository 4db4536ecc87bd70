// Finnish texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Muut työkalut',
    subtitle: 'Välitä päätteen lukemat valvontatyökaluille, joita jo käytät.',
  },
  metrics: {
    title: 'Prometheus-mittariliitäntä',
    description: 'Tarjoaa viimeisimmän kyselyn lukemat osoitteessa /metrics Prometheukselle ja sen muotoa lukeville työkaluille. Kun se on päällä, antennia ja reititintä kysellään, vaikka yhtään ikkunaa ei olisi auki.',
    enable: 'Tarjoa mittarit',
    enableDesc: 'Oletuksena pois. Valitsimella --metrics-listen käynnistetty ajo tarjoaa ne kyseisen ajon ajan.',
    listen: 'Kuunteluosoite',
    listenDesc: 'OSOITE:PORTTI. 127.0.0.1 vastaa vain tälle tietokoneelle; mikä tahansa muu osoite vaatii kerääjältä bearer-tunnisteen.',
    status: {
      off: 'Liitäntä on pois päältä.',
      listening: 'Mittarit osoitteessa {{url}}.',
      forRun: '(Asetettu tälle ajolle valitsimella --metrics-listen.)',
      unknown: 'Liitännän tilaa ei tiedetä.',
    },
    problem: {
      badAddress: 'Kirjoita osoite muodossa OSOITE:PORTTI, esimerkiksi 127.0.0.1:9817.',
      portInUse: 'Portti {{port}} on toisen ohjelman käytössä. Valitse toinen portti.',
      notThisComputer: '{{host}} ei ole tämän tietokoneen osoite.',
      noPermission: 'Tämä käyttäjä ei saa kuunnella porttia {{port}}. Alle 1024:n portit vaativat erityisoikeudet.',
      tokenStore: 'Bearer-tunnistetta ei voi säilyttää järjestelmän avainnipussa, joten liitäntä ei toimi tässä osoitteessa: {{detail}}',
      tokenFile: 'Tunnistetiedostoa ei voi käyttää: {{detail}}',
      other: 'Liitäntä ei voi kuunnella: {{detail}}',
    },
    token: {
      title: 'Bearer-tunniste',
      description: 'Prometheus lähettää sen asetuksella authorization. Pidä se salassa.',
      show: 'Näytä',
      hide: 'Piilota',
      copy: 'Kopioi',
      renew: 'Uusi',
      copied: 'Tunniste kopioitu.',
      renewed: 'Uusi tunniste on voimassa. Anna se Prometheukselle.',
      none: 'Tunnistetta ei ole vielä luotu.',
      readFailed: 'Tunnistetta ei voi lukea avainnipusta.',
      renewFailed: 'Tunnistetta ei voitu uusia.',
    },
    scrape: {
      title: 'Keruutehtävä',
      description: 'Liitä se kohtaan scrape_configs tiedostossa prometheus.yml.',
      copy: 'Kopioi',
    },
  },
};
