// Icelandic texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Önnur verkfæri',
    subtitle: 'Sendu tölur tengibúnaðarins til vöktunarverkfæranna sem þú notar nú þegar.',
  },
  metrics: {
    title: 'Prometheus-mæligildaendapunktur',
    description: 'Birtir tölur síðustu fyrirspurnar á /metrics fyrir Prometheus og verkfæri sem lesa snið þess. Á meðan kveikt er á honum er spurt loftnetið og beininn jafnvel þótt enginn gluggi sé opinn.',
    enable: 'Birta mæligildi',
    enableDesc: 'Slökkt sjálfgefið. Keyrsla ræst með --metrics-listen birtir þau í þeirri keyrslu.',
    listen: 'Hlustunarvistfang',
    listenDesc: 'VISTFANG:GÁTT. 127.0.0.1 svarar aðeins þessari tölvu; öll önnur vistföng krefja safnarann um bearer-tóka.',
    status: {
      off: 'Slökkt er á endapunktinum.',
      listening: 'Mæligildi birt á {{url}}.',
      forRun: '(Stillt fyrir þessa keyrslu með --metrics-listen.)',
      unknown: 'Staða endapunktsins er óþekkt.',
    },
    problem: {
      badAddress: 'Skrifaðu vistfangið sem VISTFANG:GÁTT, til dæmis 127.0.0.1:9817.',
      portInUse: 'Gátt {{port}} er í notkun hjá öðru forriti. Veldu aðra gátt.',
      notThisComputer: '{{host}} er ekki vistfang þessarar tölvu.',
      noPermission: 'Þessi notandi má ekki hlusta á gátt {{port}}. Gáttir undir 1024 krefjast sérstakra réttinda.',
      tokenStore: 'Ekki er hægt að geyma bearer-tókann í lyklakippu kerfisins, svo endapunkturinn keyrir ekki á þessu vistfangi: {{detail}}',
      tokenFile: 'Ekki er hægt að nota tókaskrána: {{detail}}',
      other: 'Endapunkturinn getur ekki hlustað: {{detail}}',
    },
    token: {
      title: 'Bearer-tóki',
      description: 'Prometheus sendir hann með stillingunni authorization. Haltu honum leyndum.',
      show: 'Sýna',
      hide: 'Fela',
      copy: 'Afrita',
      renew: 'Endurnýja',
      copied: 'Tóki afritaður.',
      renewed: 'Nýr tóki er í gildi. Láttu Prometheus fá hann.',
      none: 'Enginn tóki hefur verið búinn til enn.',
      readFailed: 'Ekki er hægt að lesa tókann úr lyklakippunni.',
      renewFailed: 'Ekki tókst að endurnýja tókann.',
    },
    scrape: {
      title: 'Söfnunarverk',
      description: 'Límdu það undir scrape_configs í prometheus.yml.',
      copy: 'Afrita',
    },
  },
};
