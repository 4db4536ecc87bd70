// A banner that floats over every view: shown with a text in its alarm or its all-clear form
// (the class `doneClass`); the all-clear form goes by itself after `doneHideMs`; its dismiss
// button hides it.

export function createFloatingBanner({ doneClass, doneHideMs, timers = globalThis }) {
  let refs = {};
  let hideTimer = null;

  function cancelHide() {
    if (hideTimer !== null) timers.clearTimeout(hideTimer);
    hideTimer = null;
  }

  function hide() {
    cancelHide();
    refs.banner?.classList.add('hidden');
    refs.banner?.setAttribute('hidden', '');
  }

  function show(text, done) {
    const { banner } = refs;
    if (!banner) return;
    cancelHide();
    banner.classList.toggle(doneClass, done);
    banner.classList.remove('hidden');
    banner.removeAttribute('hidden');
    if (refs.text) refs.text.textContent = text;
    if (done) hideTimer = timers.setTimeout(hide, doneHideMs);
  }

  return {
    attach(elements = {}) {
      refs = elements;
      refs.dismiss?.addEventListener('click', hide);
    },
    show,
    hide,
    isVisible: () => Boolean(refs.banner && !refs.banner.classList.contains('hidden')),
    // Shown in its alarm form.
    isAlarm: () => Boolean(refs.banner && !refs.banner.classList.contains('hidden') && !refs.banner.classList.contains(doneClass)),
  };
}
