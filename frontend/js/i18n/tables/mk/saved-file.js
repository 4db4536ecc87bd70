// Macedonian texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Зачувано во „Преземања“: {{filename}}. Ниту една програма не можеше да ја отвори.',
  },
};
