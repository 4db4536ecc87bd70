// Korean texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: '기타 도구',
    subtitle: '터미널의 수치를 이미 사용 중인 모니터링 도구로 보냅니다.',
  },
  metrics: {
    title: 'Prometheus 메트릭 엔드포인트',
    description: '마지막 조회의 수치를 /metrics 에서 Prometheus 와 그 형식을 읽는 도구에 제공합니다. 켜져 있는 동안에는 창이 열려 있지 않아도 안테나와 라우터를 조회합니다.',
    enable: '메트릭 제공',
    enableDesc: '기본값은 꺼짐입니다. --metrics-listen 으로 시작한 실행은 그 실행 동안 제공합니다.',
    listen: '수신 대기 주소',
    listenDesc: '주소:포트. 127.0.0.1 은 이 컴퓨터에만 응답하며, 다른 주소는 수집기에 베어러 토큰을 요구합니다.',
    status: {
      off: '엔드포인트가 꺼져 있습니다.',
      listening: '{{url}} 에서 메트릭을 제공 중입니다.',
      forRun: '(이 실행에서는 --metrics-listen 으로 설정됨)',
      unknown: '엔드포인트 상태를 알 수 없습니다.',
    },
    problem: {
      badAddress: '주소를 주소:포트 형식으로 입력하세요. 예: 127.0.0.1:9817',
      portInUse: '포트 {{port}} 를 다른 프로그램이 사용 중입니다. 다른 포트를 선택하세요.',
      notThisComputer: '{{host}} 는 이 컴퓨터의 주소가 아닙니다.',
      noPermission: '이 사용자는 포트 {{port}} 에서 수신 대기할 수 없습니다. 1024 미만의 포트에는 특별한 권한이 필요합니다.',
      tokenStore: '베어러 토큰을 시스템 키링에 보관할 수 없어 이 주소에서는 엔드포인트가 실행되지 않습니다: {{detail}}',
      tokenFile: '토큰 파일을 사용할 수 없습니다: {{detail}}',
      other: '엔드포인트가 수신 대기할 수 없습니다: {{detail}}',
    },
    token: {
      title: '베어러 토큰',
      description: 'Prometheus 는 authorization 설정으로 이를 보냅니다. 비밀로 유지하세요.',
      show: '표시',
      hide: '숨기기',
      copy: '복사',
      renew: '갱신',
      copied: '토큰을 복사했습니다.',
      renewed: '새 토큰이 적용되었습니다. Prometheus 에 알려 주세요.',
      none: '아직 만든 토큰이 없습니다.',
      readFailed: '키링에서 토큰을 읽을 수 없습니다.',
      renewFailed: '토큰을 갱신하지 못했습니다.',
    },
    scrape: {
      title: '수집 작업',
      description: 'prometheus.yml 의 scrape_configs 아래에 붙여 넣으세요.',
      copy: '복사',
    },
  },
};
