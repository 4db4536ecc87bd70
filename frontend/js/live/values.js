// Readers and formatters shared by the live telemetry views. Device answers come in either
// key style of the protobuf JSON mapping; numbers are read leniently.

import { daysHoursMinutes } from '../core/time-text.js';

export const UNKNOWN_TEXT = '\u2014';

function snakeOf(camel) {
  return camel.replace(/[A-Z]/g, (ch) => `_${ch.toLowerCase()}`);
}

export function isObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The member under its camelCase name, else under its snake_case name.
export function pick(source, camel) {
  if (!isObject(source)) return undefined;
  if (source[camel] !== undefined) return source[camel];
  return source[snakeOf(camel)];
}

export function pickObject(source, camel) {
  const value = pick(source, camel);
  return isObject(value) ? value : null;
}

// null, undefined, NaN, infinities and non-numeric texts become the fallback.
export function readNumber(value, fallback = 0) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : fallback;
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : fallback;
  }
  return fallback;
}

export function readBoolean(value, fallback = false) {
  return typeof value === 'boolean' ? value : fallback;
}

export function readText(value, fallback = '') {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return fallback;
}

// "2024.10.13.mr44429" -> "2024.10.13".
export function firstThreeParts(version) {
  if (typeof version !== 'string' || version === '') return UNKNOWN_TEXT;
  return version.split('.').slice(0, 3).join('.');
}

// "2d 5h", "5h 12m", "12m"; nothing known gives the unknown text.
export function formatUptime(seconds, t) {
  const s = readNumber(seconds, 0);
  if (!(s > 0)) return UNKNOWN_TEXT;
  return daysHoursMinutes(s, t);
}

const ENUM_PREFIXES = ['DISABLEMENT_CODE_', 'MOBILITY_CLASS_', 'BANDWIDTH_', 'EVENT_REASON_', 'EVENT_SEVERITY_'];

export function prettifyEnum(value) {
  if (value === null || value === undefined || value === '') return UNKNOWN_TEXT;
  let text = String(value);
  for (const prefix of ENUM_PREFIXES) {
    if (text.startsWith(prefix)) {
      text = text.slice(prefix.length);
      break;
    }
  }
  return text
    .replace(/([a-z])([A-Z])/g, '$1 $2')
    .replace(/_/g, ' ')
    .toLowerCase()
    .split(' ')
    .filter((word) => word !== '')
    .map((word) => word[0].toUpperCase() + word.slice(1))
    .join(' ');
}

// Hardware-version prefixes, first match wins.
const TERMINAL_KINDS = [
  [['mini1'], 'utils.terminal.mini', 'Mini'],
  [['hp1_aviation'], 'utils.terminal.hpAviation', 'HP Aviation'],
  [['hp1', 'rev4_hp'], 'utils.terminal.highPerformance', 'High Performance'],
  [['rev4'], 'utils.terminal.standard', 'Standard'],
  [['rev3'], 'utils.terminal.standardActuated', 'Standard Actuated'],
  [['rev2', 'rev1'], 'utils.terminal.round', 'Round'],
];

// { key, text } of the terminal kind; key null when no kind matches (the raw version is shown).
export function terminalKind(hardwareVersion, t) {
  const hw = typeof hardwareVersion === 'string' ? hardwareVersion : '';
  if (hw === '' || hw === UNKNOWN_TEXT) return { key: 'utils.terminal.unknown', text: t('utils.terminal.unknown', 'Unknown') };
  const lower = hw.toLowerCase();
  for (const [prefixes, key, english] of TERMINAL_KINDS) {
    if (prefixes.some((prefix) => lower.startsWith(prefix))) return { key, text: t(key, english) };
  }
  return { key: null, text: hw };
}

const MOBILITY = { STATIONARY: ['utils.mobility.stationary', 'Stationary'], MOBILE: ['utils.mobility.mobile', 'Mobile'], PORTABLE: ['utils.mobility.portable', 'Portable'] };

export function mobilityText(value, t) {
  const bare = String(value ?? '').replace(/^MOBILITY_CLASS_/, '');
  if (bare === '' || bare === 'UNKNOWN') return UNKNOWN_TEXT;
  const known = MOBILITY[bare];
  return known ? t(known[0], known[1]) : prettifyEnum(value);
}

// The flag of a two-letter country code as regional-indicator symbols, else null.
export function countryFlag(code) {
  if (typeof code !== 'string' || !/^[A-Za-z]{2}$/.test(code)) return null;
  return [...code.toUpperCase()].map((ch) => String.fromCodePoint(0x1f1e6 + ch.charCodeAt(0) - 65)).join('');
}

export function publicIpText({ ip, country } = {}) {
  const address = readText(ip, '');
  const flag = countryFlag(country);
  return flag ? `${flag} ${address}` : address;
}
