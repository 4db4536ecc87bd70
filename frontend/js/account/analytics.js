// Usage analytics (console tag [Analytics]): counts what the user does, captures uncaught
// errors, measures focused time and dish availability, and sends one summary document per
// period with submit_analytics. It runs only after the user agreed (consent.js).
//
// Captured errors are cleaned (home folders, addresses, identifiers, known secrets) and kept
// small, and the whole document is cut to fit the upload limit, so a flush never fails for its
// size and the breaker never opens because of errors that were captured.

import { cleanFreeText, scrubSecrets } from './privacy-filters.js';
import { invokeJson } from '../commands.js';

const TAG = '[Analytics]';
export const PAYLOAD_LIMIT = 65_536;
export const MAX_ERRORS = 20;
export const MESSAGE_CHARS = 1_024;
// Each stack keeps its first 2,048 characters (not 8,192): twenty of them still leave room
// for the rest of the document under the upload limit.
export const STACK_CHARS = 2_048;
export const FIRST_FLUSH_MS = 5_000;
export const FLUSH_EVERY_MS = 1_800_000;
export const RETRY_MS = [30_000, 120_000];
export const BREAKER_FAILURES = 3;

export const COUNTERS = Object.freeze([
  'speed_test_run', 'session_started', 'session_exported_json', 'session_exported_csv', 'session_exported_xlsx',
  'session_exported_pdf', 'ping_custom_added', 'traceroute_run', 'iperf_run', 'dns_run', 'port_check_run',
  'reboot_triggered', 'diagnostics_submitted', 'chart_expanded', 'weather_modal_opened', 'obstruction_modal_opened',
  'location_modal_opened', 'session_markers_added', 'session_route_toggled', 'sessions_viewed', 'theme_changed',
  'language_changed', 'scale_changed', 'device_names_set', 'client_device_names_set',
]);

const BUS_COUNTERS = [
  ['session-bar:record', 'session_started'], ['session-bar:marker', 'session_markers_added'],
  ['session-bar:route-toggle', 'session_route_toggled'], ['session:open-saved', 'sessions_viewed'],
];

const OS_NAMES = { windows: 'Windows', macos: 'macOS', linux: 'Linux' };

export function osDisplayName(type) {
  if (typeof type !== 'string' || !type) return 'unknown';
  return OS_NAMES[type.toLowerCase()] ?? type;
}

export function utf8Length(text) {
  return new TextEncoder().encode(text).length;
}

// h = h × 31 + code unit, wrapping at 32 bits.
export function fallbackHash(text) {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return `fallback_${Math.abs(h).toString(16)}`;
}

async function sha256Hex(text, subtle) {
  const digest = await subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export async function stackHash(stack, subtle = globalThis.crypto?.subtle) {
  if (!stack) return 'no_stack';
  if (!subtle?.digest) return fallbackHash(stack);
  try {
    return await sha256Hex(stack, subtle);
  } catch {
    return fallbackHash(stack);
  }
}

const iso = (ms) => new Date(ms).toISOString();
const zeroCounters = () => Object.fromEntries(COUNTERS.map((name) => [name, 0]));
const num = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const bool = (v, fallback) => (typeof v === 'boolean' ? v : fallback);

// The settings snapshot of the document; throws when the settings cannot be read.
export function settingsSnapshot(record, navigatorLanguage) {
  if (!record || typeof record !== 'object') throw new Error('settings not loaded');
  const list = (v) => (Array.isArray(v) ? v.length : 0);
  const retention = record.retention ?? {};
  return {
    theme: record.appearance?.theme || 'dark',
    locale: record.language || navigatorLanguage || 'unknown',
    ui_scale: num(record.uiScale, 100),
    polling_vozedudoz_ms: num(record.polling?.vozedudozMs, 1000),
    polling_router_ms: num(record.polling?.routerMs, 10000),
    weather_enabled: bool(record.weather?.enabled, false),
    notifications_enabled: bool(record.notifications?.enabled, true),
    custom_ping_target_count: list(record.customPingTargets),
    pinned_ping_target_count: list(record.pinnedPingTargets),
    has_custom_iperf_server: Boolean(record.myIperfServer),
    bind_interface_enabled: bool(record.network?.bindInterfaceEnabled, false),
    retention_background_days: num(retention.backgroundDays ?? retention.days, 30),
    retention_session_days: num(retention.sessionDays, 0),
    known_terminal_count: record.devices && typeof record.devices === 'object' ? Object.keys(record.devices).length : 0,
    translation_mode: bool(record.translationMode, false),
  };
}

// The document's JSON text, with the errors cut down step by step until it fits the limit:
// shorter stacks, then no stacks, then shorter messages, then fewer errors.
export function fitDocument(doc, limit = PAYLOAD_LIMIT) {
  let text = JSON.stringify(doc);
  if (utf8Length(text) <= limit) return text;
  const errors = doc.errors.map((e) => ({ ...e }));
  const attempt = () => JSON.stringify({ ...doc, errors });
  for (const cap of [1024, 512, 256, 0]) {
    for (const e of errors) e.stack_trace = e.stack_trace.slice(0, cap);
    text = attempt();
    if (utf8Length(text) <= limit) return text;
  }
  for (const e of errors) e.message = e.message.slice(0, 128);
  while (errors.length > 0) {
    text = attempt();
    if (utf8Length(text) <= limit) return text;
    errors.pop();
  }
  return attempt();
}

// deps: invoke(name, args), target (window: add/removeEventListener), timers {setTimeout,
// clearTimeout, setInterval, clearInterval}, now(), randomUUID(), subtle (SHA-256), appInfo() ->
// Promise<{version, osType, arch}>, secrets() -> Promise<string[]> (texts never to send),
// navigatorLanguage(), console.
export function createAnalytics(deps = {}) {
  const invoke = deps.invoke;
  const target = deps.target ?? globalThis;
  const timers = {
    setTimeout: globalThis.setTimeout.bind(globalThis), clearTimeout: globalThis.clearTimeout.bind(globalThis),
    setInterval: globalThis.setInterval.bind(globalThis), clearInterval: globalThis.clearInterval.bind(globalThis),
    ...deps.timers,
  };
  const now = deps.now ?? (() => Date.now());
  const randomUUID = deps.randomUUID ?? (() => globalThis.crypto.randomUUID());
  const subtle = 'subtle' in deps ? deps.subtle : globalThis.crypto?.subtle;
  const log = deps.console ?? console;
  const appInfo = deps.appInfo ?? (async () => ({}));
  const readSecrets = deps.secrets ?? (async () => []);
  const navigatorLanguage = deps.navigatorLanguage ?? (() => globalThis.navigator?.language);

  let run = null;

  function freshPeriod(r) {
    r.counters = zeroCounters();
    r.viewsOpened = {};
    r.viewDurations = {};
    r.focusEvents = 0;
    r.focusedTotal = 0;
    r.polls = 0;
    r.onlinePolls = 0;
    r.reconnects = 0;
    r.routerConnected = false;
    r.errors = [];
    r.periodStart = now();
  }

  function activeMs(r, at) {
    return r.focusedTotal + (r.focusedSince !== null ? at - r.focusedSince : 0);
  }

  function closeView(r, at) {
    if (r.currentView === null) return;
    r.viewDurations[r.currentView] = (r.viewDurations[r.currentView] ?? 0) + Math.round((at - r.viewStart) / 1000);
    r.viewStart = at;
  }

  function buildDocument(r) {
    const at = now();
    closeView(r, at);
    let snapshots = null;
    try {
      snapshots = settingsSnapshot(r.getConfig?.(), navigatorLanguage());
    } catch {
      snapshots = null;
    }
    return {
      session_id: r.sessionId,
      app_version: r.appVersion,
      edition: r.edition,
      os: r.os,
      arch: r.arch,
      errors: r.errors.map(({ key, ...e }) => e),
      counters: { ...r.counters },
      views_opened: { ...r.viewsOpened },
      view_durations: { ...r.viewDurations },
      engagement: { active_duration_seconds: Math.round(activeMs(r, at) / 1000), window_focus_events: r.focusEvents },
      connection: {
        dish_online_percent: r.polls > 0 ? Math.round((r.onlinePolls / r.polls) * 100) : null,
        dish_reconnects: r.reconnects,
        router_connected: r.routerConnected,
      },
      snapshots,
      period_start: iso(r.periodStart),
      period_end: iso(at),
    };
  }

  function refreshSecrets(r) {
    Promise.resolve()
      .then(() => readSecrets())
      .then((list) => { if (run === r && Array.isArray(list)) r.secrets = list.filter((s) => typeof s === 'string'); })
      .catch(() => {});
  }

  function onSuccess(r) {
    const at = now();
    const focused = r.focusedSince !== null;
    freshPeriod(r);
    r.focusedSince = focused ? at : null;
    if (r.currentView !== null) r.viewStart = at;
    r.failures = 0;
    clearRetry(r);
  }

  function clearRetry(r) {
    if (r.retry !== null) timers.clearTimeout(r.retry);
    r.retry = null;
  }

  function onFailure(r, reason) {
    log.warn(`${TAG} Flush failed:`, reason);
    r.failures += 1;
    clearRetry(r);
    if (r.failures >= BREAKER_FAILURES) {
      r.breakerOpen = true;
      log.warn(`${TAG} Circuit breaker open — stopping retries for this session`);
      return;
    }
    r.retry = timers.setTimeout(() => {
      r.retry = null;
      return flushRun(r);
    }, RETRY_MS[r.failures - 1]);
  }

  async function flushRun(r) {
    if (!r || r.inFlight || r.breakerOpen) return false;
    r.inFlight = true;
    try {
      const text = scrubSecrets(fitDocument(buildDocument(r)), r.secrets);
      let result;
      try {
        result = await invokeJson('submit_analytics', { payload: text }, invoke);
      } catch (error) {
        if (run === r) onFailure(r, error);
        return false;
      }
      if (run !== r) return result?.success === true;
      if (result?.success === true) {
        onSuccess(r);
        refreshSecrets(r);
        return true;
      }
      onFailure(r, result?.error ?? 'unknown error');
      return false;
    } finally {
      r.inFlight = false;
    }
  }

  const flush = () => flushRun(run);

  function count(name) {
    if (!run || !Object.hasOwn(run.counters, name)) return;
    run.counters[name] += 1;
  }

  function recordViewChange(view) {
    const r = run;
    if (!r || typeof view !== 'string' || !view) return;
    const at = now();
    closeView(r, at);
    r.viewsOpened[view] = (r.viewsOpened[view] ?? 0) + 1;
    r.currentView = view;
    r.viewStart = at;
  }

  function recordPoll(dishOnline, routerOnline) {
    const r = run;
    if (!r) return;
    r.polls += 1;
    if (dishOnline === true) r.onlinePolls += 1;
    if (routerOnline === true) r.routerConnected = true;
    if (dishOnline === true && r.lastDishOnline === false) r.reconnects += 1;
    r.lastDishOnline = dishOnline === true;
  }

  async function captureError(error) {
    const r = run;
    if (!r || r.errors.length >= MAX_ERRORS) return;
    const secrets = r.secrets;
    const type = (error && typeof error.name === 'string' && error.name) || 'Error';
    const rawMessage = error && typeof error === 'object' && 'message' in error ? error.message : error;
    const message = cleanFreeText(String(rawMessage ?? ''), secrets).slice(0, MESSAGE_CHARS);
    const stack = error && typeof error.stack === 'string' ? cleanFreeText(error.stack, secrets) : '';
    const hash = await stackHash(stack, subtle);
    if (run !== r || r.errors.length >= MAX_ERRORS) return;
    const held = r.errors.find((e) => e.stack_hash === hash);
    if (held) {
      held.occurrence_count += 1;
      return;
    }
    r.errors.push({
      error_type: type,
      message,
      stack_hash: hash,
      stack_trace: stack.slice(0, STACK_CHARS),
      occurrence_count: 1,
      timestamp: iso(now()),
    });
  }

  function listen(r, name, handler) {
    target.addEventListener?.(name, handler);
    r.listeners.push(() => target.removeEventListener?.(name, handler));
  }

  function start({ getConfig, saveConfig, eventBus, edition = 'pro' } = {}) {
    if (run) return;
    const r = {
      getConfig, saveConfig, edition, sessionId: randomUUID(), appVersion: 'dev', os: 'unknown', arch: null,
      failures: 0, breakerOpen: false, inFlight: false, retry: null, timers: [], listeners: [], secrets: [],
      focusedSince: now(), currentView: null, viewStart: now(), lastDishOnline: null,
    };
    freshPeriod(r);
    run = r;
    Promise.resolve()
      .then(() => appInfo())
      .then((info) => {
        if (run !== r || !info) return;
        if (typeof info.version === 'string' && info.version) r.appVersion = info.version;
        r.os = osDisplayName(info.osType);
        if (typeof info.arch === 'string' && info.arch) r.arch = info.arch;
      })
      .catch(() => {});
    refreshSecrets(r);
    for (const [event, counter] of BUS_COUNTERS) {
      const off = eventBus?.on?.(event, () => count(counter));
      if (typeof off === 'function') r.listeners.push(off);
    }
    const offView = eventBus?.on?.('view:change', (payload) => recordViewChange(payload?.view));
    if (typeof offView === 'function') r.listeners.push(offView);
    listen(r, 'error', (event) => { captureError(event?.error ?? event?.message ?? 'Unknown error'); });
    listen(r, 'unhandledrejection', (event) => { captureError(event?.reason ?? 'Unhandled rejection'); });
    listen(r, 'focus', () => {
      if (r.focusedSince === null) r.focusedSince = now();
      r.focusEvents += 1;
    });
    listen(r, 'blur', () => {
      if (r.focusedSince === null) return;
      r.focusedTotal += now() - r.focusedSince;
      r.focusedSince = null;
    });
    listen(r, 'pagehide', () => { flushRun(r); });
    r.timers.push(timers.setTimeout(() => flushRun(r), FIRST_FLUSH_MS));
    r.intervals = [timers.setInterval(() => flushRun(r), FLUSH_EVERY_MS)];
    log.log?.(`${TAG} Started`);
  }

  function stop() {
    const r = run;
    if (!r) return Promise.resolve(false);
    const last = flushRun(r);
    for (const id of r.timers) timers.clearTimeout(id);
    for (const id of r.intervals ?? []) timers.clearInterval(id);
    clearRetry(r);
    for (const off of r.listeners) {
      try { off(); } catch { /* a listener that is already gone */ }
    }
    run = null;
    log.log?.(`${TAG} Stopped`);
    return last;
  }

  return {
    start, stop, flush, count, recordViewChange, recordPoll, captureError,
    isRunning: () => run !== null,
    isBreakerOpen: () => run?.breakerOpen === true,
    // For checks: the document that a flush would send now.
    peekDocument: () => (run ? buildDocument(run) : null),
  };
}

// ---- the page's one instance ----

let shared = null;
let sharedDeps = {};

// Called once by the page's wiring with the real collaborators.
export function configureAnalytics(deps) {
  sharedDeps = deps ?? {};
}

function analytics() {
  if (!shared) shared = createAnalytics(sharedDeps);
  return shared;
}

export const startAnalytics = (options) => analytics().start(options);
export const stopAnalytics = () => analytics().stop();
export const countUsage = (name) => {
  try {
    analytics().count(name);
  } catch {
    // counting never fails
  }
};
export const recordAnalyticsPoll = (dishOnline, routerOnline) => analytics().recordPoll(dishOnline, routerOnline);
export const isAnalyticsRunning = () => analytics().isRunning();
