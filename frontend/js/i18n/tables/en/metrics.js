// English texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Other Tools',
    subtitle: 'Hand the terminal\'s figures to the monitoring tools you already run.',
  },
  metrics: {
    title: 'Prometheus metrics endpoint',
    description: 'Serves the figures of the last poll at /metrics for Prometheus and the tools that read its format. While it is on, the dish and the router are polled even when no window is open.',
    enable: 'Serve metrics',
    enableDesc: 'Off by default. A run started with --metrics-listen serves them for that run.',
    listen: 'Listen address',
    listenDesc: 'ADDRESS:PORT. 127.0.0.1 answers this computer only; any other address asks the scraper for a bearer token.',
    status: {
      off: 'The endpoint is off.',
      listening: 'Serving metrics at {{url}}.',
      forRun: '(Set for this run by --metrics-listen.)',
      unknown: 'The state of the endpoint is not known.',
    },
    problem: {
      badAddress: 'Write the address as ADDRESS:PORT, for example 127.0.0.1:9817.',
      portInUse: 'Port {{port}} is in use by another program. Choose another port.',
      notThisComputer: '{{host}} is not an address of this computer.',
      noPermission: 'This user may not listen on port {{port}}. Ports below 1024 need special rights.',
      tokenStore: 'The bearer token cannot be kept in the system\'s keyring, so the endpoint does not run on this address: {{detail}}',
      tokenFile: 'The token file cannot be used: {{detail}}',
      other: 'The endpoint cannot listen: {{detail}}',
    },
    token: {
      title: 'Bearer token',
      description: 'Prometheus sends it with its authorization setting. Keep it secret.',
      show: 'Show',
      hide: 'Hide',
      copy: 'Copy',
      renew: 'Renew',
      copied: 'Token copied.',
      renewed: 'A new token is in force. Give it to Prometheus.',
      none: 'No token has been made yet.',
      readFailed: 'The token cannot be read from the keyring.',
      renewFailed: 'The token could not be renewed.',
    },
    scrape: {
      title: 'Scrape job',
      description: 'Paste it under scrape_configs in prometheus.yml.',
      copy: 'Copy',
    },
  },
};
