// Hardware insights: with the user's consent, at most once a UTC day per dish, a full snapshot
// of the firmware report (cleaned of everything personal) when the dish's firmware is new to
// us, else a small heartbeat. Failures are logged and never shown.
import { invoke as bridgeInvoke } from '../core/bridge.js';
import {
  buildFullSnapshot, buildHeartbeat, cleanReport, hasTerminalId, osName, terminalHash,
} from './hardware-insights-snapshot.js';
import { jsonOrNull } from '../core/json.js';

const TAG = '[FirmwareSnapshots]';
export const ATTEMPT_THROTTLE_MS = 3_600_000;
export const DAILY_GATE_MS = 86_400_000;

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const utcDate = (ms) => new Date(ms).toISOString().slice(0, 10);

// The 00:00 UTC that starts a stored YYYY-MM-DD date; NaN when it is not one.
function dayStart(text) {
  return typeof text === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(text) ? Date.parse(`${text}T00:00:00Z`) : NaN;
}

// deps: invoke(name, args), loadFilters() -> { sanitiseBundle, redactForSharing }, now(),
// digest(bytes), console.
export function createHardwareInsights(deps = {}) {
  const invoke = deps.invoke;
  const now = deps.now ?? (() => Date.now());
  const log = deps.console ?? console;
  const loadFilters = deps.loadFilters ?? (() => Promise.reject(new Error('privacy filters are not available')));

  let run = null; // the state of one start; null while stopped
  let generation = 0;

  function start({ getConfig, setConfig, saveConfig, edition, getDishOnline, getRouterOnline } = {}) {
    if (run) return false;
    generation += 1;
    const mine = generation;
    run = {
      getConfig, setConfig, saveConfig, edition: edition ?? null, getDishOnline, getRouterOnline,
      app: { version: 'dev', os: 'unknown', arch: null }, busy: false, attempts: new Map(),
    };
    const app = run.app;
    const ask = (name) => Promise.resolve().then(() => invoke(name, {}));
    ask('plugin:app|version').then((v) => { if (mine === generation && typeof v === 'string' && v) app.version = v; }, () => {});
    ask('plugin:os|os_type').then((v) => { if (mine === generation) app.os = osName(v); }, () => {});
    ask('plugin:os|arch').then((v) => { if (mine === generation && typeof v === 'string' && v) app.arch = v; }, () => {});
    return true;
  }

  function stop() {
    run = null;
    generation += 1;
  }

  const settingsOf = (r) => {
    const record = r.getConfig?.()?.hardware_insights;
    return isObject(record) ? record : {};
  };

  // Still the same start, and the user has not switched the service off meanwhile.
  const stillWanted = (r, mine) => run === r && generation === mine && settingsOf(r).enabled === true;

  // Which snapshot the update asks for, or null when it asks for none.
  function decide(r, key, fwVersion, at) {
    const last = r.attempts.get(key);
    if (last !== undefined && at - last < ATTEMPT_THROTTLE_MS) return null;
    const settings = settingsOf(r);
    if (settings.enabled !== true) return null;
    const dates = isObject(settings.lastSnapshotDates) ? settings.lastSnapshotDates : {};
    const start = dayStart(dates[key]);
    if (Number.isFinite(start) && at - start < DAILY_GATE_MS) return null;
    const versions = isObject(settings.lastFirmwareVersions) ? settings.lastFirmwareVersions : {};
    return typeof versions[key] === 'string' && versions[key] === fwVersion ? 'heartbeat' : 'full';
  }

  async function buildFull(r, update, hash, mine) {
    const report = jsonOrNull(await invoke('collect_firmware_report', {
      dish: r.getDishOnline?.() ?? true,
      router: r.getRouterOnline?.() ?? false,
    }));
    if (!isObject(report)) throw new Error('the firmware report is not a JSON object');
    if (!stillWanted(r, mine)) return null;
    const cleaned = cleanReport(report, await loadFilters(), hash);
    return buildFullSnapshot({ update, app: { ...r.app, edition: r.edition }, report, cleaned, timestamp: new Date(now()).toISOString() });
  }

  async function send(r, snapshot) {
    try {
      const result = jsonOrNull(await invoke('submit_firmware_snapshot', { payload: JSON.stringify(snapshot) }));
      if (result?.success === true) return true;
      log.warn(`${TAG} Upload not accepted:`, result?.error ?? 'no result');
    } catch (error) {
      log.warn(`${TAG} Upload failed:`, error?.message ?? error);
    }
    return false;
  }

  async function remember(r, key, fwVersion, at) {
    const settings = settingsOf(r);
    const dates = isObject(settings.lastSnapshotDates) ? settings.lastSnapshotDates : {};
    const versions = isObject(settings.lastFirmwareVersions) ? settings.lastFirmwareVersions : {};
    r.setConfig?.('hardware_insights', {
      ...settings,
      lastSnapshotDates: { ...dates, [key]: utcDate(at) },
      lastFirmwareVersions: { ...versions, [key]: fwVersion },
    });
    try {
      await r.saveConfig?.();
    } catch (error) {
      log.error(`${TAG} Failed to save the snapshot state:`, error);
    }
  }

  // update: { terminalId, hwRevision, fwVersion, countryCode } ("unknown" for a missing text).
  // Resolves when the attempt it started (if any) is over.
  async function dishUpdate(update = {}) {
    const r = run;
    if (!r || r.busy) return;
    const mine = generation;
    const key = hasTerminalId(update.terminalId) ? update.terminalId : 'unknown';
    const fwVersion = typeof update.fwVersion === 'string' && update.fwVersion !== '' ? update.fwVersion : 'unknown';
    const at = now();
    const kind = decide(r, key, fwVersion, at);
    if (!kind) return;
    r.busy = true;
    r.attempts.set(key, at);
    try {
      let hash = null;
      try {
        hash = await terminalHash(update.terminalId, deps.digest);
      } catch (error) {
        log.warn(`${TAG} Terminal hash unavailable:`, error?.message ?? error);
      }
      let snapshot;
      if (kind === 'full') {
        try {
          snapshot = await buildFull(r, update, hash, mine);
        } catch (error) {
          log.error(`${TAG} Failed to collect snapshot:`, error?.message ?? error);
          return;
        }
      } else {
        snapshot = buildHeartbeat({ update, app: r.app, hash, timestamp: new Date(now()).toISOString() });
      }
      if (!snapshot || !stillWanted(r, mine)) return;
      if (await send(r, snapshot) && stillWanted(r, mine)) await remember(r, key, fwVersion, at);
    } finally {
      r.busy = false;
    }
  }

  return { start, stop, dishUpdate, isStarted: () => run !== null };
}

// Which of the privacy-filter modules holds the two filters the snapshot needs.
async function loadPrivacyFilters() {
  const found = {};
  for (const path of ['./privacy-filters.js', './support-bundle.js']) {
    try {
      const module = await import(path);
      for (const name of ['sanitiseBundle', 'redactForSharing']) {
        if (!found[name] && typeof module[name] === 'function') found[name] = module[name];
      }
    } catch {
      // Not part of the page: the other module may hold them.
    }
  }
  return found;
}

let shared = null;
const sharedInsights = () => {
  if (!shared) shared = createHardwareInsights({ invoke: bridgeInvoke, loadFilters: loadPrivacyFilters });
  return shared;
};

// The page's one module. deps: { getConfig, setConfig, saveConfig, edition, getDishOnline, getRouterOnline }.
export function startHardwareInsights(deps = {}) {
  return sharedInsights().start(deps);
}

export function stopHardwareInsights() {
  shared?.stop();
}

export function hardwareInsightsDishUpdate(update) {
  return shared ? shared.dishUpdate(update) : Promise.resolve();
}
