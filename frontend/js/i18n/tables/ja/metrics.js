// Japanese texts, sections connections and metrics (Settings → Other Tools, the metrics endpoint).
export default {
  connections: {
    title: '他のツール',
    subtitle: '端末の数値を、すでにお使いの監視ツールへ渡します。',
  },
  metrics: {
    title: 'Prometheus メトリクスエンドポイント',
    description: '最後のポーリングの数値を /metrics で Prometheus とその形式を読むツールに提供します。オンの間は、ウィンドウが開いていなくてもアンテナとルーターをポーリングします。',
    enable: 'メトリクスを提供',
    enableDesc: '既定ではオフです。--metrics-listen を付けて起動すると、その実行の間だけ提供します。',
    listen: '待ち受けアドレス',
    listenDesc: 'アドレス:ポート。127.0.0.1 はこのコンピューターにのみ応答し、それ以外のアドレスでは収集側にベアラートークンを求めます。',
    status: {
      off: 'エンドポイントはオフです。',
      listening: '{{url}} でメトリクスを提供中です。',
      forRun: '（この実行では --metrics-listen で設定）',
      unknown: 'エンドポイントの状態が不明です。',
    },
    problem: {
      badAddress: 'アドレスは アドレス:ポート の形で入力してください（例: 127.0.0.1:9817）。',
      portInUse: 'ポート {{port}} は別のプログラムが使用中です。別のポートを選んでください。',
      notThisComputer: '{{host}} はこのコンピューターのアドレスではありません。',
      noPermission: 'このユーザーはポート {{port}} で待ち受けできません。1024 未満のポートには特別な権限が必要です。',
      tokenStore: 'ベアラートークンをシステムのキーリングに保存できないため、このアドレスではエンドポイントを動かせません: {{detail}}',
      tokenFile: 'トークンファイルを使用できません: {{detail}}',
      other: 'エンドポイントが待ち受けできません: {{detail}}',
    },
    token: {
      title: 'ベアラートークン',
      description: 'Prometheus は authorization 設定でこれを送ります。秘密にしてください。',
      show: '表示',
      hide: '隠す',
      copy: 'コピー',
      renew: '更新',
      copied: 'トークンをコピーしました。',
      renewed: '新しいトークンが有効になりました。Prometheus に設定してください。',
      none: 'まだトークンが作成されていません。',
      readFailed: 'キーリングからトークンを読み取れません。',
      renewFailed: 'トークンを更新できませんでした。',
    },
    scrape: {
      title: '収集ジョブ',
      description: 'prometheus.yml の scrape_configs の下に貼り付けてください。',
      copy: 'コピー',
    },
  },
};
