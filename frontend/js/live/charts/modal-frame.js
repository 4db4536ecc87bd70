// A modal built once from a template: shown and hidden, closed by its close button, its
// backdrop or Escape, with focus kept inside while open.

import { loadFragment } from '../../core/template-loader.js';
import { createFocusTrap } from '../../ui/focus-trap.js';

export function createModalFrame({ template, rootClass, translate = () => {}, onClose = () => {}, document: doc = globalThis.document }) {
  let root = null;
  let trap = null;
  let loading = null;
  let open = false;

  const onKey = (event) => {
    if (event.key === 'Escape') close();
  };

  async function ensure() {
    if (root) return root;
    loading = loading ?? (async () => {
      const fragment = await loadFragment(template);
      const host = doc.createElement('div');
      host.className = `palox-modal ${rootClass} hidden`;
      host.appendChild(fragment);
      doc.body.appendChild(host);
      translate(host);
      host.addEventListener('click', (event) => {
        if (event.target === host || event.target.closest('[data-ref="modal-close"]')) close();
      });
      trap = createFocusTrap(host.querySelector('[role="dialog"]') ?? host);
      root = host;
      return host;
    })();
    return loading;
  }

  async function show() {
    const host = await ensure();
    host.classList.remove('hidden');
    open = true;
    doc.addEventListener('keydown', onKey);
    trap?.activate();
    return host;
  }

  function close() {
    if (!open) return;
    open = false;
    trap?.deactivate();
    root?.classList.add('hidden');
    doc.removeEventListener('keydown', onKey);
    onClose();
  }

  return { ensure, show, close, isOpen: () => open, root: () => root };
}
