// Thai texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'บันทึกไปยังโฟลเดอร์ดาวน์โหลดแล้ว: {{filename}} ไม่มีโปรแกรมใดเปิดไฟล์นี้ได้',
  },
};
