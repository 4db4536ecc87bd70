// Polish texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Inne narzędzia',
    subtitle: 'Przekaż odczyty terminala do narzędzi monitorujących, których już używasz.',
  },
  metrics: {
    title: 'Punkt końcowy metryk Prometheus',
    description: 'Udostępnia odczyty z ostatniego odpytania pod /metrics dla Prometheusa i narzędzi czytających jego format. Gdy jest włączony, antena i router są odpytywane nawet bez otwartego okna.',
    enable: 'Udostępniaj metryki',
    enableDesc: 'Domyślnie wyłączone. Uruchomienie z --metrics-listen udostępnia je na czas tego uruchomienia.',
    listen: 'Adres nasłuchu',
    listenDesc: 'ADRES:PORT. 127.0.0.1 odpowiada tylko temu komputerowi; każdy inny adres wymaga od zbierającego tokenu bearer.',
    status: {
      off: 'Punkt końcowy jest wyłączony.',
      listening: 'Metryki pod adresem {{url}}.',
      forRun: '(Ustawione na to uruchomienie przez --metrics-listen.)',
      unknown: 'Stan punktu końcowego jest nieznany.',
    },
    problem: {
      badAddress: 'Wpisz adres jako ADRES:PORT, na przykład 127.0.0.1:9817.',
      portInUse: 'Port {{port}} jest używany przez inny program. Wybierz inny port.',
      notThisComputer: '{{host}} nie jest adresem tego komputera.',
      noPermission: 'Ten użytkownik nie może nasłuchiwać na porcie {{port}}. Porty poniżej 1024 wymagają specjalnych uprawnień.',
      tokenStore: 'Tokenu bearer nie można przechować w pęku kluczy systemu, więc punkt końcowy nie działa pod tym adresem: {{detail}}',
      tokenFile: 'Nie można użyć pliku tokenu: {{detail}}',
      other: 'Punkt końcowy nie może nasłuchiwać: {{detail}}',
    },
    token: {
      title: 'Token bearer',
      description: 'Prometheus wysyła go w ustawieniu authorization. Zachowaj go w tajemnicy.',
      show: 'Pokaż',
      hide: 'Ukryj',
      copy: 'Kopiuj',
      renew: 'Odnów',
      copied: 'Skopiowano token.',
      renewed: 'Obowiązuje nowy token. Przekaż go Prometheusowi.',
      none: 'Nie utworzono jeszcze tokenu.',
      readFailed: 'Nie można odczytać tokenu z pęku kluczy.',
      renewFailed: 'Nie udało się odnowić tokenu.',
    },
    scrape: {
      title: 'Zadanie zbierania',
      description: 'Wklej je pod scrape_configs w pliku prometheus.yml.',
      copy: 'Kopiuj',
    },
  },
};
