// French texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Autres outils',
    subtitle: 'Transmettez les mesures du terminal aux outils de supervision que vous utilisez déjà.',
  },
  metrics: {
    title: 'Point d\'accès de métriques Prometheus',
    description: 'Publie les mesures du dernier relevé sur /metrics pour Prometheus et les outils qui lisent son format. Tant qu\'il est actif, l\'antenne et le routeur sont interrogés même sans fenêtre ouverte.',
    enable: 'Publier les métriques',
    enableDesc: 'Désactivé par défaut. Un lancement avec --metrics-listen les publie pour ce lancement.',
    listen: 'Adresse d\'écoute',
    listenDesc: 'ADRESSE:PORT. 127.0.0.1 ne répond qu\'à cet ordinateur ; toute autre adresse demande un jeton bearer au collecteur.',
    status: {
      off: 'Le point d\'accès est désactivé.',
      listening: 'Métriques publiées sur {{url}}.',
      forRun: '(Défini pour ce lancement par --metrics-listen.)',
      unknown: 'L\'état du point d\'accès est inconnu.',
    },
    problem: {
      badAddress: 'Écrivez l\'adresse sous la forme ADRESSE:PORT, par exemple 127.0.0.1:9817.',
      portInUse: 'Le port {{port}} est utilisé par un autre programme. Choisissez un autre port.',
      notThisComputer: '{{host}} n\'est pas une adresse de cet ordinateur.',
      noPermission: 'Cet utilisateur ne peut pas écouter sur le port {{port}}. Les ports inférieurs à 1024 exigent des droits particuliers.',
      tokenStore: 'Le jeton bearer ne peut pas être conservé dans le trousseau du système ; le point d\'accès ne tourne donc pas sur cette adresse : {{detail}}',
      tokenFile: 'Le fichier de jeton est inutilisable : {{detail}}',
      other: 'Le point d\'accès ne peut pas écouter : {{detail}}',
    },
    token: {
      title: 'Jeton bearer',
      description: 'Prometheus l\'envoie avec son réglage authorization. Gardez-le secret.',
      show: 'Afficher',
      hide: 'Masquer',
      copy: 'Copier',
      renew: 'Renouveler',
      copied: 'Jeton copié.',
      renewed: 'Un nouveau jeton est en vigueur. Donnez-le à Prometheus.',
      none: 'Aucun jeton n\'a encore été créé.',
      readFailed: 'Impossible de lire le jeton dans le trousseau.',
      renewFailed: 'Le jeton n\'a pas pu être renouvelé.',
    },
    scrape: {
      title: 'Tâche de collecte',
      description: 'Collez-la sous scrape_configs dans prometheus.yml.',
      copy: 'Copier',
    },
  },
};
