// Small confirmation and alert dialogs built on the fly. Every text is inserted as text.

import { t } from '../core/text.js';
import { createFocusTrap, focusableElements } from './focus-trap.js';

function element(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = String(text);
  return el;
}

function buildOverlay(message, title, buttons) {
  const overlay = element('div', 'dialog-overlay');
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-modal', 'true');
  const panel = element('div', 'dialog-panel');
  if (title) {
    const header = element('div', 'dialog-header');
    const heading = element('h2', 'dialog-title', title);
    header.appendChild(heading);
    header.appendChild(element('p', 'dialog-message dialog-message-small', message ?? ''));
    panel.appendChild(header);
  } else {
    panel.appendChild(element('p', 'dialog-message', message ?? ''));
  }
  const row = element('div', 'dialog-buttons');
  for (const button of buttons) row.appendChild(button);
  panel.appendChild(row);
  overlay.appendChild(panel);
  return overlay;
}

function button(id, label, look) {
  const el = element('button', `dialog-button ${look}`, label);
  el.type = 'button';
  el.id = id;
  el.dataset.dialogButton = id;
  return el;
}

// Open overlays, newest last: Escape closes only the newest.
const openOverlays = [];

// Escape closes a view's own modal while it is on top: not while a dialog of this module stands
// over it, nor once another handler has taken the key. Returns the remover.
export function closeOnEscape(close, doc = globalThis.document) {
  const onKey = (event) => {
    if (event.key !== 'Escape' || event.defaultPrevented || openOverlays.length > 0) return;
    event.preventDefault();
    close();
  };
  doc.addEventListener('keydown', onKey);
  return () => doc.removeEventListener('keydown', onKey);
}

// Shows an overlay the caller built as the newest dialog: Escape while it is the newest, and a
// click on the backdrop itself, settle it with `cancelValue`; `wire(decide)` hooks its own
// buttons, `decide(value)` closes it and settles the promise with the value. Tab and Shift+Tab
// stay inside it while it is open, and the focus goes back where it was when it closes.
export function showDialog(overlay, { initialFocus = null, cancelValue, wire = () => {}, doc = globalThis.document } = {}) {
  return new Promise((resolve) => {
    let closed = false;
    const trap = createFocusTrap(overlay, { initialFocus });
    const onKey = (event) => {
      if (!event.defaultPrevented && event.key === 'Escape' && openOverlays[openOverlays.length - 1] === overlay) {
        event.preventDefault();
        decide(cancelValue);
      }
    };
    function decide(value) {
      if (closed) return;
      closed = true;
      doc.removeEventListener('keydown', onKey);
      openOverlays.splice(openOverlays.indexOf(overlay), 1);
      overlay.remove();
      trap.deactivate();
      resolve(value);
    }
    overlay.addEventListener('click', (event) => {
      if (event.target === overlay) decide(cancelValue);
    });
    wire(decide);
    doc.addEventListener('keydown', onKey);
    openOverlays.push(overlay);
    doc.body.appendChild(overlay);
    trap.activate();
    (initialFocus ?? focusableElements(overlay)[0])?.focus?.();
  });
}

export function confirmDialog(message, {
  title = '',
  confirmLabel = t('common.ok'),
  cancelLabel = t('common.cancel'),
  danger = false,
} = {}) {
  const cancel = button('dialog-cancel', cancelLabel, 'dialog-button-neutral');
  const confirm = button('dialog-confirm', confirmLabel, danger ? 'dialog-button-danger' : 'dialog-button-accent');
  const overlay = buildOverlay(message, title, [cancel, confirm]);
  return showDialog(overlay, {
    initialFocus: cancel,
    cancelValue: false,
    wire: (decide) => {
      cancel.addEventListener('click', () => decide(false));
      confirm.addEventListener('click', () => decide(true));
    },
  });
}

export function alertDialog(message, { title = '', okLabel = t('common.ok') } = {}) {
  const ok = button('dialog-ok', okLabel, 'dialog-button-accent');
  const overlay = buildOverlay(message, title, [ok]);
  return showDialog(overlay, { initialFocus: ok, wire: (decide) => ok.addEventListener('click', () => decide(undefined)) });
}
