// Serbian (Latin) texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Drugi alati',
    subtitle: 'Prosledite vrednosti terminala alatima za nadzor koje već koristite.',
  },
  metrics: {
    title: 'Krajnja tačka metrika za Prometheus',
    description: 'Služi vrednosti poslednjeg upita na /metrics za Prometheus i alate koji čitaju njegov format. Dok je uključena, antena i ruter se propituju i kada nijedan prozor nije otvoren.',
    enable: 'Služenje metrika',
    enableDesc: 'Podrazumevano isključeno. Pokretanje sa --metrics-listen ih služi za to pokretanje.',
    listen: 'Adresa osluškivanja',
    listenDesc: 'ADRESA:PORT. 127.0.0.1 odgovara samo ovom računaru; svaka druga adresa traži od sakupljača token bearer.',
    status: {
      off: 'Krajnja tačka je isključena.',
      listening: 'Metrike na {{url}}.',
      forRun: '(Podešeno za ovo pokretanje pomoću --metrics-listen.)',
      unknown: 'Stanje krajnje tačke nije poznato.',
    },
    problem: {
      badAddress: 'Napišite adresu kao ADRESA:PORT, na primer 127.0.0.1:9817.',
      portInUse: 'Port {{port}} koristi drugi program. Izaberite drugi port.',
      notThisComputer: '{{host}} nije adresa ovog računara.',
      noPermission: 'Ovaj korisnik ne sme da osluškuje na portu {{port}}. Portovi ispod 1024 traže posebna prava.',
      tokenStore: 'Token bearer ne može da se čuva u privesku ključeva sistema, pa krajnja tačka ne radi na ovoj adresi: {{detail}}',
      tokenFile: 'Datoteka tokena ne može da se koristi: {{detail}}',
      other: 'Krajnja tačka ne može da osluškuje: {{detail}}',
    },
    token: {
      title: 'Token bearer',
      description: 'Prometheus ga šalje podešavanjem authorization. Čuvajte ga u tajnosti.',
      show: 'Prikaži',
      hide: 'Sakrij',
      copy: 'Kopiraj',
      renew: 'Obnovi',
      copied: 'Token je kopiran.',
      renewed: 'Važi novi token. Dajte ga Prometheusu.',
      none: 'Još nije napravljen nijedan token.',
      readFailed: 'Token ne može da se pročita iz priveska ključeva.',
      renewFailed: 'Token nije mogao da se obnovi.',
    },
    scrape: {
      title: 'Zadatak prikupljanja',
      description: 'Nalepite ga pod scrape_configs u prometheus.yml.',
      copy: 'Kopiraj',
    },
  },
};
