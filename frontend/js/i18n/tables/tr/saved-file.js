// Turkish texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'İndirilenler klasörüne kaydedildi: {{filename}}. Hiçbir program dosyayı açamadı.',
  },
};
