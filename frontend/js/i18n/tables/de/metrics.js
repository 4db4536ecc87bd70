// German texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Andere Werkzeuge',
    subtitle: 'Geben Sie die Werte des Terminals an die Überwachungswerkzeuge weiter, die Sie bereits nutzen.',
  },
  metrics: {
    title: 'Prometheus-Metrik-Endpunkt',
    description: 'Stellt die Werte der letzten Abfrage unter /metrics für Prometheus und Werkzeuge bereit, die dessen Format lesen. Solange er aktiv ist, werden Antenne und Router auch ohne offenes Fenster abgefragt.',
    enable: 'Metriken bereitstellen',
    enableDesc: 'Standardmäßig aus. Ein mit --metrics-listen gestarteter Lauf stellt sie für diesen Lauf bereit.',
    listen: 'Lauschadresse',
    listenDesc: 'ADRESSE:PORT. 127.0.0.1 antwortet nur diesem Computer; jede andere Adresse verlangt vom Abfrager ein Bearer-Token.',
    status: {
      off: 'Der Endpunkt ist aus.',
      listening: 'Metriken unter {{url}}.',
      forRun: '(Für diesen Lauf mit --metrics-listen gesetzt.)',
      unknown: 'Der Zustand des Endpunkts ist unbekannt.',
    },
    problem: {
      badAddress: 'Schreiben Sie die Adresse als ADRESSE:PORT, zum Beispiel 127.0.0.1:9817.',
      portInUse: 'Port {{port}} wird von einem anderen Programm verwendet. Wählen Sie einen anderen Port.',
      notThisComputer: '{{host}} ist keine Adresse dieses Computers.',
      noPermission: 'Dieser Benutzer darf nicht auf Port {{port}} lauschen. Ports unter 1024 brauchen besondere Rechte.',
      tokenStore: 'Das Bearer-Token kann nicht im Schlüsselbund des Systems gespeichert werden, daher läuft der Endpunkt nicht auf dieser Adresse: {{detail}}',
      tokenFile: 'Die Token-Datei kann nicht verwendet werden: {{detail}}',
      other: 'Der Endpunkt kann nicht lauschen: {{detail}}',
    },
    token: {
      title: 'Bearer-Token',
      description: 'Prometheus sendet es mit seiner Einstellung authorization. Halten Sie es geheim.',
      show: 'Anzeigen',
      hide: 'Verbergen',
      copy: 'Kopieren',
      renew: 'Erneuern',
      copied: 'Token kopiert.',
      renewed: 'Ein neues Token gilt. Geben Sie es Prometheus.',
      none: 'Es wurde noch kein Token erstellt.',
      readFailed: 'Das Token kann nicht aus dem Schlüsselbund gelesen werden.',
      renewFailed: 'Das Token konnte nicht erneuert werden.',
    },
    scrape: {
      title: 'Abfrage-Job',
      description: 'Fügen Sie ihn unter scrape_configs in prometheus.yml ein.',
      copy: 'Kopieren',
    },
  },
};
