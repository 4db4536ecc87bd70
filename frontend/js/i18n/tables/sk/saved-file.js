// Slovak texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Uložené do priečinka Stiahnuté súbory: {{filename}}. Žiadny program ho nedokázal otvoriť.',
  },
};
