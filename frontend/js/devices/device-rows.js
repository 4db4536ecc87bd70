// The devices view's data: client rows from the router's client list, their band and uptime
// texts, the dish's type, CPU and FEM, and the CSV of the client table.

import { toCsv } from '../core/csv.js';
import { UNKNOWN_TEXT, pick, readNumber, terminalKind } from '../live/values.js';
import { daysHoursMinutes } from '../core/time-text.js';

const text = (v) => (typeof v === 'string' && v !== '' ? v : null);

export function bandText(iface, t) {
  const upper = String(iface ?? '').toUpperCase();
  if (upper === 'ETH') return t('utils.band.ethernet');
  if (['WIFI2G', 'WIFI_2G', 'RA0'].includes(upper)) return '2.4GHz';
  if (['WIFI5G', 'WIFI_5G', 'RAX0'].includes(upper)) return '5GHz';
  return iface ? String(iface) : t('common.unknown');
}

export function clientUptime(seconds, t) {
  const s = typeof seconds === 'number' ? seconds : readNumber(seconds, NaN);
  if (!Number.isFinite(s) || s <= 0) return UNKNOWN_TEXT;
  return daysHoursMinutes(s, t);
}

function signalOf(client) {
  const raw = pick(client, 'signalStrength') ?? client?.rssi;
  if (raw === undefined || raw === null || raw === '') return null;
  const n = Number(raw);
  return Number.isFinite(n) && n !== 0 ? n : null;
}

// Named rows first, by name in the locale's order; unnamed rows keep the order received.
export function clientRows(clients, savedNames, t, locale) {
  if (!Array.isArray(clients)) return [];
  const rows = clients
    .filter((c) => c && typeof c === 'object' && c.role === 'CLIENT')
    .map((c) => {
      const mac = text(pick(c, 'macAddress')) ?? '';
      const routerName = text(c.name) ?? text(pick(c, 'givenName'));
      const saved = mac && savedNames?.[mac] ? text(savedNames[mac].name) : null;
      const iface = pick(c, 'iface');
      return {
        name: saved ?? routerName,
        routerName,
        ip: text(pick(c, 'ipAddress')) ?? UNKNOWN_TEXT,
        mac,
        band: bandText(iface, t),
        signalStrength: signalOf(c),
        uptime: clientUptime(pick(c, 'associatedTimeS') ?? pick(c, 'assocTime'), t),
        iface: iface ?? '',
      };
    });
  const collator = new Intl.Collator(locale);
  const named = rows.filter((r) => r.name).sort((a, b) => collator.compare(a.name, b.name));
  return [...named, ...rows.filter((r) => !r.name)];
}

export function dishType(hardwareVersion, t) {
  if (!hardwareVersion || hardwareVersion === UNKNOWN_TEXT) return { key: 'common.unknown', text: t('common.unknown') };
  const kind = terminalKind(hardwareVersion, t);
  return kind.key === null ? { key: null, text: String(hardwareVersion) } : kind;
}

export function cpuOf(hardwareVersion) {
  const hw = String(hardwareVersion ?? '').toLowerCase();
  if (!hw || hw === UNKNOWN_TEXT) return UNKNOWN_TEXT;
  if (hw.includes('catapult') || ['mini1', 'rev4_panda', 'rev4_hp'].some((p) => hw.startsWith(p))) return 'Catapult';
  if (['rev1', 'rev2', 'rev3', 'rev4', 'hp1'].some((p) => hw.startsWith(p))) return 'Catson';
  return UNKNOWN_TEXT;
}

export function femOf(hardwareVersion) {
  const hw = String(hardwareVersion ?? '').toLowerCase();
  return ['Panda', 'Bamboo', 'Pulsar', 'Peanut'].find((name) => hw.includes(name.toLowerCase())) ?? UNKNOWN_TEXT;
}

// The export: headers, then one line per row. Quoting and formula neutralising are the shared writer's.
export function devicesCsv(rows, t) {
  const head = ['name', 'ipAddress', 'macAddress', 'band', 'signalDbm', 'uptime'].map((k) => t(`devices.csvHeaders.${k}`));
  const lines = rows.map((r) => [r.name || t('devices.unknownDevice'), r.ip, r.mac, r.band, r.signalStrength ?? '', r.uptime]);
  return toCsv([head, ...lines]);
}
