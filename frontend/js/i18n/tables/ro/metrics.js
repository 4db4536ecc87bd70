// Romanian texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Alte instrumente',
    subtitle: 'Trimiteți valorile terminalului către instrumentele de monitorizare pe care le folosiți deja.',
  },
  metrics: {
    title: 'Punct de acces pentru metrici Prometheus',
    description: 'Oferă valorile ultimei interogări la /metrics pentru Prometheus și instrumentele care îi citesc formatul. Cât timp este pornit, antena și routerul sunt interogate chiar și fără nicio fereastră deschisă.',
    enable: 'Oferă metrici',
    enableDesc: 'Oprit implicit. O rulare pornită cu --metrics-listen le oferă pentru acea rulare.',
    listen: 'Adresă de ascultare',
    listenDesc: 'ADRESĂ:PORT. 127.0.0.1 răspunde doar acestui computer; orice altă adresă cere colectorului un token bearer.',
    status: {
      off: 'Punctul de acces este oprit.',
      listening: 'Metrici oferite la {{url}}.',
      forRun: '(Setat pentru această rulare prin --metrics-listen.)',
      unknown: 'Starea punctului de acces nu este cunoscută.',
    },
    problem: {
      badAddress: 'Scrieți adresa ca ADRESĂ:PORT, de exemplu 127.0.0.1:9817.',
      portInUse: 'Portul {{port}} este folosit de alt program. Alegeți alt port.',
      notThisComputer: '{{host}} nu este o adresă a acestui computer.',
      noPermission: 'Acest utilizator nu poate asculta pe portul {{port}}. Porturile sub 1024 cer drepturi speciale.',
      tokenStore: 'Tokenul bearer nu poate fi păstrat în portofelul de chei al sistemului, deci punctul de acces nu rulează pe această adresă: {{detail}}',
      tokenFile: 'Fișierul tokenului nu poate fi folosit: {{detail}}',
      other: 'Punctul de acces nu poate asculta: {{detail}}',
    },
    token: {
      title: 'Token bearer',
      description: 'Prometheus îl trimite prin setarea authorization. Păstrați-l secret.',
      show: 'Arată',
      hide: 'Ascunde',
      copy: 'Copiază',
      renew: 'Reînnoiește',
      copied: 'Token copiat.',
      renewed: 'Un token nou este în vigoare. Dați-l lui Prometheus.',
      none: 'Nu s-a creat încă niciun token.',
      readFailed: 'Tokenul nu poate fi citit din portofelul de chei.',
      renewFailed: 'Tokenul nu a putut fi reînnoit.',
    },
    scrape: {
      title: 'Job de colectare',
      description: 'Lipiți-l sub scrape_configs în prometheus.yml.',
      copy: 'Copiază',
    },
  },
};
