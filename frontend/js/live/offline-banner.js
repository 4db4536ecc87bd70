// The offline / reconnected banner that floats over every view.

const RECONNECTED_HIDE_MS = 10_000;

export function createOfflineBanner({ t, timers = globalThis } = {}) {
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

  function show(reconnected) {
    const { banner, text } = refs;
    if (!banner) return;
    cancelHide();
    banner.classList.toggle('reconnected', reconnected);
    banner.classList.remove('hidden');
    banner.removeAttribute('hidden');
    if (text) text.textContent = t(reconnected ? 'connection.restored' : 'connection.lost');
    if (reconnected) hideTimer = timers.setTimeout(hide, RECONNECTED_HIDE_MS);
  }

  return {
    attach(elements = {}) {
      refs = elements;
      refs.dismiss?.addEventListener('click', hide);
    },
    showLost: () => show(false),
    showRestored: () => show(true),
    hide,
    isVisible: () => Boolean(refs.banner && !refs.banner.classList.contains('hidden')),
  };
}
