// Dutch texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Opgeslagen in Downloads: {{filename}}. Geen enkel programma kon het openen.',
  },
};
