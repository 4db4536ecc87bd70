// The reboot dialog: asks before the dish is rebooted, counts down five seconds that can no
// longer be cancelled, sends the request once, then says it was sent and closes 2 s later, or
// shows the failure. A second confirmation while one runs does nothing.

import { createFocusTrap } from './focus-trap.js';
import { writeText } from '../i18n/bind.js';

const COUNTDOWN_S = 5;
const FADE_MS = 300;

// confirm(target): the reboot request to that device (rejects with its error); cancel(): nothing by default.
// Options: countUsage(name), timers, document.
export function createRebootDialog({ t, confirm, cancel = () => {}, countUsage = () => {}, document: doc = globalThis.document, timers = {} } = {}) {
  const clock = {
    setTimeout: (...a) => globalThis.setTimeout(...a),
    clearTimeout: (id) => globalThis.clearTimeout(id),
    setInterval: (...a) => globalThis.setInterval(...a),
    clearInterval: (id) => globalThis.clearInterval(id),
    frame: (fn) => (typeof globalThis.requestAnimationFrame === 'function' ? globalThis.requestAnimationFrame(fn) : globalThis.setTimeout(fn, 0)),
    ...timers,
  };
  const s = { open: false, seconds: COUNTDOWN_S, timer: null, busy: false, closeTimer: null, target: null };

  const el = (tag, className, text, attrs = {}) => {
    const node = doc.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
    return node;
  };

  // A text from a key keeps the key, so the page's binding pass at a change of language writes it again.
  const keyed = (tag, className, key, attrs = {}, values = undefined) => {
    const node = el(tag, className, undefined, attrs);
    writeText(node, key, values, t);
    return node;
  };

  const root = el('div', 'reboot-dialog', undefined, { id: 'reboot-dialog', role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'reboot-title' });
  root.style.opacity = '0';
  root.style.pointerEvents = 'none';
  root.setAttribute('aria-hidden', 'true');
  const panel = el('div', 'reboot-panel');
  const title = keyed('h2', 'reboot-title', 'reboot.title', { id: 'reboot-title' });
  const description = keyed('p', '', 'reboot.description');
  const warning = el('div', 'reboot-warning');
  warning.append(keyed('strong', '', 'reboot.activeConnectionsLost'), keyed('div', '', 'reboot.allDevicesLoseAccess'));
  const buttons = el('div', 'reboot-buttons');
  const cancelButton = keyed('button', 'router-button', 'reboot.cancel', { type: 'button', id: 'reboot-cancel' });
  const confirmButton = keyed('button', 'reboot-confirm', 'reboot.confirm', { type: 'button', id: 'reboot-confirm' });
  buttons.append(cancelButton, confirmButton);
  const countdown = el('div', 'reboot-countdown hidden', undefined, { id: 'reboot-countdown' });
  const count = el('div', 'reboot-count', String(COUNTDOWN_S));
  const countLabel = el('div', 'reboot-count-label');
  const barTrack = el('div', 'reboot-bar-track');
  const bar = el('div', 'reboot-bar');
  barTrack.append(bar);
  countdown.append(count, countLabel, barTrack);
  const outcome = el('div', 'reboot-outcome hidden', undefined, { id: 'reboot-outcome', role: 'status' });
  panel.append(title, description, warning, buttons, countdown, outcome);
  root.append(panel);
  doc.body.append(root);
  const trap = createFocusTrap(panel, { initialFocus: cancelButton });

  const show = (node, shown) => node.classList.toggle('hidden', !shown);

  function drawCountdown() {
    count.textContent = String(s.seconds);
    writeText(countLabel, 'reboot.countdown', { seconds: s.seconds }, t);
    bar.style.width = `${(s.seconds / COUNTDOWN_S) * 100}%`;
  }

  function spinner() {
    const box = el('div', 'reboot-progress');
    box.append(el('div', 'reboot-spinner'), keyed('div', '', 'reboot.rebooting'));
    outcome.replaceChildren(box);
  }

  // target: the device the user asked to reboot; fixed until the dialog closes.
  function open(target = 'dish') {
    if (s.open) return;
    s.open = true;
    s.target = target;
    s.seconds = COUNTDOWN_S;
    show(countdown, false);
    show(outcome, false);
    show(buttons, true);
    cancelButton.disabled = false;
    confirmButton.disabled = false;
    spinner();
    root.style.pointerEvents = 'auto';
    root.removeAttribute('aria-hidden');
    clock.frame(() => { root.style.opacity = '1'; });
    trap.activate();
  }

  function close() {
    if (!s.open) return;
    s.open = false;
    if (s.timer !== null) {
      clock.clearInterval(s.timer);
      s.timer = null;
    }
    if (s.closeTimer !== null) {
      clock.clearTimeout(s.closeTimer);
      s.closeTimer = null;
    }
    trap.deactivate();
    root.style.opacity = '0';
    root.setAttribute('aria-hidden', 'true');
    clock.setTimeout(() => { if (!s.open) root.style.pointerEvents = 'none'; }, FADE_MS);
  }

  const counting = () => s.timer !== null;

  function onCancel() {
    if (counting() || s.busy) return;
    close();
    cancel();
  }

  async function fire() {
    show(countdown, false);
    spinner();
    show(outcome, true);
    countUsage('reboot_triggered');
    try {
      await confirm(s.target);
    } catch (error) {
      const box = el('div', 'reboot-result reboot-failed');
      const closeButton = keyed('button', 'router-button', 'common.close', { type: 'button', id: 'reboot-close' });
      closeButton.addEventListener('click', () => close());
      box.append(el('div', 'text-error reboot-mark', '\u2715'), keyed('div', 'text-error', 'reboot.failed'),
        el('div', 'reboot-error', String(error?.message ?? error)), closeButton);
      outcome.replaceChildren(box);
      s.busy = false;
      closeButton.focus?.();
      return;
    }
    const box = el('div', 'reboot-result reboot-sent');
    box.append(el('div', 'text-success reboot-mark', '\u2713'), keyed('div', '', 'reboot.commandSent'),
      keyed('div', 'text-muted', 'reboot.terminalRestarting'));
    outcome.replaceChildren(box);
    s.busy = false;
    s.closeTimer = clock.setTimeout(() => {
      s.closeTimer = null;
      close();
    }, 2000);
  }

  function onConfirm() {
    if (!s.open || s.busy || counting()) return;
    s.busy = true;
    show(buttons, false);
    show(countdown, true);
    cancelButton.disabled = true;
    confirmButton.disabled = true;
    s.seconds = COUNTDOWN_S;
    drawCountdown();
    s.timer = clock.setInterval(() => {
      s.seconds -= 1;
      if (s.seconds > 0) {
        drawCountdown();
        return;
      }
      clock.clearInterval(s.timer);
      s.timer = null;
      fire();
    }, 1000);
  }

  cancelButton.addEventListener('click', onCancel);
  confirmButton.addEventListener('click', onConfirm);
  root.addEventListener('click', (event) => {
    if (event.target === root) onCancel();
  });
  doc.addEventListener('keydown', (event) => {
    if (s.open && event.key === 'Escape') {
      event.preventDefault();
      onCancel();
    }
  });

  return { open, close, isOpen: () => s.open, isBusy: () => s.busy, element: root };
}
