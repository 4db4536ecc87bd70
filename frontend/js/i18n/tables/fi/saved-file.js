// Finnish texts, section savedFile: a file written to Downloads that no program could open.
export default {
  savedFile: {
    notOpened: 'Tallennettu Lataukset-kansioon: {{filename}}. Mikään ohjelma ei pystynyt avaamaan sitä.',
  },
};
