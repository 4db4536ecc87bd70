// What the main window shows in place of its page when the page's process ended again and again in
// a short time (the shell then loads it with "?stopped" instead of going on loading it): what
// happened, and a button that loads the page again, back where it was.

export function stoppedAsked(location = globalThis.location) {
  return new URLSearchParams(location?.search ?? '').has('stopped');
}

// The address that loads the page again and has it go back to the view and recording it kept.
export function resumeAddress(location = globalThis.location) {
  return `${location?.pathname ?? '/index.html'}?resume`;
}

// t: the translation lookup; reload: what the button does.
export function showPageStopped({ document: doc = globalThis.document, t, reload }) {
  doc.getElementById('page-stopped')?.remove();
  const box = doc.createElement('div');
  box.id = 'page-stopped';
  box.setAttribute('role', 'alert');
  const title = doc.createElement('h1');
  title.textContent = t('common.pageStopped.title');
  const text = doc.createElement('p');
  text.textContent = t('common.pageStopped.text');
  const button = doc.createElement('button');
  button.type = 'button';
  button.className = 'btn-primary';
  button.textContent = t('common.pageStopped.reload');
  button.addEventListener('click', () => reload());
  box.append(title, text, button);
  doc.body.append(box);
  return box;
}
