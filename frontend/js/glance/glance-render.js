// What the glance card shows, worked out from its state; no document, no bridge. The page
// (glance.js) writes the results into its elements.

// Only the section that holds `glance`: the card's small page need not load the whole table.
import enGlance from '../i18n/tables/en/log-glance.js';
import { leafText } from '../i18n/translate.js';
import { numberText, percentText } from '../core/number-text.js';

export const WINDOW_MS = 300000;
export const MAX_POINTS = 300;
export const DROP_CEILING = 2;
export const COPIED_MS = 1200;

// The text the main window sent in the user's language, else the English table's, else the key.
// A unit ("units.mbps") is the views' own, from the table's utils section.
export function text(strings, key) {
  if (strings && typeof strings[key] === 'string') return strings[key];
  return leafText(enGlance, key.startsWith('units.') ? `utils.${key}` : `glance.${key}`) ?? key;
}

const finite = (v) => typeof v === 'number' && Number.isFinite(v);

// The main window sends the interface language's locale with the texts; English before it has.
const figureLocale = (strings) => (typeof strings?.locale === 'string' && strings.locale !== '' ? strings.locale : 'en-GB');

export function stateWord({ collecting, online, dishState }) {
  if (!collecting) return 'waiting';
  if (!online) return 'offline';
  switch (dishState) {
    case 'OBSTRUCTED': return 'obstructed';
    case 'REBOOTING': return 'rebooting';
    case 'DISABLED': return 'disabled';
    default: return 'online';
  }
}

export function latencyClass(latency, good, poor) {
  if (!finite(latency) || latency <= 0) return 'none';
  if (latency <= good) return 'good';
  if (latency < poor) return 'warn';
  return 'poor';
}

function newestOnline(points) {
  for (let i = points.length - 1; i >= 0; i--) if (points[i] && points[i].online) return points[i];
  return null;
}

// The figures' texts and the latency dot's class.
export function figures({ points, online, latencyGood, latencyPoor, strings }) {
  const ref = online ? newestOnline(points) : null;
  const locale = figureLocale(strings);
  const fixed = (v, digits) => (ref && finite(v) ? numberText(v, digits, { locale }) : '--');
  const lastOnline = newestOnline(points);
  let obstruction = '--';
  if (lastOnline) obstruction = percentText(finite(lastOnline.obstruction) ? lastOnline.obstruction : 0, 1, { locale });
  const latency = ref ? ref.latency : null;
  return {
    dl: fixed(ref?.download, 1),
    ul: fixed(ref?.upload, 1),
    lat: ref && finite(latency) && latency > 0 ? numberText(latency, 0, { locale }) : '--',
    drop: fixed(ref?.dropRate, 2),
    power: ref && finite(ref.power) ? `${numberText(ref.power, 0, { locale })} ${text(strings, 'units.w')}` : '--',
    obstruction,
    dot: `dot ${latencyClass(ref ? latency : null, latencyGood, latencyPoor)}`,
  };
}

export function ageText(points, now, strings) {
  if (!points.length) return '';
  const newest = points[points.length - 1];
  const seconds = Math.max(0, Math.round((now - newest.t) / 1000));
  if (seconds < 2) return text(strings, 'justNow');
  return text(strings, 'secondsAgo').replace('{{n}}', String(seconds));
}

export function addPoint(points, point) {
  const next = points.concat([point]);
  return next.length > MAX_POINTS ? next.slice(next.length - MAX_POINTS) : next;
}

const round2 = (v) => Math.round(v * 100) / 100;

// The drawing of one chart: guide lines, line runs (with their areas), the newest dot and the
// peak label, in the drawing's own units.
export function chartModel({ points, now, online, field, width, height, ceiling = null, marks = [], lineOnly = false, peakLabel }) {
  const start = now - WINDOW_MS;
  const inWindow = points.filter((p) => p && p.t >= start);
  let peak = 0;
  for (const p of inWindow) if (p.online && finite(p[field]) && p[field] > peak) peak = p[field];
  const top = ceiling !== null ? Math.max(ceiling, peak * 1.05) : peak > 0 ? peak * 1.1 : 1;
  const yOf = (v) => round2(height - (v / top) * (height - 4) - 2);
  const xOf = (t) => round2(((t - start) / WINDOW_MS) * width);

  const guides = marks.length
    ? marks.filter((m) => m.value < top).map((m) => ({ y: yOf(m.value), color: m.color, dashed: true }))
    : [{ y: round2(height / 3), dashed: false }, { y: round2((2 * height) / 3), dashed: false }];

  const runs = [];
  let run = [];
  for (const p of inWindow) {
    if (!p.online || !finite(p[field])) {
      if (run.length) runs.push(run);
      run = [];
      continue;
    }
    run.push([xOf(p.t), yOf(p[field])]);
  }
  if (run.length) runs.push(run);

  const newest = inWindow[inWindow.length - 1];
  const dot = online && newest && newest.online && finite(newest[field]) ? { x: xOf(newest.t), y: yOf(newest[field]) } : null;
  return { top, peak, guides, runs, area: !lineOnly, dot, label: peak > 0 ? peakLabel(peak) : null };
}

// The four charts: element id, field, colour role and scale rules; the peak labels in the
// units of the strings sent.
export function chartSpecs(latencyGood, latencyPoor, strings) {
  const locale = figureLocale(strings);
  const throughputLabel = (v) => `${numberText(v, v >= 10 ? 0 : 1, { locale })} ${text(strings, 'units.mbps')}`;
  return [
    { id: 'chart-download', field: 'download', color: 'download', peakLabel: throughputLabel },
    { id: 'chart-upload', field: 'upload', color: 'upload', peakLabel: throughputLabel },
    {
      id: 'chart-latency', field: 'latency', color: 'latency', ceiling: latencyPoor, lineOnly: true,
      marks: [{ value: latencyGood, color: 'warning' }, { value: latencyPoor, color: 'error' }],
      peakLabel: (v) => `${numberText(v, 0, { locale })} ${text(strings, 'units.ms')}`,
    },
    { id: 'chart-droprate', field: 'dropRate', color: 'droprate', ceiling: DROP_CEILING, peakLabel: (v) => percentText(v, 2, { locale }) },
  ];
}
