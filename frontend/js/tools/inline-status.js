// A panel's one status line and a run button's busy state, shared by the tools and other panels.

export function setButtonBusy(button, { busy, busyLabelKey, busyLabelParams } = {}, t = (k) => k) {
  if (!button) return;
  // The label to put back is the one shown as the work starts: one kept from an earlier run
  // would be in the language of that moment.
  if (busy && !button.classList.contains('is-busy')) button.dataset.labelDefault = button.textContent;
  if (button.dataset.labelDefault === undefined) button.dataset.labelDefault = button.textContent;
  if (busy) {
    button.disabled = true;
    button.classList.add('is-busy');
    button.setAttribute('aria-busy', 'true');
    if (busyLabelKey) button.textContent = t(busyLabelKey, busyLabelParams);
  } else {
    button.disabled = false;
    button.classList.remove('is-busy');
    button.removeAttribute('aria-busy');
    // A keyed label in the language now shown: the language may have changed meanwhile.
    const keyed = button.dataset.i18n ? t(button.dataset.i18n) : null;
    button.textContent = keyed && keyed !== button.dataset.i18n ? keyed : button.dataset.labelDefault;
  }
}

function statusLine(host) {
  let line = host.querySelector(':scope > [data-ref="inline-action-status"]');
  if (!line) {
    line = host.ownerDocument.createElement('div');
    line.className = 'inline-action-status hidden';
    line.dataset.ref = 'inline-action-status';
    line.setAttribute('role', 'status');
    line.setAttribute('aria-live', 'polite');
    line.setAttribute('aria-atomic', 'true');
    host.appendChild(line);
  }
  return line;
}

export function clearInlineStatus(host) {
  if (!host) return;
  const line = host.querySelector(':scope > [data-ref="inline-action-status"]');
  if (!line) return;
  line.textContent = '';
  line.classList.add('hidden');
  delete line.dataset.statusType;
}

export function showInlineStatus(host, { type = 'info', message, messageKey, messageParams } = {}, t = (k) => k) {
  if (!host) return;
  const text = messageKey ? t(messageKey, messageParams) : (message ?? '');
  if (!text) {
    clearInlineStatus(host);
    return;
  }
  const line = statusLine(host);
  line.textContent = text;
  line.dataset.statusType = type;
  line.classList.remove('hidden');
}

// The host of a notice for an element: its tool panel, else the nearest flex container, else its parent.
export function statusHostOf(element) {
  if (!element) return null;
  return element.closest('.tool-panel') ?? element.closest('.flex') ?? element.parentElement;
}
