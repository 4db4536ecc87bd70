// European Portuguese texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Outras ferramentas',
    subtitle: 'Envie os valores do terminal para as ferramentas de monitorização que já utiliza.',
  },
  metrics: {
    title: 'Ponto de acesso de métricas do Prometheus',
    description: 'Disponibiliza os valores da última consulta em /metrics para o Prometheus e as ferramentas que leem o seu formato. Enquanto estiver ativo, a antena e o router são consultados mesmo sem nenhuma janela aberta.',
    enable: 'Disponibilizar métricas',
    enableDesc: 'Desativado por predefinição. Uma execução iniciada com --metrics-listen disponibiliza-as durante essa execução.',
    listen: 'Endereço de escuta',
    listenDesc: 'ENDEREÇO:PORTA. 127.0.0.1 responde apenas a este computador; qualquer outro endereço pede um token bearer a quem recolhe.',
    status: {
      off: 'O ponto de acesso está desativado.',
      listening: 'Métricas em {{url}}.',
      forRun: '(Definido para esta execução por --metrics-listen.)',
      unknown: 'O estado do ponto de acesso é desconhecido.',
    },
    problem: {
      badAddress: 'Escreva o endereço como ENDEREÇO:PORTA, por exemplo 127.0.0.1:9817.',
      portInUse: 'A porta {{port}} está a ser usada por outro programa. Escolha outra porta.',
      notThisComputer: '{{host}} não é um endereço deste computador.',
      noPermission: 'Este utilizador não pode escutar na porta {{port}}. As portas abaixo de 1024 exigem permissões especiais.',
      tokenStore: 'O token bearer não pode ser guardado no porta-chaves do sistema, pelo que o ponto de acesso não funciona neste endereço: {{detail}}',
      tokenFile: 'Não é possível usar o ficheiro do token: {{detail}}',
      other: 'O ponto de acesso não consegue escutar: {{detail}}',
    },
    token: {
      title: 'Token bearer',
      description: 'O Prometheus envia-o com a definição authorization. Mantenha-o em segredo.',
      show: 'Mostrar',
      hide: 'Ocultar',
      copy: 'Copiar',
      renew: 'Renovar',
      copied: 'Token copiado.',
      renewed: 'Está em vigor um novo token. Entregue-o ao Prometheus.',
      none: 'Ainda não foi criado nenhum token.',
      readFailed: 'Não é possível ler o token do porta-chaves.',
      renewFailed: 'Não foi possível renovar o token.',
    },
    scrape: {
      title: 'Tarefa de recolha',
      description: 'Cole-a em scrape_configs no prometheus.yml.',
      copy: 'Copiar',
    },
  },
};
