// Italian texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Altri strumenti',
    subtitle: 'Passa i valori del terminale agli strumenti di monitoraggio che usi già.',
  },
  metrics: {
    title: 'Endpoint delle metriche Prometheus',
    description: 'Espone i valori dell\'ultima interrogazione su /metrics per Prometheus e gli strumenti che ne leggono il formato. Finché è attivo, l\'antenna e il router vengono interrogati anche senza finestre aperte.',
    enable: 'Esponi le metriche',
    enableDesc: 'Disattivato per impostazione predefinita. Un avvio con --metrics-listen le espone per quell\'avvio.',
    listen: 'Indirizzo di ascolto',
    listenDesc: 'INDIRIZZO:PORTA. 127.0.0.1 risponde solo a questo computer; qualsiasi altro indirizzo chiede al raccoglitore un token bearer.',
    status: {
      off: 'L\'endpoint è disattivato.',
      listening: 'Metriche esposte su {{url}}.',
      forRun: '(Impostato per questo avvio da --metrics-listen.)',
      unknown: 'Lo stato dell\'endpoint non è noto.',
    },
    problem: {
      badAddress: 'Scrivi l\'indirizzo come INDIRIZZO:PORTA, per esempio 127.0.0.1:9817.',
      portInUse: 'La porta {{port}} è usata da un altro programma. Scegli un\'altra porta.',
      notThisComputer: '{{host}} non è un indirizzo di questo computer.',
      noPermission: 'Questo utente non può ascoltare sulla porta {{port}}. Le porte sotto 1024 richiedono permessi speciali.',
      tokenStore: 'Il token bearer non può essere conservato nel portachiavi del sistema, quindi l\'endpoint non funziona su questo indirizzo: {{detail}}',
      tokenFile: 'Il file del token non è utilizzabile: {{detail}}',
      other: 'L\'endpoint non può mettersi in ascolto: {{detail}}',
    },
    token: {
      title: 'Token bearer',
      description: 'Prometheus lo invia con l\'impostazione authorization. Tienilo segreto.',
      show: 'Mostra',
      hide: 'Nascondi',
      copy: 'Copia',
      renew: 'Rinnova',
      copied: 'Token copiato.',
      renewed: 'È in vigore un nuovo token. Dallo a Prometheus.',
      none: 'Non è ancora stato creato alcun token.',
      readFailed: 'Impossibile leggere il token dal portachiavi.',
      renewFailed: 'Impossibile rinnovare il token.',
    },
    scrape: {
      title: 'Job di raccolta',
      description: 'Incollalo sotto scrape_configs in prometheus.yml.',
      copy: 'Copia',
    },
  },
};
