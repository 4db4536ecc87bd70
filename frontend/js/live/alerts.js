// The dish's alerts and event log: the active-alert list, the entries of the alerts view
// (dish event log, outages, the program's own events), its status line and the alerts banner.

import { html } from '../core/html.js';
import { timeUnit } from '../core/time-text.js';
import { LANGUAGE_CHANGED } from '../core/language-change.js';

const GPS_TO_UNIX_NS = 315_964_800n * 1_000_000_000n;
const RECENT_S = 300;
const BANNER_WINDOW_MS = 3_600_000;
const APP_EVENTS_KEPT = 100;

export const DISH_ALERTS = [
  ['motorsStuck', 'motors_stuck', 'motorsStuck', 'error'],
  ['thermalShutdown', 'thermal_shutdown', 'thermalShutdown', 'error'],
  ['thermalThrottle', 'thermal_throttle', 'thermalThrottle', 'warning'],
  ['unexpectedLocation', 'unexpected_location', 'unexpectedLocation', 'warning'],
  ['mastNotNearVertical', 'mast_not_near_vertical', 'mastNotVertical', 'warning'],
  ['powerSupplyThermalThrottle', 'power_supply_thermal_throttle', 'psuThrottle', 'warning'],
  ['dbfTelemStale', 'dbf_telem_stale', 'dbfTelemStale', 'warning'],
  ['lowMotorCurrent', 'low_motor_current', 'lowMotorCurrent', 'warning'],
  ['lowerSignalThanPredicted', 'lower_signal_than_predicted', 'lowerSignal', 'warning'],
  ['dishWaterDetected', 'dish_water_detected', 'dishWater', 'warning'],
  ['routerWaterDetected', 'router_water_detected', 'routerWater', 'warning'],
  ['noEthernetLink', 'no_ethernet_link', 'noEthernetLink', 'warning'],
  ['slowEthernetSpeeds', 'slow_ethernet_speeds', 'slowEthernet', 'info'],
  ['slowEthernetSpeeds100', 'slow_ethernet_speeds_100', 'ethernet100', 'info'],
  ['roaming', 'roaming', 'roaming', 'info'],
  ['installPending', 'install_pending', 'installPending', 'info'],
  ['isHeating', 'is_heating', 'dishHeating', 'info'],
  ['isPowerSaveIdle', 'is_power_save_idle', 'powerSave', 'info'],
  ['obstructionMapReset', 'obstruction_map_reset', 'obstructionMapReset', 'info'],
  ['upsuRouterPortSlow', 'upsu_router_port_slow', 'routerPortSlow', 'info'],
];
const ALERT_BY_KEY = new Map();
for (const [camel, snake, textKey, severity] of DISH_ALERTS) {
  ALERT_BY_KEY.set(camel, { textKey, severity });
  ALERT_BY_KEY.set(snake, { textKey, severity });
}

export function prettifyKey(key) {
  return String(key)
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/_/g, ' ')
    .toLowerCase()
    .replace(/\b\w/g, (c) => c.toUpperCase())
    .trim();
}

// The alerts that are on, as {label, severity}; both key styles of one flag give one entry.
export function activeAlerts(alerts, t) {
  if (!alerts || typeof alerts !== 'object') return [];
  const out = [];
  const seen = new Set();
  for (const [key, value] of Object.entries(alerts)) {
    if (value !== true) continue;
    const known = ALERT_BY_KEY.get(key);
    const label = known ? t(`utils.dishAlerts.${known.textKey}`) : prettifyKey(key);
    if (seen.has(label)) continue;
    seen.add(label);
    out.push({ label, severity: known ? known.severity : 'warning' });
  }
  return out;
}

// Nanoseconds as a big integer: a text, a number (floored) or a big integer; anything else 0.
export function toNs(value) {
  try {
    if (typeof value === 'bigint') return value;
    if (typeof value === 'number' && Number.isFinite(value)) return BigInt(Math.floor(value));
    if (typeof value === 'string' && /^-?\d+$/.test(value.trim())) return BigInt(value.trim());
  } catch {
    // falls through
  }
  return 0n;
}

const pickEither = (o, camel, snake) => (o?.[camel] !== undefined ? o[camel] : o?.[snake]);
const validDate = (d) => d instanceof Date && Number.isFinite(d.getTime());

// All entries with one clock: `wallMs` (Unix milliseconds) orders them and times their age.
// Dish event-log times run on the dish's own clock and are moved onto the wall clock through
// the log's current timestamp; outages and the program's events are already on it.
export function buildEntries({ eventLog, outages, appEvents, now }) {
  const entries = [];
  const currentNs = toNs(pickEither(eventLog, 'currentTimestampNs', 'current_timestamp_ns'));
  for (const event of Array.isArray(eventLog?.events) ? eventLog.events : []) {
    const startNs = toNs(pickEither(event, 'startTimestampNs', 'start_timestamp_ns'));
    const wallMs = currentNs > 0n ? now - Number(currentNs - startNs) / 1e6 : null;
    entries.push({
      type: 'event', severity: event.severity ?? '', reason: event.reason ?? '', startNs,
      durationNs: toNs(pickEither(event, 'durationNs', 'duration_ns')), didSwitch: null, source: 'event_log',
      wallDate: wallMs === null ? null : new Date(wallMs), wallMs,
    });
  }
  for (const outage of Array.isArray(outages) ? outages : []) {
    const startNs = toNs(pickEither(outage, 'startTimestampNs', 'start_timestamp_ns')) + GPS_TO_UNIX_NS;
    const wallMs = Number(startNs / 1_000_000n);
    const didSwitch = pickEither(outage, 'didSwitch', 'did_switch');
    entries.push({
      type: 'outage', severity: null, cause: outage.cause, startNs,
      durationNs: toNs(pickEither(outage, 'durationNs', 'duration_ns')), didSwitch: didSwitch ?? null,
      source: 'outages', wallDate: new Date(wallMs), wallMs,
    });
  }
  for (const app of appEvents ?? []) {
    const wallMs = validDate(app.wallDate) ? app.wallDate.getTime() : null;
    entries.push({
      type: 'event', severity: app.severity ?? '', message: app.message, startNs: BigInt(Math.floor(wallMs ?? 0)) * 1_000_000n,
      durationNs: 0n, didSwitch: null, source: 'app', wallDate: app.wallDate ?? null, wallMs,
    });
  }
  // Newest first by wall time; entries without one go last, equal times keep their order.
  const order = entries.map((e, i) => [e, i]);
  order.sort(([a, i], [b, j]) => {
    const wa = a.wallMs ?? -Infinity;
    const wb = b.wallMs ?? -Infinity;
    return wb - wa || i - j;
  });
  return order.map(([e]) => e);
}

export function formatDuration(seconds, t) {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds)) return '\u2014';
  const u = (unit, n) => timeUnit(t, unit, n);
  if (seconds < 1) return `<${u('s', 1)}`;
  const s = Math.floor(seconds);
  if (s < 60) return u('s', s);
  if (s < 3600) return `${u('m', Math.floor(s / 60))} ${u('s', s % 60)}`;
  return `${u('h', Math.floor(s / 3600))} ${u('m', Math.floor((s % 3600) / 60))}`;
}

export function formatTimeAgo(seconds, t) {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds)) return '\u2014';
  if (seconds < 0) return '';
  const n = Math.floor(seconds);
  if (n < 60) return t('utils.timeAgo.seconds', { n });
  if (n < 3600) return t('utils.timeAgo.minutes', { n: Math.floor(n / 60) });
  if (n < 86400) return t('utils.timeAgo.hours', { n: Math.floor(n / 3600) });
  return t('utils.timeAgo.days', { n: Math.floor(n / 86400) });
}

const wholeSeconds = (ns) => Number(ns / 1_000_000_000n);

export function severityLabel(severity) {
  if (!severity) return 'INFO';
  if (severity === 'EVENT_SEVERITY_WARNING') return 'WARNING';
  if (severity === 'EVENT_SEVERITY_ADVISORY') return 'ADVISORY';
  if (severity === 'EVENT_SEVERITY_ERROR') return 'ERROR';
  return String(severity).replace(/^EVENT_SEVERITY_/, '').replace(/_/g, ' ');
}

export const reasonText = (reason) => String(reason ?? '').replace(/^EVENT_REASON_/, '').replace(/_/g, ' ');
// An outage cause in words; a cause the table does not know keeps its name, underscores as spaces.
export function causeText(cause, t) {
  const name = String(cause ?? 'UNKNOWN');
  const key = `alerts.cause.${name.toLowerCase().replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase())}`;
  const text = t ? t(key) : key;
  return text !== key ? text : name.replace(/_/g, ' ');
}

export function entryName(entry, t) {
  if (entry.type === 'outage') return causeText(entry.cause, t);
  if (entry.source === 'app') return entry.message ?? '';
  return prettifyKey(String(entry.reason ?? '').replace(/^EVENT_REASON_/, ''));
}

export function formatDateTime(date) {
  if (!validDate(date)) return '\u2014';
  const p = (n) => String(n).padStart(2, '0');
  return `${p(date.getDate())}/${p(date.getMonth() + 1)}/${date.getFullYear()} ${p(date.getHours())}:${p(date.getMinutes())}:${p(date.getSeconds())}`;
}

// The status line from the newest entry; its age is wall time.
export function statusSummary(entries, now, t) {
  if (entries.length === 0) return { level: null, text: t('alerts.noRecentAlerts') };
  const newest = entries[0];
  const endMs = newest.wallMs === null ? null : newest.wallMs + Number(newest.durationNs / 1_000_000n);
  const age = endMs === null ? Infinity : Math.max(0, (now - endMs) / 1000);
  const severity = String(newest.severity ?? '');
  const notable = /WARNING|ERROR/.test(severity) || newest.type === 'outage';
  if (age < RECENT_S && notable) {
    return { level: severity.includes('ERROR') ? 'error' : 'warning', text: `${entryName(newest, t)} \u2014 ${formatTimeAgo(age, t)}` };
  }
  const downtime = entries.reduce((sum, e) => sum + wholeSeconds(e.durationNs), 0);
  return { level: null, text: `${t('alerts.noRecentAlerts')} (${t('alerts.totalDowntime', { duration: formatDuration(downtime, t) })})` };
}

export function countText(entries, t) {
  const events = entries.filter((e) => e.type === 'event').length;
  const outages = entries.filter((e) => e.type === 'outage').length;
  return events > 0 || outages > 0 ? t('alerts.summary', { events, outages }) : t('alerts.noEventsRecorded');
}

// The banner text, or null when there is nothing to show.
export function bannerText({ entries, activeAlerts: active, now, lastViewedAt, t }) {
  const cutoff = Math.max(now - BANNER_WINDOW_MS, lastViewedAt || 0);
  const recent = entries.filter((e) => e.source !== 'app' && e.wallMs !== null && e.wallMs > cutoff).length;
  const alerts = active?.length ?? 0;
  if (recent + alerts === 0) return null;
  const parts = [];
  if (recent > 0) parts.push(t('live.events', { count: recent }));
  if (alerts > 0) parts.push(t('live.alerts', { count: alerts }));
  return parts.join(', ');
}


export function rowHtml(entry, t) {
  const date = formatDateTime(entry.wallDate);
  if (entry.type === 'outage') {
    const tag = entry.didSwitch === true ? html` <span class="alert-tag">${t('alerts.switched')}</span>` : '';
    return String(html`<tr class="alert-row outage"><td><span class="alert-badge badge-error">${t('alerts.badges.outage')}</span></td>`
      + html`<td>${causeText(entry.cause, t)}${tag}</td><td>${formatDuration(wholeSeconds(entry.durationNs), t)}</td><td>${date}</td></tr>`);
  }
  const label = severityLabel(entry.severity);
  const text = entry.source === 'app' ? entry.message : reasonText(entry.reason);
  const duration = entry.source === 'app' ? '\u2014' : formatDuration(wholeSeconds(entry.durationNs), t);
  return String(html`<tr class="alert-row event"><td><span class="alert-badge badge-${label.toLowerCase().replace(/\s+/g, '-')}">${label}</span></td>`
    + html`<td>${text}</td><td>${duration}</td><td>${date}</td></tr>`);
}

const EMPTY_ROW = (t) => String(html`<tr class="alert-row empty"><td colspan="4"><span class="alerts-empty-icon" aria-hidden="true">&#10003;</span> ${t('alerts.noEventsRecorded')}</td></tr>`);

// The alerts module. deps: t, bus, announce, addLog, getLastViewedAt(), getActiveAlerts(), now().
export function createAlerts(deps) {
  const { t, bus, announce = () => {} } = deps;
  const now = deps.now ?? (() => Date.now());
  const s = { eventLog: null, outages: [], previousOutages: 0, filter: 'all', entries: [], appEvents: [], root: null, wired: false, banner: null };

  const q = (id) => s.root?.querySelector(`#${id}`) ?? null;

  function render() {
    const body = q('alerts-table-body');
    if (!body) return;
    if (s.entries.length === 0) {
      body.innerHTML = EMPTY_ROW(t);
      setStatus({ level: null, text: t('alerts.noRecentAlerts') });
      const count = q('alerts-count');
      if (count) count.textContent = t('alerts.noEventsRecorded');
      return;
    }
    const shown = s.entries.filter((e) => s.filter === 'all' || (s.filter === 'events' ? e.type === 'event' : e.type === 'outage'));
    body.innerHTML = shown.length > 0 ? shown.map((e) => rowHtml(e, t)).join('') : EMPTY_ROW(t);
    setStatus(statusSummary(s.entries, now(), t));
    const count = q('alerts-count');
    if (count) count.textContent = countText(s.entries, t);
  }

  function setStatus({ level, text }) {
    const dot = q('alerts-status-indicator');
    if (dot) {
      dot.classList.remove('error', 'warning');
      if (level) dot.classList.add(level);
    }
    const el = q('alerts-status-text');
    if (el) el.textContent = text;
  }

  function merge() {
    s.entries = buildEntries({ eventLog: s.eventLog, outages: s.outages, appEvents: s.appEvents, now: now() });
    render();
  }

  function updateAlerts(eventLog, outages) {
    s.eventLog = eventLog && typeof eventLog === 'object' && !Array.isArray(eventLog) ? eventLog : s.eventLog;
    const list = Array.isArray(outages) ? outages : [];
    if (list.length > s.previousOutages && s.previousOutages > 0) {
      announce(t('a11y.outageDetected', { cause: causeText(list[list.length - 1]?.cause, t) }), 'assertive');
    }
    s.previousOutages = list.length;
    s.outages = list;
    merge();
  }

  function addAppEvent({ severity, message, wallDate, timestamp } = {}) {
    const date = wallDate instanceof Date ? wallDate : new Date(timestamp ?? now());
    s.appEvents.push({ severity, message, wallDate: date });
    if (s.appEvents.length > APP_EVENTS_KEPT) s.appEvents.splice(0, s.appEvents.length - APP_EVENTS_KEPT);
    merge();
  }

  function setFilter(filter) {
    if (!['all', 'events', 'outages'].includes(filter)) return;
    s.filter = filter;
    for (const button of s.root?.querySelectorAll('.alerts-filter-btn') ?? []) {
      button.classList.toggle('active', button.dataset.filter === filter);
    }
    if (s.entries.length > 0) render();
  }

  // Wires the view once its template is in place (the panel fills itself on first display).
  function wire(root) {
    if (!root || s.wired || !root.querySelector('#alerts-table-body')) return;
    s.root = root;
    s.wired = true;
    for (const button of root.querySelectorAll('.alerts-filter-btn')) {
      button.addEventListener('click', () => setFilter(button.dataset.filter));
    }
    render();
  }

  function updateBanner(banner = s.banner) {
    s.banner = banner ?? s.banner;
    const el = s.banner;
    if (!el) return null;
    const text = bannerText({ entries: s.entries, activeAlerts: deps.getActiveAlerts?.() ?? [], now: now(), lastViewedAt: deps.getLastViewedAt?.() ?? 0, t });
    el.textContent = text ?? t('live.events', { count: 0 });
    el.classList.toggle('hidden', text === null);
    return text;
  }

  bus?.on?.(LANGUAGE_CHANGED, () => {
    render();
    updateBanner();
  });

  return {
    updateAlerts,
    addAppEvent,
    setFilter,
    wire,
    render,
    updateBanner,
    rawEvents: () => [...(Array.isArray(s.eventLog?.events) ? s.eventLog.events : []), ...s.outages],
    entries: () => s.entries,
  };
}
