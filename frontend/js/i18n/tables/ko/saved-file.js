// Korean texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: '다운로드 폴더에 저장됨: {{filename}}. 파일을 열 수 있는 프로그램이 없습니다.',
  },
};
