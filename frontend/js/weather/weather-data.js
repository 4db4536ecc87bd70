// The weather module's figures: unit conversions, condition icons and texts, the risk
// assessment, the 24-hour history and the card's texts. Pure functions, shared by the card,
// the settings section and the weather modal.

import { distanceText } from '../core/distance-text.js';
import { hourMinute } from '../core/time-text.js';
import { numberText, percentText } from '../core/number-text.js';

export const FETCH_EVERY_MS = 900_000;
export const HISTORY_KEY = 'palox-weather-history';
export const HISTORY_MAX = 96;
export const HISTORY_SPAN_MS = 86_400_000;
export const HISTORY_GAP_MS = 600_000;
export const SECRET_KEY = 'openweather-api-key';
export const NONE = '\u2014';

// Strictly greater than; the bar scale is the value that fills the whole bar.
export const THRESHOLDS = {
  rain: { warning: 1, danger: 4, scale: 8 },
  snow: { warning: 0.5, danger: 2, scale: 4 },
  wind: { warning: 10, danger: 15, scale: 30 },
  cloud: { warning: null, danger: null, scale: 100 },
};

const WIND = {
  ms: [1, 'm/s'],
  mph: [2.23694, 'mph'],
  kmh: [3.6, 'km/h'],
  knots: [1.94384, 'kn'],
};

const ICONS = {
  '01d': '\u2600\uFE0F', '01n': '\u{1F319}', '02d': '\u26C5', '02n': '\u2601\uFE0F',
  '03d': '\u2601\uFE0F', '03n': '\u2601\uFE0F', '04d': '\u2601\uFE0F', '04n': '\u2601\uFE0F',
  '09d': '\u{1F327}\uFE0F', '09n': '\u{1F327}\uFE0F', '10d': '\u{1F326}\uFE0F', '10n': '\u{1F327}\uFE0F',
  '11d': '\u26C8\uFE0F', '11n': '\u26C8\uFE0F', '13d': '\u2744\uFE0F', '13n': '\u2744\uFE0F',
  '50d': '\u{1F32B}\uFE0F', '50n': '\u{1F32B}\uFE0F',
};

export const COMPASS = ['n', 'nne', 'ne', 'ene', 'e', 'ese', 'se', 'sse', 's', 'ssw', 'sw', 'wsw', 'w', 'wnw', 'nw', 'nnw'];

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const numOr = (v, fallback) => (isNum(v) ? v : fallback);

export function normaliseWindUnit(unit) {
  return unit && unit in WIND ? unit : 'ms';
}

// Speed in the user's unit (one decimal, as a number).
export function convertWind(ms, unit) {
  const [factor] = WIND[unit] ?? WIND.ms;
  return Math.round(numOr(ms, 0) * factor * 10) / 10;
}

export function windLabel(unit) {
  return (WIND[unit] ?? WIND.ms)[1];
}

export function formatWind(ms, unit) {
  return `${numberText(convertWind(ms, unit), 1)} ${windLabel(unit)}`;
}

export function convertTemp(celsius, unit) {
  return unit === 'F' ? celsius * 9 / 5 + 32 : celsius;
}

// Whole degrees with the unit letter; "—" when absent.
export function formatTemp(celsius, unit) {
  if (!isNum(celsius)) return NONE;
  return `${Math.round(convertTemp(celsius, unit))}\u00B0${unit === 'F' ? 'F' : 'C'}`;
}

export function iconFor(code) {
  return ICONS[code || '01d'] ?? '\u2601\uFE0F';
}

// The translated condition name by id, else the service's description, else "Unknown".
export function conditionText(condition, t) {
  const id = condition?.id;
  if (id !== undefined && id !== null) {
    const key = `weather.condition.${id}`;
    const text = t(key);
    if (text && text !== key) return text;
  }
  if (condition?.description) return condition.description;
  return t('common.unknown');
}

// rain/snow amount per hour: `1h`, else `3h`, else 0.
export function precipitation(block) {
  if (!block || typeof block !== 'object') return 0;
  if (isNum(block['1h'])) return block['1h'];
  if (isNum(block['3h'])) return block['3h'];
  return 0;
}

export function assessRisk(doc, windUnit) {
  if (!doc) return { level: 'normal', risks: [] };
  const measures = [
    ['rain', precipitation(doc.rain)],
    ['snow', precipitation(doc.snow)],
    ['wind', numOr(doc.wind?.speed, 0)],
  ];
  let level = 'normal';
  const risks = [];
  for (const [type, value] of measures) {
    const { warning, danger } = THRESHOLDS[type];
    let riskLevel = null;
    if (value > danger) riskLevel = 'danger';
    else if (value > warning) riskLevel = 'warning';
    if (!riskLevel) continue;
    if (riskLevel === 'danger') level = 'danger';
    else if (level !== 'danger') level = 'warning';
    risks.push(type === 'wind'
      ? { type, level: riskLevel, value: convertWind(value, windUnit), unit: windLabel(windUnit) }
      : { type, level: riskLevel, value, unit: 'mm/h' });
  }
  return { level, risks };
}

export function historyEntry(doc, ts) {
  return {
    ts,
    temp: doc.main?.temp,
    feelsLike: doc.main?.feels_like,
    humidity: doc.main?.humidity,
    pressure: doc.main?.pressure,
    windSpeed: numOr(doc.wind?.speed, 0),
    windDeg: numOr(doc.wind?.deg, 0),
    windGust: numOr(doc.wind?.gust, 0),
    clouds: numOr(doc.clouds?.all, 0),
    rain: precipitation(doc.rain),
    snow: precipitation(doc.snow),
    visibility: isNum(doc.visibility) ? doc.visibility : null,
  };
}

// Entries of the last 24 hours, from a stored value; throws on an unreadable one.
export function parseHistory(text, now) {
  if (text === null || text === undefined) return [];
  const list = JSON.parse(text);
  if (!Array.isArray(list)) throw new Error('history is not a list');
  return list.filter((e) => e && isNum(e.ts) && e.ts > now - HISTORY_SPAN_MS);
}

// The history after a fetch at `now`; the same list when the newest entry is under 10 minutes old.
export function addToHistory(list, doc, now) {
  if (!doc?.main) return list;
  const newest = list[list.length - 1];
  if (newest && now - newest.ts < HISTORY_GAP_MS) return list;
  return [...list, historyEntry(doc, now)].slice(-HISTORY_MAX).filter((e) => e.ts > now - HISTORY_SPAN_MS);
}

export function hoursMinutes(ms) {
  return isNum(ms) ? hourMinute(ms) : NONE;
}

// The card's attributes for a document.
export function cardFields(doc, { tempUnit, windUnit, fetchedAt, t }) {
  const rain = precipitation(doc.rain);
  const condition = doc.weather?.[0];
  return {
    temp: formatTemp(doc.main?.temp, tempUnit),
    desc: conditionText(condition, t),
    wind: formatWind(doc.wind?.speed, windUnit),
    humidity: percentText(numOr(doc.main?.humidity, 0), 0),
    rain: rain > 0 ? t('weather.rain', { amount: numberText(rain, 1) }) : '',
    icon: iconFor(condition?.icon),
    updated: hoursMinutes(fetchedAt),
  };
}

export const GLOW = {
  danger: '0 0 10px rgba(239, 68, 68, 0.5), 0 0 20px rgba(239, 68, 68, 0.25), 0 0 30px rgba(239, 68, 68, 0.1)',
  warning: '0 0 10px rgba(245, 158, 11, 0.4), 0 0 20px rgba(245, 158, 11, 0.2), 0 0 30px rgba(245, 158, 11, 0.08)',
  normal: 'none',
};

export const RISK_TEXT_KEYS = { normal: 'weather.risk.none', warning: 'weather.risk.moderate', danger: 'weather.risk.severe' };

// ---- the modal's own figures ----

export function compassIndex(deg) {
  return Math.round((((deg % 360) + 360) % 360) / 22.5) % 16;
}

// Magnus formula; null when it cannot be computed.
export function dewPoint(celsius, humidity) {
  if (!isNum(celsius)) return null;
  const rh = isNum(humidity) ? humidity : 50;
  if (rh <= 0) return null;
  const a = 17.27;
  const b = 237.7;
  const gamma = (a * celsius) / (b + celsius) + Math.log(rh / 100);
  const value = (b * gamma) / (a - gamma);
  return Number.isFinite(value) ? value : null;
}

export function formatVisibility(metres, t) {
  if (!isNum(metres)) return NONE;
  return distanceText(metres, t);
}

// One bar of the risk panel: the value in its measuring unit, width text, colour class.
export function riskBar(type, value) {
  const { warning, danger, scale } = THRESHOLDS[type];
  const width = Math.min(100, Math.max(0, (value / scale) * 100));
  let level = 'normal';
  if (danger !== null && value > danger) level = 'danger';
  else if (warning !== null && value > warning) level = 'warning';
  return {
    level,
    width: `${width.toFixed(1)}%`,
    colour: level === 'danger' ? 'error' : level === 'warning' ? 'warning' : 'success',
    markers: warning === null ? [] : [
      { level: 'warning', at: `${((warning / scale) * 100).toFixed(1)}%` },
      { level: 'danger', at: `${((danger / scale) * 100).toFixed(1)}%` },
    ],
  };
}

export function riskValues(doc) {
  return {
    rain: precipitation(doc?.rain),
    snow: precipitation(doc?.snow),
    wind: numOr(doc?.wind?.speed, 0),
    cloud: numOr(doc?.clouds?.all, 0),
  };
}

// "{{count}} readings over 1h 15m": the count text and the span text (empty when none).
export function historySpan(list, t) {
  if (!list.length) return { count: '', span: '' };
  const count = t('weatherModal.readings', { count: list.length });
  const minutes = Math.floor((list[list.length - 1].ts - list[0].ts) / 60_000);
  let span = '';
  if (minutes >= 60) {
    const h = Math.floor(minutes / 60);
    const m = minutes % 60;
    span = m === 0 ? t('weatherModal.overHours', { h }) : t('weatherModal.overHoursMinutes', { h, m });
  } else if (minutes >= 1) {
    span = t('weatherModal.overMinutes', { m: minutes });
  }
  return { count, span };
}
