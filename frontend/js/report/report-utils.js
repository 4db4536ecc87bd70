// Helpers of the PDF report shared with the rest of the page: number and time texts, marker
// captions, the great-circle track length, the reverse geocoding of a position and the region
// of a ping target.

import { dateText, hourMinute, timeOfDay, timeUnit } from '../core/time-text.js';
import { pick, pickObject } from '../live/values.js';
import { numberText } from '../core/number-text.js';

export const DASH = '—';

// A finite number from a number or numeric text, else null.
export function toNumber(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

// A value with a fixed number of decimals in the report's language, or "—" when missing or not finite.
export function fixed(value, decimals) {
  const n = toNumber(value);
  return n === null ? DASH : numberText(n, decimals);
}

export const pad2 = (n) => String(n).padStart(2, '0');

// 'HH:MM:SS' from milliseconds (whole seconds, rounded down; hours may exceed 99).
export function clockDuration(ms) {
  const total = Math.max(0, Math.floor((Number(ms) || 0) / 1000));
  return `${pad2(Math.floor(total / 3600))}:${pad2(Math.floor((total % 3600) / 60))}:${pad2(total % 60)}`;
}

// '1h 0m 5s', '3m 20s', '45s' in English: each unit from the interface language's table.
export function compactDuration(ms, t) {
  const s = Math.max(0, Math.round((Number(ms) || 0) / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const parts = [];
  if (h > 0) parts.push(timeUnit(t, 'h', h));
  if (m > 0 || h > 0) parts.push(timeUnit(t, 'm', m));
  parts.push(timeUnit(t, 's', s % 60));
  return parts.join(' ');
}

// A number of hours, minutes or seconds as the report's own texts write it ('2 h', '5 m').
export const reportTimeUnit = (t, unit, n) => t(`reports.pdf.time.${unit}`, { n });

// '2 h 5 m' or '45 m' in English from seconds.
export function hoursMinutes(seconds, t) {
  const minutes = Math.max(0, Math.round((Number(seconds) || 0) / 60));
  const h = Math.floor(minutes / 60);
  const m = reportTimeUnit(t, 'm', minutes % 60);
  return h > 0 ? `${reportTimeUnit(t, 'h', h)} ${m}` : m;
}

const localeOr = (locale) => locale || undefined;

// The page's shared time texts, so the report writes times as the views do.
export { timeOfDay, hourMinute };

function zoneName(ms, locale) {
  try {
    const part = new Intl.DateTimeFormat(localeOr(locale), { timeZoneName: 'short' }).formatToParts(new Date(ms))
      .find((p) => p.type === 'timeZoneName');
    return part?.value ?? '';
  } catch {
    return '';
  }
}

const sameLocalDay = (a, b) => {
  const x = new Date(a);
  const y = new Date(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
};

export function dateRange(first, last, locale) {
  if (sameLocalDay(first, last)) {
    return `${dateText(first, locale)}, ${hourMinute(first, locale)} – ${hourMinute(last, locale)} ${zoneName(first, locale)}`.trim();
  }
  return `${dateText(first, locale)} – ${dateText(last, locale)}`;
}

export function generatedDate(ms, locale) {
  return `${dateText(ms, locale)} ${hourMinute(ms, locale)} ${zoneName(ms, locale)}`.trim();
}

// "PTP-YYYYMMDD-HHMMSS" from local time.
export function reportReference(ms) {
  const d = new Date(ms);
  return `PTP-${d.getFullYear()}${pad2(d.getMonth() + 1)}${pad2(d.getDate())}-${pad2(d.getHours())}${pad2(d.getMinutes())}${pad2(d.getSeconds())}`;
}

// The dish's and the router's uptime in seconds from the live record (null when not reported),
// kept beside their texts so that a report writes them in its own language.
export function uptimeSeconds(record) {
  const positive = (v) => (typeof v === 'number' && v > 0 ? v : null);
  const routerState = pickObject(pickObject(record?.rawRouterData, 'wifiGetStatus'), 'deviceState');
  return { dish: positive(record?.device?.uptimeSeconds), router: positive(Number(pick(routerState, 'uptimeS'))) };
}

export function titleCase(text) {
  return String(text ?? '').toLowerCase().replace(/(^|\s)(\S)/g, (_, space, ch) => space + ch.toUpperCase());
}

// Grouped digits in the interface's locale.
export function grouped(n, locale) {
  try {
    return numberText(Number(n || 0), 0, { locale: localeOr(locale) });
  } catch {
    return String(n || 0);
  }
}

const MARKER_CAPTIONS = {
  'session-start': 'sessionStart', outage: 'outage', 'speed-test': 'speedTest', tunnel: 'tunnel',
  obstruction: 'obstruction', weather: 'weatherEvent', note: 'note',
};

// The caption of a marker type: a known type's translation, else the type made readable.
export function markerCaption(type, t) {
  const key = MARKER_CAPTIONS[type];
  if (key) return t(`reports.markerTypes.${key}`);
  const text = String(type || 'other').replace(/-/g, ' ');
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// A sample has a fix when both coordinates are present and non-zero.
export function hasFix(sample) {
  const lat = toNumber(sample?.gps?.lat);
  const lon = toNumber(sample?.gps?.lon);
  return lat !== null && lon !== null && lat !== 0 && lon !== 0;
}

export function haversineKm(a, b) {
  const rad = (d) => (d * Math.PI) / 180;
  const dLat = rad(b.lat - a.lat);
  const dLon = rad(b.lon - a.lon);
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(rad(a.lat)) * Math.cos(rad(b.lat)) * Math.sin(dLon / 2) ** 2;
  return 2 * 6371 * Math.asin(Math.min(1, Math.sqrt(h)));
}

export function gpsPoints(samples) {
  return samples.filter(hasFix).map((s) => ({ lat: Number(s.gps.lat), lon: Number(s.gps.lon), alt: toNumber(s.gps.alt), sample: s }));
}

export function trackLengthKm(points) {
  let km = 0;
  for (let i = 1; i < points.length; i++) km += haversineKm(points[i - 1], points[i]);
  return km;
}

// The place of a position from the reverse geocoder at `baseUrl`, or null.
export async function reverseGeocode(lat, lon, { baseUrl, fetchFn = globalThis.fetch, timeoutMs = 5000 } = {}) {
  if (!baseUrl || typeof fetchFn !== 'function') return null;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const query = new URLSearchParams({ format: 'json', lat: String(lat), lon: String(lon), zoom: '10' });
    const response = await fetchFn(`${baseUrl}/reverse?${query}`, { headers: { 'User-Agent': 'PaloxPro/1.0' }, signal: controller.signal });
    if (!response.ok) return null;
    const address = (await response.json())?.address ?? {};
    const place = address.city || address.town || address.village;
    const parts = [place, address.state, address.country].filter((p) => typeof p === 'string' && p !== '');
    return parts.length ? parts.join(', ') : null;
  } catch (error) {
    console.warn('[ReportUtils] Reverse geocoding failed:', error);
    return null;
  } finally {
    clearTimeout(timer);
  }
}

const REGION_WORDS = [
  ['usEast', ['virginia', 'ohio', 'new york', 'atlanta', 'miami', 'washington', 'boston', 'chicago', 'montreal']],
  ['usWest', ['oregon', 'california', 'los angeles', 'san francisco', 'seattle', 'phoenix', 'denver']],
  ['europe', ['london', 'ireland', 'frankfurt', 'paris', 'stockholm', 'milan', 'amsterdam', 'luxembourg', 'brussels', 'zurich',
    'warsaw', 'madrid', 'helsinki', 'bucharest', 'vienna', 'europe']],
  ['asiaPacific', ['tokyo', 'osaka', 'seoul', 'singapore', 'mumbai', 'sydney', 'melbourne', 'hong kong', 'taipei', 'jakarta',
    'japan', 'korea', 'india', 'australia', 'beijing', 'ningxia']],
];

// The region key of a ping target: a cloud region code in its address decides, else words.
export function classifyRegion(target) {
  const code = String(target?.address ?? '').match(/\.([a-z]{2}-[a-z]+)-\d+\./);
  if (code) {
    const c = code[1];
    if (c.startsWith('us-east')) return 'usEast';
    if (c.startsWith('us-west')) return 'usWest';
    if (c.startsWith('eu-')) return 'europe';
    if (c.startsWith('ap-') || c.startsWith('cn-')) return 'asiaPacific';
    return 'other';
  }
  const text = `${target?.location ?? ''} ${target?.service ?? ''}`.toLowerCase();
  for (const [region, words] of REGION_WORDS) if (words.some((w) => text.includes(w))) return region;
  return 'other';
}
