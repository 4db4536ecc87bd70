// Japanese texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'ダウンロードに保存しました：{{filename}}。開けるプログラムがありませんでした。',
  },
};
