// Hungarian texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Egyéb eszközök',
    subtitle: 'Adja át a terminál értékeit a már használt felügyeleti eszközöknek.',
  },
  metrics: {
    title: 'Prometheus-mérőszámvégpont',
    description: 'A legutóbbi lekérdezés értékeit kínálja a /metrics címen a Prometheus és a formátumát olvasó eszközök számára. Amíg be van kapcsolva, az antenna és a router akkor is lekérdezésre kerül, ha egyetlen ablak sincs nyitva.',
    enable: 'Mérőszámok kínálása',
    enableDesc: 'Alapból ki van kapcsolva. A --metrics-listen kapcsolóval indított futás arra a futásra kínálja őket.',
    listen: 'Figyelési cím',
    listenDesc: 'CÍM:PORT. A 127.0.0.1 csak ennek a gépnek válaszol; bármely más cím bearer tokent kér a gyűjtőtől.',
    status: {
      off: 'A végpont ki van kapcsolva.',
      listening: 'Mérőszámok itt: {{url}}.',
      forRun: '(Erre a futásra a --metrics-listen állította be.)',
      unknown: 'A végpont állapota nem ismert.',
    },
    problem: {
      badAddress: 'A címet CÍM:PORT alakban írja, például 127.0.0.1:9817.',
      portInUse: 'A(z) {{port}} portot egy másik program használja. Válasszon másik portot.',
      notThisComputer: 'A(z) {{host}} nem ennek a gépnek a címe.',
      noPermission: 'Ez a felhasználó nem figyelhet a(z) {{port}} porton. Az 1024 alatti portokhoz külön jogok kellenek.',
      tokenStore: 'A bearer token nem tárolható a rendszer kulcstartójában, ezért a végpont nem fut ezen a címen: {{detail}}',
      tokenFile: 'A tokenfájl nem használható: {{detail}}',
      other: 'A végpont nem tud figyelni: {{detail}}',
    },
    token: {
      title: 'Bearer token',
      description: 'A Prometheus az authorization beállítással küldi. Tartsa titokban.',
      show: 'Megjelenítés',
      hide: 'Elrejtés',
      copy: 'Másolás',
      renew: 'Megújítás',
      copied: 'Token másolva.',
      renewed: 'Új token érvényes. Adja meg a Prometheusnak.',
      none: 'Még nem készült token.',
      readFailed: 'A token nem olvasható ki a kulcstartóból.',
      renewFailed: 'A tokent nem sikerült megújítani.',
    },
    scrape: {
      title: 'Gyűjtési feladat',
      description: 'Illessze be a prometheus.yml scrape_configs részébe.',
      copy: 'Másolás',
    },
  },
};
