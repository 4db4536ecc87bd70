// Sections of the PDF report that come from other sources than the session's samples: the
// obstruction and alignment page from the session snapshot, the diagnostics appendix from the
// stored network checks, the equipment cards, the regional latency table and the methodology.

import {
  DASH, classifyRegion, fixed, grouped, hoursMinutes, reportTimeUnit, timeOfDay, titleCase, toNumber,
} from './report-utils.js';
import { SITE_BASE } from '../settings/site.js';
import { jsonOrNull } from '../core/json.js';
import { daysHoursMinutes } from '../core/time-text.js';
import { mobilityText } from '../live/values.js';

const P = 'reports.pdf';

// The shortest angle between two bearings, or null when one is missing.
export function foldedDifference(actual, intended) {
  const a = toNumber(actual);
  const b = toNumber(intended);
  if (a === null || b === null) return null;
  const d = Math.abs(a - b) % 360;
  return d > 180 ? 360 - d : d;
}

export function obstructionClass(percent) {
  const p = toNumber(percent);
  if (p === null) return 'obsUnknown';
  if (p < 0.5) return 'obsExcellent';
  if (p < 2) return 'obsGood';
  if (p < 5) return 'obsFair';
  return 'obsPoor';
}

// Cell counts and signal figures of a snapshot's obstruction map, or null without a map.
export function obstructionSummary(snapshot) {
  const obs = snapshot?.obstruction;
  const cells = obs?.snrData;
  if (!obs || !Array.isArray(cells) || cells.length === 0) return null;
  const counts = { clear: 0, partial: 0, obstructed: 0, unmapped: 0 };
  let sum = 0;
  let min = Infinity;
  let max = -Infinity;
  for (const raw of cells) {
    const v = toNumber(raw);
    if (v === null || v < 0) {
      counts.unmapped += 1;
      continue;
    }
    if (v >= 0.7) counts.clear += 1;
    else if (v >= 0.3) counts.partial += 1;
    else counts.obstructed += 1;
    sum += v;
    min = Math.min(min, v);
    max = Math.max(max, v);
  }
  const mapped = cells.length - counts.unmapped;
  const al = snapshot.alignment ?? {};
  return {
    ...counts,
    mean: mapped ? sum / mapped : -1,
    min: mapped ? min : -1,
    max: mapped ? max : -1,
    fractionObstructed: toNumber(obs.fractionObstructed),
    validS: toNumber(obs.validS),
    timeObstructed: toNumber(obs.timeObstructed),
    patchesValid: toNumber(obs.patchesValid),
    azDelta: foldedDifference(al.boresightAzimuthDeg, al.desiredBoresightAzimuthDeg),
    elDelta: foldedDifference(al.boresightElevationDeg, al.desiredBoresightElevationDeg),
    alignment: al,
    gps: snapshot.gps ?? null,
  };
}

const gpsUsable = (gps) => gps?.valid === true && (toNumber(gps?.satellites) ?? 0) > 0;
const degrees = (v) => (toNumber(v) === null ? DASH : `${fixed(v, 1)}°`);
const deltaClass = (d) => (d === null ? 'info' : d <= 2 ? 'pass' : 'flag');
const snrFigure = (v) => (toNumber(v) === null || v < 0 ? DASH : fixed(v, 3));

function obstructedTimeText(seconds, t) {
  const s = toNumber(seconds);
  if (s === null || s < 1) return t(`${P}.obstruction.underOneSecond`);
  if (s < 60) return reportTimeUnit(t, 's', Math.round(s));
  return hoursMinutes(s, t);
}

const ATTITUDE_STATES = {
  FILTER_RESET: 'filterReset', FILTER_UNCONVERGED: 'filterUnconverged', FILTER_CONVERGED: 'filterConverged',
  FILTER_FAULTED: 'filterFaulted', FILTER_INVALID: 'filterInvalid',
};

// A state the dish's interface knows in the report's language; another one as the dish names it.
function attitudeText(state, t) {
  if (typeof state !== 'string' || state === '') return t('reports.na');
  const bare = state.replace(/^ATTITUDE_ESTIMATION_STATE_/, '');
  const key = ATTITUDE_STATES[bare];
  return key ? t(`${P}.obstruction.attitudeStates.${key}`) : titleCase(bare.replace(/_/g, ' '));
}

export function buildObstructionSection(snapshot, { t, locale }) {
  const s = obstructionSummary(snapshot);
  if (!s) return null;
  const cls = obstructionClass(s.fractionObstructed);
  const al = s.alignment;
  const usable = gpsUsable(s.gps);
  const gpsText = usable
    ? t(`${P}.obstruction.gpsSats`, { count: toNumber(s.gps.satellites) })
    : t(`${P}.obstruction.gpsUnavailable`);
  const snrState = snapshot.snrAboveNoiseFloor;
  return {
    headlinePct: `${fixed(s.fractionObstructed, 1)}%`,
    verdictWord: t(`${P}.obstruction.${cls}Word`),
    verdictSub: t(`${P}.obstruction.${cls}Sub`),
    observationTime: hoursMinutes(s.validS ?? 0, t),
    timeObstructed: obstructedTimeText(s.timeObstructed, t),
    patchesValid: t(`${P}.obstruction.patchesValidValue`, { count: grouped(s.patchesValid ?? 0, locale) }),
    coverage: [
      t(`${P}.obstruction.coverageClear`, { count: grouped(s.clear, locale) }),
      t(`${P}.obstruction.coveragePartial`, { count: grouped(s.partial, locale) }),
      t(`${P}.obstruction.coverageObstructed`, { count: grouped(s.obstructed, locale) }),
    ],
    snr: t(`${P}.obstruction.snrValue`, { mean: snrFigure(s.mean), min: snrFigure(s.min) }),
    snrState: snrState === true ? t(`${P}.obstruction.snrAbove`) : snrState === false ? t(`${P}.obstruction.snrBelow`) : '',
    honestyNote: t(`${P}.obstruction.honestyNote`),
    alignment: {
      azActual: degrees(al.boresightAzimuthDeg),
      azIntended: degrees(al.desiredBoresightAzimuthDeg),
      azDeltaText: degrees(s.azDelta),
      azDeltaClass: deltaClass(s.azDelta),
      elActual: degrees(al.boresightElevationDeg),
      elIntended: degrees(al.desiredBoresightElevationDeg),
      elDeltaText: degrees(s.elDelta),
      elDeltaClass: deltaClass(s.elDelta),
      tilt: degrees(al.tiltAngleDeg),
      state: `${attitudeText(al.attitudeEstimationState, t)} · ${gpsText}`,
    },
    gpsNote: usable ? null : t(`${P}.obstruction.gpsNote`),
  };
}

// ---- diagnostics ----

const parseObject = (text) => {
  const v = jsonOrNull(text);
  return v && typeof v === 'object' ? v : null;
};

const round1 = (v) => {
  const n = toNumber(v);
  return n === null ? null : Math.round(n * 10) / 10;
};

function signed(value) {
  const sign = value > 0 ? '+' : value < 0 ? '−' : '';
  return `${sign}${fixed(Math.abs(value), 1)}`;
}

const VERDICTS = {
  healthy: ['pass', '✓ ', 'healthy'],
  'local-network': ['flag', '▲ ', 'localNetwork'],
  upstream: ['flag', '▲ ', 'upstream'],
  inconclusive: ['info', '○ ', 'inconclusive'],
  'router-unavailable': ['info', '○ ', 'routerUnavailable'],
};

function pingEntry(row, result, params, time, t) {
  const device = result.device ?? {};
  const router = result.router && typeof result.router === 'object' ? result.router : null;
  const f = (v) => fixed(round1(v), 1);
  const ms = t('utils.units.ms');
  // write: the signed difference with its unit.
  const delta = (key, write) => {
    if (!router) return DASH;
    const a = round1(device[key]);
    const b = round1(router[key]);
    return a === null || b === null ? DASH : write(signed(Math.round((a - b) * 10) / 10));
  };
  const packets = toNumber(params.packets) ?? toNumber(device.samples) ?? 0;
  const [verdictClass, prefix, caption] = VERDICTS[result.verdict] ?? ['info', '○ ', 'inconclusive'];
  return {
    title: `${t(`${P}.diagnostics.ping`)} · ${result.target ?? row.target ?? ''}`,
    meta: `${time} · ${t(`${P}.diagnostics.packets`, { count: packets })}`,
    verdictText: prefix + t(`${P}.diagnostics.verdict.${caption}`),
    verdictClass,
    rows: [
      { label: t(`${P}.diagnostics.rowAvg`), device: `${f(device.avgMs)} ${ms}`, router: router ? `${f(router.avgMs)} ${ms}` : DASH, delta: delta('avgMs', (d) => `${d} ${ms}`) },
      {
        label: t(`${P}.diagnostics.rowMinMax`),
        device: `${f(device.minMs)} / ${f(device.maxMs)} ${ms}`,
        router: router ? `${f(router.minMs)} / ${f(router.maxMs)} ${ms}` : DASH,
        delta: DASH,
      },
      {
        label: t(`${P}.diagnostics.rowLoss`),
        device: `${f(device.lossPct)}%`,
        router: router ? `${f(router.lossPct)}%` : DASH,
        delta: delta('lossPct', (d) => t(`${P}.diagnostics.lossDelta`, { delta: d })),
      },
    ],
  };
}

function dnsLine(row, result, params, time, t) {
  const server = params.server || result.server || t(`${P}.diagnostics.systemDefault`);
  const type = params.recordType || result.recordType || '';
  const query = toNumber(result.queryTimeMs);
  const ms = query !== null && query > 0 ? Math.round(query) : Math.round(toNumber(result.duration) ?? 0);
  const count = Array.isArray(result.records) ? result.records.length : 0;
  return {
    label: `${t(`${P}.diagnostics.dns`)} · ${result.hostname ?? row.target ?? ''} · ${type} ${t(`${P}.diagnostics.via`)} ${server}`,
    value: `${t(`${P}.diagnostics.records`, { count })} · ${ms} ${t('utils.units.ms')} · ${time}`,
  };
}

export function hopCount(rawOutput) {
  let hops = 0;
  for (const line of String(rawOutput ?? '').split(/\r?\n/)) {
    const m = line.match(/^\s*(\d+)\s/);
    if (m) hops = Math.max(hops, Number(m[1]));
  }
  return hops;
}

export function buildDiagnosticsSection(rows, { t, locale }) {
  if (!Array.isArray(rows) || rows.length === 0) return null;
  const pings = [];
  const lines = [];
  for (const row of rows) {
    const result = parseObject(row?.resultJson);
    if (!result) continue;
    const params = parseObject(row.paramsJson) ?? {};
    const time = timeOfDay(row.timestamp, locale);
    if (row.tool === 'ping') pings.push(pingEntry(row, result, params, time, t));
    else if (row.tool === 'dns') lines.push(dnsLine(row, result, params, time, t));
    else if (row.tool === 'trace') {
      lines.push({
        label: `${t(`${P}.diagnostics.trace`)} · ${row.target ?? ''}`,
        value: `${t(`${P}.diagnostics.hops`, { count: hopCount(result.rawOutput) })} · ${time}`,
      });
    }
  }
  return pings.length || lines.length ? { pings, lines } : null;
}

// ---- equipment ----

// A device value worth printing: present, not empty and not a placeholder of the live state.
export function knownValue(value) {
  if (value === null || value === undefined) return false;
  const text = String(value).trim();
  return text !== '' && text !== DASH && text.toUpperCase() !== 'UNKNOWN';
}

// Eight groups of an IPv6 address, or null when the text is not one.
function expandIpv6(address) {
  const text = address.replace(/%.*$/, '');
  const halves = text.split('::');
  if (halves.length > 2) return null;
  const part = (s) => (s === '' ? [] : s.split(':'));
  let groups;
  if (halves.length === 2) {
    const head = part(halves[0]);
    const tail = part(halves[1]);
    const fill = 8 - head.length - tail.length;
    if (fill < 1) return null;
    groups = [...head, ...Array(fill).fill('0'), ...tail];
  } else {
    groups = part(text);
  }
  if (groups.length !== 8 || !groups.every((g) => /^[0-9a-fA-F]{1,4}$/.test(g))) return null;
  return groups.map((g) => g.toLowerCase().replace(/^0+(?=.)/, ''));
}

// A WAN address with its host part hidden: IPv6 keeps the first four groups of the expanded
// address (a compressed address would otherwise show host groups), IPv4 the first three parts.
export function maskWanIp(address) {
  const text = String(address ?? '');
  if (text.includes(':')) {
    const groups = expandIpv6(text);
    if (groups) return `${groups.slice(0, 4).join(':')}:••••`;
    const parts = text.split(':').slice(0, 4).filter((p) => p !== '');
    return `${parts.join(':')}:••••`;
  }
  const parts = text.split('.');
  if (parts.length === 4) return `${parts.slice(0, 3).join('.')}.•••`;
  return text;
}

function card(titleKey, device, rowsOf, t) {
  if (!device || typeof device !== 'object') return null;
  const rows = rowsOf(device, t)
    .filter(([, value]) => knownValue(value))
    .map(([key, value]) => ({ label: t(`${P}.equip.${key}`), value: String(value), muted: false }));
  const serial = knownValue(device.id) ? { label: t(`${P}.equip.serial`), value: String(device.id), muted: false } : null;
  if (!serial && rows.length === 0) return null;
  return { title: t(titleKey), serial, rows };
}

const nonZero = (v) => (toNumber(v) === null || toNumber(v) === 0 ? null : v);

// The device's uptime in the report's language from its seconds; a record that keeps only the
// text (written in the language of its time) gives that.
function uptimeText(device, t) {
  const seconds = toNumber(device.uptimeSeconds);
  return seconds !== null && seconds > 0 ? daysHoursMinutes(seconds, t) : device.uptime;
}

const SERVICE_CLASSES = { CONSUMER: 'consumer', BUSINESS: 'business', BUSINESS_PLUS: 'businessPlus' };

// A known class in the report's language; another one as the dish names it, in title case.
function serviceClassText(value, t) {
  if (!knownValue(value)) return null;
  const key = SERVICE_CLASSES[String(value).toUpperCase()];
  return key ? t(`${P}.equip.serviceClasses.${key}`) : titleCase(value);
}

function dishRows(d, t) {
  const eth = toNumber(d.ethSpeedMbps);
  return [
    ['hardware', d.hardwareVersion], ['firmware', d.softwareVersion], ['uptime', uptimeText(d, t)], ['bootCount', nonZero(d.bootcount)],
    ['country', d.country], ['serviceClass', serviceClassText(d.classOfService, t)],
    ['mobility', knownValue(d.mobilityClass) ? mobilityText(String(d.mobilityClass).toUpperCase(), t) : null],
    ['ethernet', eth ? `${eth} ${t('utils.units.mbps')}` : null],
  ];
}

function routerRows(r, t) {
  return [
    ['hardware', r.hardwareVersion], ['firmware', r.softwareVersion], ['wifi', r.networkName],
    ['wanIp', knownValue(r.wanIp) ? maskWanIp(r.wanIp) : null], ['uptime', uptimeText(r, t)], ['clients', nonZero(r.clients)],
  ];
}

export function satelliteStats(samples) {
  if (!samples.length) return { min: 0, max: 0, mean: 0 };
  const counts = samples.map((s) => toNumber(s.satellites) ?? 0);
  return { min: Math.min(...counts), max: Math.max(...counts), mean: counts.reduce((a, b) => a + b, 0) / counts.length };
}

export function buildEquipmentCards({ snapshot, deviceInfo, summary, samples, weather }, { t }) {
  const devices = snapshot?.device && typeof snapshot.device === 'object' ? snapshot.device : deviceInfo ?? {};
  const sats = satelliteStats(samples);
  const notReported = { label: '', value: t(`${P}.equip.notReported`), muted: true };
  const power = {
    title: t(`${P}.equip.powerSignal`),
    serial: null,
    rows: [
      { label: t(`${P}.equip.avgDraw`), value: `${fixed(summary?.avgPower, 0)} ${t('utils.units.w')}`, muted: false },
      { label: t(`${P}.equip.peakDraw`), value: `${fixed(summary?.peakPower, 0)} ${t('utils.units.w')}`, muted: false },
      sats.mean > 0
        ? { label: t(`${P}.equip.satellitesInView`), value: fixed(sats.mean, 1), muted: false }
        : { ...notReported, label: t(`${P}.equip.satellitesInView`) },
      sats.max > 0
        ? { label: t(`${P}.equip.satelliteRange`), value: `${fixed(sats.min, 0)} – ${fixed(sats.max, 0)}`, muted: false }
        : { ...notReported, label: t(`${P}.equip.satelliteRange`) },
    ],
  };
  return {
    dish: card(`${P}.equipDish`, devices.dish, dishRows, t),
    router: card(`${P}.equipRouter`, devices.router, routerRows, t),
    power,
    weather: weatherCard(weather, t),
  };
}

// w: the weather summary of the session module ({ tempMin, tempMax, humidityAvg, windAvg, conditions }).
function weatherCard(w, t) {
  if (!w) return null;
  const rows = [];
  const lo = toNumber(w.tempMin);
  const hi = toNumber(w.tempMax);
  if (lo !== null && hi !== null) {
    rows.push({ label: t(`${P}.equip.temperature`), value: lo === hi ? `${fixed(lo, 1)} °C` : `${fixed(lo, 1)} – ${fixed(hi, 1)} °C`, muted: false });
  }
  const humidity = toNumber(w.humidityAvg);
  const wind = toNumber(w.windAvg);
  if (humidity !== null) rows.push({ label: t(`${P}.equip.humidity`), value: `${fixed(humidity, 0)} %`, muted: false });
  if (wind !== null) rows.push({ label: t(`${P}.equip.wind`), value: t(`${P}.equip.windValue`, { value: fixed(wind, 1) }), muted: false });
  const sky = Array.isArray(w.conditions) ? w.conditions.find((c) => typeof c === 'string' && c !== '') : null;
  if (sky) rows.push({ label: t(`${P}.equip.sky`), value: titleCase(sky), muted: false });
  return rows.length ? { title: t(`${P}.equip.weather`), serial: null, rows } : null;
}

// ---- regional latency ----

const REGION_ORDER = ['europe', 'usEast', 'usWest', 'asiaPacific', 'other'];
const isOwn = (target) => {
  const service = String(target?.service ?? '').toLowerCase();
  return service.includes('your starlink') || service.includes('starlink router');
};

// The ping dashboard's results as a list: its own Map of targets, or a plain object of them.
export function pingTargets(pingData) {
  const values = pingData instanceof Map ? [...pingData.values()] : Object.values(pingData ?? {});
  return values.filter((v) => v && typeof v === 'object');
}

export function buildPingRegions(pingData, { t }) {
  const targets = pingTargets(pingData);
  if (targets.length === 0) return { pingRegions: [], pingSummary: null };
  const latency = (x) => toNumber(x.latencyMs);
  const own = targets.filter(isOwn);
  const others = targets.filter((x) => !isOwn(x));
  const byRegion = new Map(REGION_ORDER.map((r) => [r, []]));
  for (const target of others) if (latency(target) !== null) byRegion.get(classifyRegion(target)).push(target);
  const pingRegions = [];
  for (const region of REGION_ORDER) {
    const list = byRegion.get(region);
    if (!list.length) continue;
    const values = list.map(latency);
    pingRegions.push({
      region: t(`reports.regions.${region}`),
      avg: `${fixed(values.reduce((a, b) => a + b, 0) / values.length, 0)} ${t('utils.units.ms')}`,
      best: `${fixed(Math.min(...values), 0)} ${t('utils.units.ms')}`,
      reachable: String(list.length),
    });
  }
  const reachable = others.filter((x) => latency(x) !== null);
  let pingSummary = t('reports.targetsReachable', { count: reachable.length });
  if (reachable.length) {
    const best = reachable.reduce((a, b) => (latency(b) < latency(a) ? b : a));
    pingSummary += ` · ${t('ping.summary.best')} ${fixed(latency(best), 0)}${t('utils.units.ms')} (${best.service ?? ''})`;
  }
  const ownValues = own.map(latency).filter((v) => v !== null);
  if (ownValues.length) pingSummary += ` · Starlink: ${fixed(Math.min(...ownValues), 0)}${t('utils.units.ms')}`;
  return { pingRegions, pingSummary };
}

// ---- methodology ----

// The maker's web address as the methodology page prints it: the site's host, without a scheme.
export const SITE_HOST = new URL(SITE_BASE).host;

const METHOD_TERMS = ['source', 'latency', 'drop', 'obstruction', 'speed', 'dualPath', 'honesty'];

export function buildMethodology(reportRef, { t }) {
  return {
    section: t(`${P}.methodology.section`),
    paragraphs: METHOD_TERMS.map((k) => ({ term: t(`${P}.methodology.${k}Term`), body: t(`${P}.methodology.${k}Body`) })),
    productLine: t(`${P}.methodology.productLine`, { site: SITE_HOST }),
    referenceLine: t(`${P}.methodology.reference`, { ref: reportRef }),
  };
}
