// Checks and texts of the settings view that need no page: byte sizes, device addresses,
// notification thresholds, scale cards and the storage overview line.

import { byteText, numberText } from '../core/number-text.js';

// A stored size as the page writes it; a missing size reads "0 B".
export function formatBytes(n, t, locale) {
  const value = Number(n);
  return byteText(Number.isFinite(value) && value > 0 ? value : 0, t, { locale });
}

const ADDRESS = /^[A-Za-z0-9._-]+:(\d{1,5})$/;

// Empty passes (the device's standard address); otherwise host or IPv4, ":" and a port 1..65535.
export function isValidDeviceAddress(text) {
  const value = String(text ?? '').trim();
  if (value === '') return true;
  const match = ADDRESS.exec(value);
  if (!match) return false;
  const port = Number(match[1]);
  return port >= 1 && port <= 65535;
}

// The notification thresholds: their defaults and the field ranges. A field's value is taken as
// a decimal integer; empty, zero or unreadable gives the default, anything outside the range is
// clamped to it, so a negative threshold can never be stored or sent.
export const THRESHOLDS = Object.freeze({
  latencyMs: { fallback: 150, min: 1, max: 10000 },
  obstructionPercent: { fallback: 10, min: 1, max: 100 },
  downloadMbps: { fallback: 10, min: 1, max: 10000 },
});

export function parseThreshold(name, text) {
  const { fallback, min, max } = THRESHOLDS[name];
  const trimmed = String(text ?? '').trim();
  if (!/^[+-]?\d+$/.test(trimmed)) return fallback;
  const value = Number.parseInt(trimmed, 10);
  if (value === 0) return fallback;
  return Math.min(max, Math.max(min, value));
}

export const SCALE_CARDS = Object.freeze([
  { value: 80, nameKey: 'settings.display.scale.extraSmall' },
  { value: 90, nameKey: 'settings.display.scale.small' },
  { value: 100, nameKey: 'settings.display.scale.normal' },
  { value: 110, nameKey: 'settings.display.scale.large' },
  { value: 120, nameKey: 'settings.display.scale.extraLarge' },
  { value: 150, nameKey: 'settings.display.scale.maximum' },
]);

// The card marked for a scale: the largest value not above it (80 below 80).
export function activeScaleCard(scale) {
  const value = Number(scale);
  let chosen = SCALE_CARDS[0].value;
  for (const card of SCALE_CARDS) if (Number.isFinite(value) && card.value <= value) chosen = card.value;
  return chosen;
}

// "12,345 samples · 3 days" in the words of `t` (the days only when both ends are known; at least 1).
export function telemetryOverview(stats, locale, t) {
  const count = Number(stats?.vozedudozCount ?? 0);
  const parts = [t('settings.dataStorage.overview.samples', { count, value: numberText(count, 0, { locale }) })];
  const oldest = stats?.oldestTimestamp;
  const newest = stats?.newestTimestamp;
  if (Number.isFinite(oldest) && Number.isFinite(newest)) {
    const days = Math.max(1, Math.round((newest - oldest) / 86_400_000));
    parts.push(t('settings.dataStorage.overview.days', { count: days }));
  }
  return parts.join(' \u00b7 ');
}

export function cleanupText(result, locale, t) {
  const count = Number(result?.deletedRows ?? 0);
  const rows = t('figures.storage.rowsDeleted', { count, value: numberText(count, 0, { locale }) });
  const freed = Number(result?.beforeBytes ?? 0) - Number(result?.afterBytes ?? 0);
  return freed > 0 ? `${rows} \u00b7 ${t('figures.storage.freed', { size: formatBytes(freed, t, locale) })}` : rows;
}

export function optimiseText(result, locale, t) {
  const before = Number(result?.beforeBytes ?? 0);
  const after = Number(result?.afterBytes ?? 0);
  if (before - after <= 0) return t('figures.storage.alreadyOptimised');
  const size = (n) => formatBytes(n, t, locale);
  return t('figures.storage.reclaimed', { size: size(before - after), before: size(before), after: size(after) });
}
