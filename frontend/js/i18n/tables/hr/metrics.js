// Croatian texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Drugi alati',
    subtitle: 'Proslijedite vrijednosti terminala alatima za nadzor koje već koristite.',
  },
  metrics: {
    title: 'Krajnja točka metrika za Prometheus',
    description: 'Poslužuje vrijednosti posljednjeg upita na /metrics za Prometheus i alate koji čitaju njegov format. Dok je uključena, antena i usmjerivač propituju se i kad nijedan prozor nije otvoren.',
    enable: 'Posluživanje metrika',
    enableDesc: 'Zadano isključeno. Pokretanje s --metrics-listen poslužuje ih za to pokretanje.',
    listen: 'Adresa slušanja',
    listenDesc: 'ADRESA:PRIKLJUČAK. 127.0.0.1 odgovara samo ovom računalu; svaka druga adresa traži od sakupljača token bearer.',
    status: {
      off: 'Krajnja točka je isključena.',
      listening: 'Metrike na {{url}}.',
      forRun: '(Postavljeno za ovo pokretanje s --metrics-listen.)',
      unknown: 'Stanje krajnje točke nije poznato.',
    },
    problem: {
      badAddress: 'Napišite adresu kao ADRESA:PRIKLJUČAK, na primjer 127.0.0.1:9817.',
      portInUse: 'Priključak {{port}} koristi drugi program. Odaberite drugi priključak.',
      notThisComputer: '{{host}} nije adresa ovog računala.',
      noPermission: 'Ovaj korisnik ne smije slušati na priključku {{port}}. Priključci ispod 1024 traže posebna prava.',
      tokenStore: 'Token bearer ne može se čuvati u privjesku ključeva sustava pa krajnja točka ne radi na ovoj adresi: {{detail}}',
      tokenFile: 'Datoteka tokena ne može se koristiti: {{detail}}',
      other: 'Krajnja točka ne može slušati: {{detail}}',
    },
    token: {
      title: 'Token bearer',
      description: 'Prometheus ga šalje postavkom authorization. Čuvajte ga u tajnosti.',
      show: 'Prikaži',
      hide: 'Sakrij',
      copy: 'Kopiraj',
      renew: 'Obnovi',
      copied: 'Token je kopiran.',
      renewed: 'Vrijedi novi token. Dajte ga Prometheusu.',
      none: 'Još nije stvoren nijedan token.',
      readFailed: 'Token se ne može pročitati iz privjeska ključeva.',
      renewFailed: 'Token se nije mogao obnoviti.',
    },
    scrape: {
      title: 'Zadatak prikupljanja',
      description: 'Zalijepite ga pod scrape_configs u prometheus.yml.',
      copy: 'Kopiraj',
    },
  },
};
