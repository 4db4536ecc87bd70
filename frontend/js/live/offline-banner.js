// The offline / reconnected banner that floats over every view.

import { createFloatingBanner } from './floating-banner.js';

const RECONNECTED_HIDE_MS = 10_000;

export function createOfflineBanner({ t, timers = globalThis } = {}) {
  const banner = createFloatingBanner({ doneClass: 'reconnected', doneHideMs: RECONNECTED_HIDE_MS, timers });
  const show = (reconnected) => banner.show(t(reconnected ? 'connection.restored' : 'connection.lost'), reconnected);
  return {
    attach: banner.attach,
    showLost: () => show(false),
    showRestored: () => show(true),
    hide: banner.hide,
    isVisible: banner.isVisible,
  };
}
