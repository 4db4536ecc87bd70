// Bulgarian texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Запазено в „Изтегляния“: {{filename}}. Нито една програма не можа да го отвори.',
  },
};
