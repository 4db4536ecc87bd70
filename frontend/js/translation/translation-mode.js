// The translation mode: every translated text of the page is marked, and a small "Suggest edit"
// popover beside the text under the pointer opens the suggestion dialog (`translation:suggest`).

export const TRANSLATE_ICON = '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="m5 8 6 6"/><path d="m4 14 6-6 2-3"/><path d="M2 5h12"/><path d="M7 2h1"/><path d="m22 22-5-10-5 10"/><path d="M14 18h6"/></svg>';

const ATTRIBUTES = [['data-i18n', 'text'], ['data-i18n-html', 'html'], ['data-i18n-js', 'text']];
const MARKS = ['data-translation-active', 'data-translation-key', 'data-translation-attr'];
const NOT_UNDERLINED = new Set(['BUTTON', 'INPUT', 'SELECT', 'OPTION']);
const HIDE_DELAY_MS = 180;
const GAP = 6;
const EDGE = 8;

// deps: { doc, log }
export function createTranslationMode({ doc = globalThis.document, log = console } = {}) {
  const win = doc?.defaultView ?? globalThis;
  const handles = new WeakMap(); // marked element → AbortController of its pointer listeners
  let active = false;
  let popover = null;
  let popoverAbort = null;
  let label = '';
  let target = null;
  let hideTimer = null;

  const excluded = (el) => Boolean(el.closest('#translation-bar') || el.closest('#translation-modal'));

  function markTranslatableElements(root) {
    if (!root?.querySelectorAll) return;
    for (const [attribute, kind] of ATTRIBUTES) {
      const found = [...(root.matches?.(`[${attribute}]`) ? [root] : []), ...root.querySelectorAll(`[${attribute}]`)];
      for (const el of found) {
        const key = el.getAttribute(attribute);
        if (!key || el.hasAttribute('data-translation-active') || excluded(el)) continue;
        el.setAttribute('data-translation-active', '1');
        el.setAttribute('data-translation-key', key);
        el.setAttribute('data-translation-attr', kind);
        if (!NOT_UNDERLINED.has(el.tagName) && !el.parentElement?.closest('button')) el.classList.add('translation-underline');
        const abort = new AbortController();
        handles.set(el, abort);
        el.addEventListener('mouseenter', () => showSuggestPopover(el), { signal: abort.signal });
        el.addEventListener('mouseleave', scheduleHide, { signal: abort.signal });
      }
    }
  }

  function unmarkTranslatableElements(root) {
    if (!root?.querySelectorAll) return;
    const marked = [...(root.matches?.('[data-translation-active]') ? [root] : []), ...root.querySelectorAll('[data-translation-active]')];
    for (const el of marked) {
      el.classList.remove('translation-underline', 'translation-underline--hover');
      handles.get(el)?.abort();
      handles.delete(el);
      for (const name of MARKS) el.removeAttribute(name);
    }
    if (!doc.querySelector('[data-translation-active]')) destroyPopover();
  }

  function cancelHide() {
    if (hideTimer !== null) win.clearTimeout(hideTimer);
    hideTimer = null;
  }

  function scheduleHide() {
    cancelHide();
    hideTimer = win.setTimeout(() => {
      hideTimer = null;
      hideSuggestPopover();
    }, HIDE_DELAY_MS);
  }

  function makePopover() {
    if (popover) return popover;
    popover = doc.createElement('div');
    popover.className = 'translation-popover';
    popover.innerHTML = TRANSLATE_ICON;
    const text = doc.createElement('span');
    text.className = 'translation-popover-label';
    text.textContent = label;
    popover.appendChild(text);
    popoverAbort = new AbortController();
    const { signal } = popoverAbort;
    popover.addEventListener('mouseenter', cancelHide, { signal });
    popover.addEventListener('mouseleave', scheduleHide, { signal });
    popover.addEventListener('click', (event) => {
      event.stopPropagation();
      event.preventDefault();
      if (target) {
        const key = target.getAttribute('data-translation-key') ?? '';
        const attrType = target.getAttribute('data-translation-attr') ?? 'text';
        const Custom = win.CustomEvent ?? CustomEvent;
        if (key) doc.body.dispatchEvent(new Custom('translation:suggest', { bubbles: false, detail: { key, attrType } }));
      }
      hideSuggestPopover();
    }, { signal });
    doc.body.appendChild(popover);
    return popover;
  }

  function destroyPopover() {
    cancelHide();
    popoverAbort?.abort();
    popoverAbort = null;
    popover?.remove();
    popover = null;
    target = null;
  }

  function setPopoverLabel(text) {
    label = String(text ?? '');
    const span = popover?.querySelector('.translation-popover-label');
    if (span) span.textContent = label;
  }

  function zoomFactor() {
    const zoom = Number.parseFloat(doc.documentElement?.style?.zoom);
    return Number.isFinite(zoom) && zoom > 0 ? zoom : 1;
  }

  // The last line box of the element's text, so the popover sits at the end of what is read.
  function anchorOf(el) {
    try {
      if (el.firstChild) {
        const range = doc.createRange();
        range.selectNodeContents(el);
        const rects = range.getClientRects();
        if (rects.length > 0) return rects[rects.length - 1];
      }
    } catch {
      // the element's own box below
    }
    return el.getBoundingClientRect();
  }

  function showSuggestPopover(el) {
    cancelHide();
    if (target && target !== el) target.classList.remove('translation-underline--hover');
    target = el;
    const pop = makePopover();
    const zoom = zoomFactor();
    const box = anchorOf(el);
    const top = box.top / zoom;
    const left = box.left / zoom;
    const right = box.right / zoom;
    const height = box.height / zoom;
    const width = (win.innerWidth ?? 0) / zoom;
    pop.style.left = '-9999px';
    pop.style.top = '-9999px';
    pop.classList.add('visible');
    const own = pop.getBoundingClientRect().width / zoom;
    let x = right + GAP;
    if (x + own > width - EDGE) {
      const onLeft = left - GAP - own;
      if (onLeft >= EDGE) x = onLeft;
    }
    pop.style.left = `${x}px`;
    pop.style.top = `${top + height / 2}px`;
    el.classList.add('translation-underline--hover');
  }

  function hideSuggestPopover() {
    popover?.classList.remove('visible');
    target?.classList.remove('translation-underline--hover');
    target = null;
  }

  // t: the translation function of the page.
  function enableTranslationMode(t) {
    active = true;
    setPopoverLabel(t('translationMode.popoverLabel'));
    doc.getElementById('translation-bar')?.classList.remove('hidden');
    markTranslatableElements(doc.body);
    log.info?.('[TranslationMode] On');
  }

  function disableTranslationMode() {
    active = false;
    doc.getElementById('translation-bar')?.classList.add('hidden');
    unmarkTranslatableElements(doc.body);
    destroyPopover();
    log.info?.('[TranslationMode] Off');
  }

  return {
    enableTranslationMode,
    disableTranslationMode,
    markTranslatableElements,
    unmarkTranslatableElements,
    setPopoverLabel,
    showSuggestPopover,
    hideSuggestPopover,
    scheduleHide,
    isActive: () => active,
    popover: () => popover,
  };
}
