// The banner that tells the user the recording is not being saved (the database locked by
// another program, the disk full), with the samples waiting, and then that it is saved again.

import { createFloatingBanner } from './floating-banner.js';

const RESUMED_HIDE_MS = 10_000;
const BLOCKED_KEYS = { locked: 'live.storeBlockedLocked', full: 'live.storeBlockedFull' };

const countOf = (value) => (Number.isInteger(value) && value >= 0 ? value : 0);

export function createStoreBanner({ t, timers = globalThis } = {}) {
  const banner = createFloatingBanner({ doneClass: 'resumed', doneHideMs: RESUMED_HIDE_MS, timers });
  return {
    attach: banner.attach,
    // { reason: 'locked' | 'full' | 'failed', waiting }
    showBlocked({ reason, waiting } = {}) {
      banner.show(t(BLOCKED_KEYS[reason] ?? 'live.storeBlocked', { count: countOf(waiting) }), false);
    },
    // { written }; only over the blocked form: a resume the user was not told about says nothing.
    showResumed({ written } = {}) {
      if (banner.isAlarm()) banner.show(t('live.storeResumed', { count: countOf(written) }), true);
    },
    hide: banner.hide,
    isVisible: banner.isVisible,
  };
}
