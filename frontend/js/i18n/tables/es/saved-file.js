// Spanish texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Guardado en Descargas: {{filename}}. Ningún programa pudo abrirlo.',
  },
};
