// Estonian texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Salvestati kausta Allalaadimised: {{filename}}. Ükski programm ei suutnud seda avada.',
  },
};
