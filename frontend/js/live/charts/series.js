// The chart series and ranges of the live view, and the pure steps of filling them:
// gaps, the dish-history ring, the merge of store and dish points, captions, buckets.

import { timeUnit } from '../../core/time-text.js';
import { numberText, percentText } from '../../core/number-text.js';

export const SERIES = [
  { key: 'download', id: 'chart-download', captionKey: 'chart.download', colourVar: '--color-chart-download', suggestedMax: 300, unit: 'Mbps', unitKey: 'utils.units.mbps', decimals: 1, value: (r) => r.download },
  { key: 'upload', id: 'chart-upload', captionKey: 'chart.upload', colourVar: '--color-chart-upload', suggestedMax: 40, unit: 'Mbps', unitKey: 'utils.units.mbps', decimals: 1, value: (r) => r.upload },
  { key: 'latency', id: 'chart-latency', captionKey: 'chart.latency', colourVar: '--color-chart-latency', suggestedMax: 100, unit: 'ms', unitKey: 'utils.units.ms', decimals: 0, value: (r) => r.latency },
  { key: 'droprate', id: 'chart-droprate', captionKey: 'chart.dropRate', colourVar: '--color-chart-droprate', suggestedMax: 2, unit: '%', decimals: 2, value: (r) => r.dropRate },
  { key: 'power', id: 'chart-power', captionKey: 'chart.power', colourVar: '--color-chart-power', suggestedMax: 150, unit: 'W', unitKey: 'utils.units.w', decimals: 0, value: (r) => r.power ?? 0 },
];

// Chart point members (store rows) per series key.
export const ROW_MEMBER = { download: 'download', upload: 'upload', latency: 'latency', droprate: 'dropRate', power: 'power' };

export const RANGES = {
  2: { mode: 'stream' },
  5: { mode: 'stream' },
  15: { mode: 'stream' },
  60: { mode: 'snapshot', bucketMs: 4800, refreshMs: 15000 },
  360: { mode: 'snapshot', bucketMs: 28800, refreshMs: 30000 },
  1440: { mode: 'snapshot', bucketMs: 115200, refreshMs: 120000 },
  archive: { mode: 'archive' },
};

export const HISTORY_POINTS = 900;
export const BACKFILL_WINDOW_MS = 900_000;
export const DISH_GAP_MS = 5000;
// The widest range a main-thread chart read may cover; longer ranges go to the archive command.
export const MAX_MAIN_THREAD_SPAN_MS = 24 * 3600_000;

export const modeOf = (range) => RANGES[range]?.mode ?? 'stream';
export const streamDelay = (pollMs) => pollMs + 500;
export const pointCount = (minutes, delayMs) => minutes * 60 + Math.ceil(delayMs / 1000) + 1;

// A null point 1 ms after the earlier of two neighbours more than `threshold` apart.
export function insertGaps(points, threshold) {
  const out = [];
  for (let i = 0; i < points.length; i += 1) {
    if (i > 0 && points[i].x - points[i - 1].x > threshold) out.push({ x: points[i - 1].x + 1, y: null });
    out.push(points[i]);
  }
  return out;
}

function lenientNumber(value, fallback = 0) {
  if (typeof value === 'string' && value.trim() !== '') value = Number(value);
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function member(object, camel, snake) {
  if (!object || typeof object !== 'object') return undefined;
  return object[camel] !== undefined ? object[camel] : object[snake];
}

// A ring buffer rotated so that it runs oldest to newest.
export function rotateRing(array, current) {
  const n = array.length;
  if (n === 0) return [];
  const shift = ((Math.floor(lenientNumber(current)) % n) + n) % n;
  return array.slice(shift).concat(array.slice(0, shift));
}

const HISTORY_ARRAYS = [
  ['download', 'downlinkThroughputBps', 'downlink_throughput_bps', (v) => v / 1e6],
  ['upload', 'uplinkThroughputBps', 'uplink_throughput_bps', (v) => v / 1e6],
  ['latency', 'popPingLatencyMs', 'pop_ping_latency_ms', (v) => v],
  ['droprate', 'popPingDropRate', 'pop_ping_drop_rate', (v) => v * 100],
  ['power', 'powerIn', 'power_in', (v) => v],
];

// The dish's one-second history ring as points per series. Each array is rotated and timed by
// its own length (its newest sample at `now`); an array that is missing or holds anything but
// numbers is left out, the others still count.
export function dishHistoryPoints(answer, now) {
  const history = member(answer, 'dishGetHistory', 'dish_get_history') ?? {};
  const current = history.current ?? 0;
  const series = {};
  let power = 0;
  for (const [key, camel, snake, scale] of HISTORY_ARRAYS) {
    const raw = member(history, camel, snake);
    if (!Array.isArray(raw) || raw.length === 0) {
      series[key] = [];
      continue;
    }
    const values = rotateRing(raw, current).map((v) => (typeof v === 'string' && v.trim() !== '' ? Number(v) : v));
    if (!values.every((v) => typeof v === 'number' && Number.isFinite(v))) {
      series[key] = [];
      continue;
    }
    const n = values.length;
    series[key] = values.map((v, i) => ({ x: now - (n - i - 1) * 1000, y: scale(v) }));
    if (key === 'power') power = values[n - 1];
  }
  return {
    series,
    power,
    eventLog: member(history, 'eventLog', 'event_log') ?? null,
    outages: Array.isArray(history.outages) ? history.outages : [],
  };
}

// Store points whose whole second also holds a dish point give way to it.
export function mergeBackfill(storePoints, dishPoints) {
  const dishSeconds = new Set(dishPoints.map((p) => Math.round(p.x / 1000)));
  const merged = storePoints.filter((p) => !dishSeconds.has(Math.round(p.x / 1000))).concat(dishPoints);
  merged.sort((a, b) => a.x - b.x);
  return insertGaps(merged, DISH_GAP_MS).slice(-HISTORY_POINTS);
}

// Store rows into points per series; `keepNull` keeps null values as line breaks.
export function rowsToSeries(rows, { keepNull = false } = {}) {
  const out = { latencyMin: [], latencyMax: [] };
  for (const s of SERIES) out[s.key] = [];
  for (const row of Array.isArray(rows) ? rows : []) {
    const x = Number(row.timestamp);
    if (!Number.isFinite(x)) continue;
    for (const s of SERIES) {
      const value = row[ROW_MEMBER[s.key]];
      const y = typeof value === 'number' && Number.isFinite(value) ? value : null;
      if (y !== null || keepNull) out[s.key].push({ x, y });
    }
    if (typeof row.latencyMin === 'number' && typeof row.latencyMax === 'number') {
      out.latencyMin.push({ x, y: row.latencyMin });
      out.latencyMax.push({ x, y: row.latencyMax });
    }
  }
  return out;
}

// Axis captions under the live charts: the range's span and its quarters, back from now.
const CAPTION_SPANS_S = { 2: 120, 5: 300, 15: 900, 60: 3_600, 360: 21_600, 1440: 86_400 };
const ARCHIVE_DAYS = 60;

// "-11m15s", "-4h30m", "-60d": the units of the interface language's table, run together as in
// English when the units are written close up, else a space apart ("-11 хв 15 с").
function agoText(seconds, t, units) {
  const sizes = { d: 86_400, h: 3_600, m: 60, s: 1 };
  let left = seconds;
  const parts = [];
  for (const unit of units) {
    const n = Math.floor(left / sizes[unit]);
    left -= n * sizes[unit];
    if (n > 0) parts.push(timeUnit(t, unit, n));
  }
  return `-${parts.join(parts.some((part) => /\s/.test(part)) ? ' ' : '')}`;
}

export function axisCaptions(range, t) {
  const quarters = [4, 3, 2, 1];
  const texts = range === 'archive'
    ? quarters.map((q) => agoText((ARCHIVE_DAYS * 86_400 * q) / 4, t, ['d']))
    : quarters.map((q) => agoText(((CAPTION_SPANS_S[range] ?? CAPTION_SPANS_S[15]) * q) / 4, t, ['h', 'm', 's']));
  return [...texts, t('chart.now')];
}

// A series' unit in the interface language where the table has it (unitKey), else its own.
export const unitText = (series, t) => (series.unitKey && t ? t(series.unitKey) : series.unit);

// The series as a view shows it: its caption and unit in the interface language.
export const shownSeries = (series, t) => ({ ...series, caption: t(series.captionKey), unit: unitText(series, t) });

// The text beside a chart's caption: drop rate's "%" follows the number directly.
export function valueLabel(series, value, t) {
  const number = lenientNumber(value);
  return series.unit === '%' ? percentText(number, series.decimals) : `${numberText(number, series.decimals)} ${unitText(series, t)}`;
}

export const valueText = (series, value, t) =>
  (typeof value === 'number' && Number.isFinite(value) ? `${numberText(value, series.decimals)} ${unitText(series, t)}` : '\u2014');

// Archive bucket width for a span.
export function bucketFor(from, to) {
  const minutes = (to - from) / 60_000;
  if (minutes <= 15) return 0;
  if (minutes <= 60) return 10_000;
  if (minutes <= 360) return 30_000;
  if (minutes <= 1440) return 120_000;
  if (minutes <= 10_080) return 720_000;
  if (minutes <= 20_160) return 1_440_000;
  if (minutes <= 43_200) return 2_880_000;
  return 5_760_000;
}

export const gapThreshold = (bucket) => (bucket === 0 ? DISH_GAP_MS : 2 * bucket);

// The bucket a refined overview asks for again, or null when the first answer stands.
export function refinedBucket(from, to, first, downloadPoints) {
  const values = downloadPoints.filter((p) => p.y !== null);
  if (values.length === 0) return null;
  const lo = values[0].x;
  const hi = values[values.length - 1].x;
  const refined = bucketFor(Math.max(lo - 2 * first, from), Math.min(hi + 2 * first, to));
  return refined < first ? refined : null;
}

export const RETENTION_MS = 60 * 24 * 3600_000;
