// Romanian texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Salvat în Descărcări: {{filename}}. Niciun program nu l-a putut deschide.',
  },
};
