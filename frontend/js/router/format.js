// Number and time formats of the router view's cards.

import { readNumber } from '../live/values.js';
import { daysHoursMinutes, timeUnit } from '../core/time-text.js';
import { byteText, numberText } from '../core/number-text.js';

export const DASH = '\u2014';

const numeric = (value) => {
  if (value === null || value === undefined || value === '') return null;
  const n = readNumber(value, NaN);
  return Number.isFinite(n) ? n : null;
};

export function formatDuration(seconds, t) {
  const s = numeric(seconds);
  if (s === null || s <= 0) return DASH;
  return daysHoursMinutes(s, t);
}

export function formatTimeSince(seconds, t) {
  const s = numeric(seconds);
  if (s === 0) return t('router.justNow');
  return formatDuration(s, t);
}

export function formatBytes(value, t) {
  const n = numeric(value);
  return n === null ? DASH : byteText(n, t);
}

// "2.5 Gbps", "100 Mbps": the units as the interface language writes them.
export function formatLinkSpeed(mbps, t) {
  const n = numeric(mbps);
  if (n === null || n === 0) return DASH;
  if (n >= 1000) {
    const g = n / 1000;
    return `${numberText(g, Number.isInteger(g) ? 0 : 1)} ${t('utils.units.gbps')}`;
  }
  return `${numberText(n, Number.isInteger(n) ? 0 : 1)} ${t('utils.units.mbps')}`;
}

export function formatLeaseTime(seconds, t) {
  const s = numeric(seconds);
  if (s === null) return DASH;
  if (s <= 0) return t('router.dhcp.expired');
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  return hours > 0 ? `${timeUnit(t, 'h', hours)} ${timeUnit(t, 'm', minutes)}` : timeUnit(t, 'm', minutes);
}

// "2026-06-10 12:00:00.5 +0000" (UTC) as whole seconds from now; null when it does not parse.
export function secondsUntil(text, now) {
  if (typeof text !== 'string') return null;
  const m = text.match(/^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})(\.\d+)? \+0000$/);
  if (!m) return null;
  const at = Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]);
  return Math.floor((at - now) / 1000);
}

export { numeric };
