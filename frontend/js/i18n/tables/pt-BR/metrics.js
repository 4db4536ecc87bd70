// Brazilian Portuguese texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Outras ferramentas',
    subtitle: 'Envie os números do terminal para as ferramentas de monitoramento que você já usa.',
  },
  metrics: {
    title: 'Endpoint de métricas do Prometheus',
    description: 'Disponibiliza os números da última consulta em /metrics para o Prometheus e as ferramentas que leem o formato dele. Enquanto estiver ligado, a antena e o roteador são consultados mesmo sem nenhuma janela aberta.',
    enable: 'Disponibilizar métricas',
    enableDesc: 'Desligado por padrão. Uma execução iniciada com --metrics-listen as disponibiliza durante essa execução.',
    listen: 'Endereço de escuta',
    listenDesc: 'ENDEREÇO:PORTA. 127.0.0.1 responde só a este computador; qualquer outro endereço pede um token bearer a quem coleta.',
    status: {
      off: 'O endpoint está desligado.',
      listening: 'Métricas em {{url}}.',
      forRun: '(Definido para esta execução por --metrics-listen.)',
      unknown: 'O estado do endpoint é desconhecido.',
    },
    problem: {
      badAddress: 'Escreva o endereço como ENDEREÇO:PORTA, por exemplo 127.0.0.1:9817.',
      portInUse: 'A porta {{port}} está sendo usada por outro programa. Escolha outra porta.',
      notThisComputer: '{{host}} não é um endereço deste computador.',
      noPermission: 'Este usuário não pode escutar na porta {{port}}. Portas abaixo de 1024 exigem permissões especiais.',
      tokenStore: 'O token bearer não pode ser guardado no chaveiro do sistema, por isso o endpoint não roda neste endereço: {{detail}}',
      tokenFile: 'O arquivo do token não pode ser usado: {{detail}}',
      other: 'O endpoint não consegue escutar: {{detail}}',
    },
    token: {
      title: 'Token bearer',
      description: 'O Prometheus o envia com a configuração authorization. Mantenha-o em segredo.',
      show: 'Mostrar',
      hide: 'Ocultar',
      copy: 'Copiar',
      renew: 'Renovar',
      copied: 'Token copiado.',
      renewed: 'Um novo token está valendo. Passe-o ao Prometheus.',
      none: 'Nenhum token foi criado ainda.',
      readFailed: 'Não é possível ler o token do chaveiro.',
      renewFailed: 'Não foi possível renovar o token.',
    },
    scrape: {
      title: 'Tarefa de coleta',
      description: 'Cole-a em scrape_configs no prometheus.yml.',
      copy: 'Copiar',
    },
  },
};
