// Keeps Tab and Shift+Tab inside a container while a modal window is open.

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable]:not([contenteditable="false"])',
].join(',');

function isLaidOut(el, container) {
  // visibility: hidden takes an element out of the Tab order as display: none does.
  if (typeof el.checkVisibility === 'function') return el.checkVisibility({ checkVisibilityCSS: true });
  // Without checkVisibility (older engines, test DOMs) walk up for hidden or display:none.
  for (let node = el; node && node !== container.parentNode; node = node.parentElement) {
    if (node.hidden) return false;
    const style = node.ownerDocument.defaultView.getComputedStyle(node);
    if (style.display === 'none' || style.visibility === 'hidden') return false;
  }
  return true;
}

export function focusableElements(container) {
  return [...container.querySelectorAll(FOCUSABLE)].filter((el) =>
    !el.closest('[aria-hidden="true"]') && isLaidOut(el, container));
}

// The next animation frame of the container's window; a page that draws no frames (a test DOM) takes the next turn.
function nextFrame(container, fn) {
  const view = container.ownerDocument?.defaultView;
  if (typeof view?.requestAnimationFrame === 'function') view.requestAnimationFrame(fn);
  else setTimeout(fn, 0);
}

export function createFocusTrap(container, { initialFocus = null, returnFocusTo = null } = {}) {
  let previous = null;
  let active = false;

  const onKeyDown = (event) => {
    if (event.key !== 'Tab') return;
    const items = focusableElements(container);
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    const focused = container.ownerDocument.activeElement;
    if (event.shiftKey && focused === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && focused === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return {
    // `focus`: where the focus goes this time, in place of initialFocus (a modal shown again
    // may start on another element).
    activate(focus = null) {
      if (active) return;
      active = true;
      previous = container.ownerDocument.activeElement;
      container.addEventListener('keydown', onKeyDown);
      nextFrame(container, () => {
        if (!active) return;
        const target = focus ?? initialFocus ?? focusableElements(container)[0];
        target?.focus?.();
      });
    },
    deactivate() {
      if (!active) return;
      active = false;
      container.removeEventListener('keydown', onKeyDown);
      const target = returnFocusTo ?? previous;
      if (target && typeof target.focus === 'function' && target.isConnected !== false) target.focus();
    },
  };
}
