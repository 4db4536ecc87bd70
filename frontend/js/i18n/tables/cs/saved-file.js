// Czech texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Uloženo do složky Stažené soubory: {{filename}}. Žádný program jej nedokázal otevřít.',
  },
};
