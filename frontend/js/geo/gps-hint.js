// The GPS hint box of a strip card (location, weather): the card's message and a link that
// opens the geolocation settings for a location prompt, or the hint's web page.

// refs: { box, text, link } elements; message: this card's text of the hint;
// emit(name, payload): the card's bus emit; openUrl(url): the shell's opener, read on click.
export function renderGpsHint(refs, hint = {}, { message, emit, openUrl }) {
  const { box, text, link } = refs;
  if (!box) return;
  if (text) text.textContent = message ?? '';
  if (link) {
    link.textContent = hint.linkText ?? '';
    link.onclick = (event) => {
      event.preventDefault();
      event.stopPropagation();
      if (hint.isLocationPrompt) emit('settings:open-geolocation', {});
      else if (hint.url) openUrl(hint.url);
    };
    link.classList.toggle('hidden', !hint.linkText || (!hint.isLocationPrompt && !hint.url));
  }
  box.classList.remove('hidden');
}
