// Spanish texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: 'Otras herramientas',
    subtitle: 'Entregue las cifras del terminal a las herramientas de supervisión que ya utiliza.',
  },
  metrics: {
    title: 'Punto de acceso de métricas de Prometheus',
    description: 'Sirve las cifras del último sondeo en /metrics para Prometheus y las herramientas que leen su formato. Mientras está activo, la antena y el router se consultan aunque no haya ninguna ventana abierta.',
    enable: 'Servir métricas',
    enableDesc: 'Desactivado por defecto. Una ejecución iniciada con --metrics-listen las sirve durante esa ejecución.',
    listen: 'Dirección de escucha',
    listenDesc: 'DIRECCIÓN:PUERTO. 127.0.0.1 solo responde a este equipo; cualquier otra dirección pide al recolector un token bearer.',
    status: {
      off: 'El punto de acceso está desactivado.',
      listening: 'Sirviendo métricas en {{url}}.',
      forRun: '(Fijado para esta ejecución con --metrics-listen.)',
      unknown: 'No se conoce el estado del punto de acceso.',
    },
    problem: {
      badAddress: 'Escriba la dirección como DIRECCIÓN:PUERTO, por ejemplo 127.0.0.1:9817.',
      portInUse: 'Otro programa usa el puerto {{port}}. Elija otro puerto.',
      notThisComputer: '{{host}} no es una dirección de este equipo.',
      noPermission: 'Este usuario no puede escuchar en el puerto {{port}}. Los puertos por debajo de 1024 requieren permisos especiales.',
      tokenStore: 'El token bearer no se puede guardar en el llavero del sistema, así que el punto de acceso no funciona en esta dirección: {{detail}}',
      tokenFile: 'No se puede usar el archivo del token: {{detail}}',
      other: 'El punto de acceso no puede escuchar: {{detail}}',
    },
    token: {
      title: 'Token bearer',
      description: 'Prometheus lo envía con su ajuste authorization. Manténgalo en secreto.',
      show: 'Mostrar',
      hide: 'Ocultar',
      copy: 'Copiar',
      renew: 'Renovar',
      copied: 'Token copiado.',
      renewed: 'Hay un token nuevo en vigor. Entrégueselo a Prometheus.',
      none: 'Aún no se ha creado ningún token.',
      readFailed: 'No se puede leer el token del llavero.',
      renewFailed: 'No se pudo renovar el token.',
    },
    scrape: {
      title: 'Tarea de recolección',
      description: 'Péguela bajo scrape_configs en prometheus.yml.',
      copy: 'Copiar',
    },
  },
};
