// The front end's consumer of the collector: keeps the live telemetry record from the
// collector's events, starts the collector, tracks whether the dish is online, shows the
// offline banner and handles the window's return from being hidden.

import { invokeJson } from '../commands.js';
import {
  applyDishStatus, applyObstructionMap, applyRouterStatus, createRecord, dishStatusOf, readSelfTest, selfTestEdge,
} from './telemetry-record.js';
import { createThrottledLog } from './throttled-log.js';
import { createOfflineBanner } from './offline-banner.js';
import { createStoreBanner } from './store-banner.js';
import { callHook } from './hooks.js';
import { activeAlerts } from './alerts.js';
import { pick, pickObject, publicIpText, UNKNOWN_TEXT } from './values.js';
import { latestPowerWatts } from '../splash/splash-figures.js';
import { LANGUAGE_CHANGED } from '../core/language-change.js';

const COALESCE_MS = 500;
const CATCHUP_EVENT_MS = 5_000;
const CATCHUP_BACKFILL_MS = 60_000;
const OFFLINE_AFTER_MS = 3_000;
const SELF_TEST_EVERY_MS = 5 * 60_000;
const PUBLIC_IP_COOLDOWN_MS = 30_000;
const RETURN_SETTLE_MS = 300;

export const COLLECTOR_EVENTS = [
  'collector:dish', 'collector:dish-offline', 'collector:router', 'collector:gps', 'collector:power',
  'collector:store-blocked', 'collector:store-resumed',
];

function payloadText(payload) {
  if (typeof payload === 'string') return payload;
  if (payload === undefined || payload === null) return '';
  return JSON.stringify(payload);
}

// deps: invoke, listen, bus, t, announce, addLog, settings { pollMs(), routerAbsent() },
// strip { refresh(record, context), setPublicIp(text) }, hooks, clock, document, window, console.
export function createVozedudoz(deps) {
  const {
    invoke, listen, bus, t, announce = () => {}, addLog = () => {}, settings, strip, hooks = {},
    document: doc = globalThis.document, window: win = globalThis.window, console: log = console,
  } = deps;
  const clock = {
    now: () => Date.now(),
    setTimeout: (...a) => globalThis.setTimeout(...a),
    clearTimeout: (id) => globalThis.clearTimeout(id),
    setInterval: (...a) => globalThis.setInterval(...a),
    ...deps.clock,
  };
  const logThrottled = createThrottledLog({ now: clock.now, log });
  const banner = createOfflineBanner({ t, timers: clock });
  const storeBanner = createStoreBanner({ t, timers: clock });
  const sleep = (ms) => new Promise((resolve) => clock.setTimeout(resolve, ms));

  const record = createRecord();
  const callbacks = { onVozedudozUpdate: null, onReconnect: null, onTerminalSwitch: null, onRetext: null };
  const s = {
    started: false,
    eventCount: 0,
    lastEventAt: null,
    pending: null,
    coalesceTimer: null,
    lastSentId: null,
    lastKnownId: null,
    selfTest: null,
    firstAfterOutage: false,
    online: false,
    offlineShown: false,
    lastOnlineAt: null,
    recheckTimer: null,
    lastDrawnSnr: null,
    publicIp: UNKNOWN_TEXT,
    lastIpAttempt: null,
    returning: false,
    chartsBackfilled: false,
    lastDish: null,
    lastRouter: null,
  };

  const isVisible = () => !doc || doc.visibilityState !== 'hidden';

  // ---- refresh cycle and connection state ----

  function scheduleOfflineRecheck() {
    if (s.recheckTimer !== null) return;
    const wait = Math.max(0, s.lastOnlineAt + OFFLINE_AFTER_MS - clock.now());
    s.recheckTimer = clock.setTimeout(() => {
      s.recheckTimer = null;
      if (!record.dishOnline && s.online) refreshCycle();
    }, wait);
  }

  // The lost form of the banner, also when the dish has not answered once since start.
  function showOffline() {
    s.offlineShown = true;
    announce(t('a11y.connectionLost'), 'assertive');
    banner.showLost();
    addLog('error', t('log.connectionToTerminalLost'));
  }

  function markOnline() {
    const at = clock.now();
    if (!s.online && (s.eventCount > 1 || s.offlineShown)) {
      announce(t('a11y.connectionRestored'), 'polite');
      banner.showRestored();
      if (s.lastOnlineAt !== null) {
        addLog('success', t('log.connectionRestoredWithDowntime', { seconds: Math.round((at - s.lastOnlineAt) / 1000) }));
      } else {
        addLog('success', t('log.connectionRestored'));
      }
      try {
        callbacks.onReconnect?.();
      } catch (error) {
        log.error('[Vozedudoz] Reconnect handler failed:', error);
      }
    }
    s.lastOnlineAt = at;
    s.online = true;
    s.offlineShown = false;
  }

  function markOfflineIfDue() {
    if (!s.online) {
      if (!s.offlineShown && s.lastOnlineAt === null) showOffline();
      return;
    }
    if (clock.now() - s.lastOnlineAt < OFFLINE_AFTER_MS) {
      // A lone offline report right after a sample: look again once the grace time is over.
      scheduleOfflineRecheck();
      return;
    }
    s.online = false;
    showOffline();
  }

  function refreshCycle() {
    try {
      strip?.refresh(record, { visible: isVisible(), selfTest: s.selfTest, publicIp: s.publicIp });
    } catch (error) {
      log.error('[Vozedudoz] Strip refresh failed:', error);
    }
    if (record.dishOnline) markOnline();
    else markOfflineIfDue();
    try {
      callbacks.onVozedudozUpdate?.(s.online ? record : null);
    } catch (error) {
      log.error('[Vozedudoz] Telemetry update handler failed:', error);
    }
  }

  // A change of language words the record's texts (uptime, alerts, power) again from the last
  // answers, and the strip and the live view with them, without waiting for the next answer: no
  // reading is counted, recorded or charted again.
  function retext() {
    if (s.lastDish) {
      // Only a new answer says whether the dish is there: the last one is read for its texts.
      const online = record.dishOnline;
      applyDishStatus(record, s.lastDish, t);
      record.dishOnline = online;
      record.activeAlerts = activeAlerts(record.alerts, t);
    }
    if (s.lastRouter) applyRouterStatus(record, s.lastRouter, t);
    try {
      strip?.redraw?.(record, { visible: isVisible(), selfTest: s.selfTest });
      callbacks.onRetext?.(s.online ? record : null);
    } catch (error) {
      log.error('[Vozedudoz] Redrawing the texts in the new language failed:', error);
    }
  }

  // ---- device requests of this module ----

  async function fetchObstructionMap() {
    try {
      const answer = await invokeJson('dish_request', { command: 'dish_get_obstruction_map' }, invoke);
      return applyObstructionMap(record, answer);
    } catch {
      return false;
    }
  }

  function drawThumbnailIfChanged() {
    if (record.obstruction.snrData === s.lastDrawnSnr) return;
    s.lastDrawnSnr = record.obstruction.snrData;
    callHook(hooks, 'drawObstructionThumbnail', record);
  }

  async function fetchSelfTest() {
    if (!record.dishOnline) return;
    try {
      const answer = await invokeJson('dish_request', { command: 'get_diagnostics' }, invoke);
      const next = readSelfTest(answer);
      const edge = selfTestEdge(s.selfTest, next);
      s.selfTest = next;
      record.selfTest = next;
      if (edge) bus.emit('self-test:transition', { edge, state: next });
    } catch (error) {
      logThrottled('[Vozedudoz] get_diagnostics failed', error);
    }
  }

  function sendCollectorStart(deviceId) {
    s.lastSentId = deviceId;
    return Promise.resolve()
      .then(() => invoke('start_collector', { pollMs: settings.pollMs(), deviceId, routerAbsent: settings.routerAbsent() }));
  }

  function followTerminalId(payload) {
    const status = dishStatusOf(payload);
    const info = pickObject(status, 'deviceInfo');
    const id = record.device.id;
    if (info) {
      const member = (name) => {
        const value = pick(info, name);
        return typeof value === 'string' && value !== '' ? value : 'unknown';
      };
      callHook(hooks, 'firmwareSnapshot', {
        terminalId: member('id'), hwRevision: member('hardwareVersion'),
        fwVersion: member('softwareVersion'), countryCode: member('countryCode'),
      });
    }
    if (!id) return;
    if (s.lastKnownId !== null && id !== s.lastKnownId) {
      log.log(`[Vozedudoz] Terminal changed: ${s.lastKnownId} \u2192 ${id}`);
      s.selfTest = null;
      record.selfTest = null;
      fetchSelfTest();
      fetchObstructionMap();
      refreshPublicIp(true);
      try {
        callbacks.onTerminalSwitch?.(id, record.device.hardwareVersion);
      } catch (error) {
        log.error('[Vozedudoz] Terminal switch handler failed:', error);
      }
    }
    s.lastKnownId = id;
    if (id !== s.lastSentId) {
      sendCollectorStart(id).catch((error) => log.error('[Vozedudoz] Failed to update collector device ID:', error));
    }
  }

  // ---- collector events ----

  function processDish(text) {
    let parsed;
    try {
      parsed = JSON.parse(text);
    } catch (error) {
      logThrottled('Collector dish event parse error', error);
      return;
    }
    s.lastDish = parsed;
    applyDishStatus(record, parsed, t);
    record.activeAlerts = activeAlerts(record.alerts, t);
    s.eventCount += 1;
    const at = clock.now();
    if (s.lastEventAt !== null && at - s.lastEventAt > CATCHUP_EVENT_MS) {
      bus.emit('vozedudoz:catchup', { gapMs: at - s.lastEventAt });
    }
    s.lastEventAt = at;
    followTerminalId(parsed);
    refreshCycle();
    if (isVisible()) {
      drawThumbnailIfChanged();
      if (s.eventCount === 1 || s.eventCount % 10 === 0) {
        fetchObstructionMap().then((changed) => changed && isVisible() && drawThumbnailIfChanged());
      }
    }
    if (s.eventCount === 1 || s.firstAfterOutage) {
      s.firstAfterOutage = false;
      fetchSelfTest();
    }
  }

  function onDish(payload) {
    const text = payloadText(payload);
    if (s.lastEventAt !== null && clock.now() - s.lastEventAt < COALESCE_MS) {
      s.pending = text;
      if (s.coalesceTimer === null) {
        s.coalesceTimer = clock.setTimeout(() => {
          s.coalesceTimer = null;
          const latest = s.pending;
          s.pending = null;
          if (latest !== null) processDish(latest);
        }, COALESCE_MS);
      }
      return;
    }
    processDish(text);
  }

  // What the start-up splash learnt, shown before the collector's first reading: its status
  // answer and power when the dish answered, the offline state when it did not.
  function seedFromSplash({ connection = null, status = null, history = null } = {}) {
    if (s.eventCount > 0 || s.online || s.offlineShown) return;
    if (connection?.dish !== true) {
      if (connection) refreshCycle();
      return;
    }
    let parsed = status;
    try {
      if (typeof status === 'string') parsed = JSON.parse(status);
    } catch (error) {
      logThrottled('Splash status parse error', error);
      return;
    }
    if (!parsed || typeof parsed !== 'object') return;
    applyDishStatus(record, parsed, t);
    record.activeAlerts = activeAlerts(record.alerts, t);
    const watts = latestPowerWatts(history);
    if (watts !== null) record.power = watts;
    refreshCycle();
  }

  function onDishOffline() {
    record.dishOnline = false;
    s.firstAfterOutage = true;
    refreshCycle();
  }

  function onRouter(payload) {
    let parsed;
    try {
      parsed = JSON.parse(payloadText(payload));
    } catch (error) {
      logThrottled('Collector router event parse error', error);
      return;
    }
    const wasOnline = record.routerOnline;
    s.lastRouter = parsed;
    applyRouterStatus(record, parsed, t);
    bus.emit('vozedudoz:update', record);
    callHook(hooks, 'countUsage', 'router_poll', record.routerOnline);
    if (record.routerOnline && !wasOnline) callHook(hooks, 'countUsage', 'router_reconnect', true);
  }

  function onGps(payload) {
    bus.emit('gps:update', payload);
  }

  function onPower(payload) {
    let value;
    try {
      value = JSON.parse(payloadText(payload));
    } catch {
      return;
    }
    if (typeof value === 'number' && Number.isFinite(value)) record.power = value;
  }

  // The collector's word on the store: samples cannot be written, or are written again.
  function onStoreEvent(show, payload) {
    let value;
    try {
      value = JSON.parse(payloadText(payload));
    } catch {
      return;
    }
    if (value && typeof value === 'object') show(value);
  }

  const HANDLERS = {
    'collector:dish': onDish,
    'collector:dish-offline': onDishOffline,
    'collector:router': onRouter,
    'collector:gps': onGps,
    'collector:power': onPower,
    'collector:store-blocked': (payload) => onStoreEvent(storeBanner.showBlocked, payload),
    'collector:store-resumed': (payload) => onStoreEvent(storeBanner.showResumed, payload),
  };

  // ---- public IP ----

  async function refreshPublicIp(force = false) {
    const at = clock.now();
    if (!force && s.lastIpAttempt !== null && at - s.lastIpAttempt < PUBLIC_IP_COOLDOWN_MS) {
      log.log('[PublicIP] Skipped \u2014 cooldown active');
      return s.publicIp;
    }
    s.lastIpAttempt = at;
    try {
      const answer = await invokeJson('fetch_public_ip', {}, invoke);
      const text = publicIpText(answer ?? {});
      if (text) s.publicIp = text;
    } catch (error) {
      logThrottled('[Vozedudoz] Public IP fetch failed', error);
    }
    strip?.setPublicIp?.(s.publicIp);
    return s.publicIp;
  }

  // ---- window return and catch-up ----

  async function rerunBackfillAndPings() {
    const id = record.device.id;
    if (!id) return;
    if (s.chartsBackfilled) {
      try {
        await callHook(hooks, 'backfillLiveCharts', id);
      } catch (error) {
        log.warn('[Vozedudoz] Backfill failed:', error);
      }
    }
    try {
      await callHook(hooks, 'pingCatchUp');
    } catch (error) {
      log.warn('[Vozedudoz] Ping catch-up failed:', error);
    }
  }

  function onCatchup({ gapMs } = {}) {
    if (!(gapMs > CATCHUP_BACKFILL_MS)) return;
    const seconds = Math.round(gapMs / 1000);
    log.log(`[Catchup] Gap of ${seconds}s detected \u2014 backfilling charts`);
    addLog('info', `Backfilling charts after ${seconds}s gap`);
    rerunBackfillAndPings();
  }

  async function resumeRefresh() {
    refreshCycle();
    s.lastDrawnSnr = record.obstruction.snrData;
    callHook(hooks, 'drawObstructionThumbnail', record);
    if (await fetchObstructionMap()) drawThumbnailIfChanged();
  }

  // The collector's page events: on while the page is seen or a recording needs them.
  function sendUiEvents() {
    const enabled = isVisible() || Boolean(callHook(hooks, 'isRecording'));
    return Promise.resolve()
      .then(() => invoke('set_collector_ui_events', { enabled }))
      .catch((error) => log.warn('[Vozedudoz] The collector\'s page events could not be set:', error));
  }

  async function onVisibilityChange() {
    const visible = isVisible();
    callHook(hooks, 'pauseCharts', !visible);
    sendUiEvents();
    if (!visible) return;
    s.lastEventAt = null;
    if (s.returning) return;
    s.returning = true;
    try {
      await resumeRefresh();
      Promise.resolve().then(() => invoke('collector_flush_now', {})).catch(() => {});
      await sleep(RETURN_SETTLE_MS);
      if (record.device.id) {
        await rerunBackfillAndPings();
        callHook(hooks, 'refreshSnapshotCharts');
        callHook(hooks, 'refreshRouterView');
      }
    } catch (error) {
      log.error('[Vozedudoz] Window return handling failed:', error);
    } finally {
      s.returning = false;
    }
  }

  // ---- start ----

  async function startLiveVozedudoz() {
    if (s.started) return;
    s.started = true;
    s.eventCount = 0;
    s.selfTest = null;
    s.lastSentId = null;
    for (const name of COLLECTOR_EVENTS) {
      const handler = HANDLERS[name];
      Promise.resolve()
        .then(() => listen(name, (event) => handler(event?.payload)))
        .catch((error) => log.error(`[Vozedudoz] Failed to listen to ${name}:`, error));
    }
    bus.on('vozedudoz:catchup', onCatchup);
    bus.on(LANGUAGE_CHANGED, retext);
    clock.setInterval(() => { fetchSelfTest(); }, SELF_TEST_EVERY_MS);
    doc?.addEventListener?.('visibilitychange', () => { onVisibilityChange(); });
    // A window started hidden (to the tray) sends no change event: hold the charts and the events now.
    // A shown one turns the events on: the flag outlives the page, and the page before this one
    // (a reload, a web process that ended) may have turned them off as it went.
    if (!isVisible()) onVisibilityChange();
    else await sendUiEvents();
    win?.addEventListener?.('focus', () => { refreshPublicIp(false); });
    try {
      await sendCollectorStart('');
    } catch (error) {
      logThrottled('Failed to start collector', error);
    }
    refreshPublicIp(true);
    callHook(hooks, 'startGpsListener');
  }

  async function resetDeviceChannels() {
    log.log('[Vozedudoz] Manual channel reset requested');
    await invoke('reset_channels', {});
    log.log('[Vozedudoz] Channels reset \u2014 both devices set to connected');
  }

  async function restartPolling() {
    if (!s.started) return;
    const pollMs = settings.pollMs();
    await invoke('set_collector_intervals', { pollMs });
    log.log(`[Vozedudoz] Polling restarted: ${pollMs}ms`);
  }

  return {
    init(refs = {}, { onVozedudozUpdate, onReconnect, onTerminalSwitch, onRetext } = {}) {
      banner.attach(refs.offlineBanner ?? {});
      storeBanner.attach(refs.storeBanner ?? {});
      Object.assign(callbacks, { onVozedudozUpdate, onReconnect, onTerminalSwitch, onRetext });
    },
    startLiveVozedudoz,
    getVozedudoz: () => record,
    getTerminalId: () => record.device.id,
    getHardwareVersion: () => record.device.hardwareVersion,
    getLastRouterData: () => record.rawRouterData,
    isStarted: () => s.started,
    isDishOnlineWithLatency: () => record.dishOnline && record.latency > 0,
    getSelfTest: () => s.selfTest,
    getPublicIpText: () => s.publicIp,
    setPower(watts) {
      const value = Number(watts);
      if (Number.isFinite(value)) record.power = value;
    },
    setChartsBackfilled(done = true) {
      s.chartsBackfilled = Boolean(done);
    },
    resetSessionPeaks: () => strip?.resetSessionPeaks?.(),
    refreshPublicIp,
    restartPolling,
    resetDeviceChannels,
    resumeRefresh,
    rawDataText(source) {
      const data = source === 'router' ? record.rawRouterData : record.rawDishData;
      return data === null || data === undefined ? t('common.noData') : JSON.stringify(data, null, 2);
    },
    banner,
    storeBanner,
    // For the page's own tests and the debug view.
    seedFromSplash,
    handleEvent: (name, payload) => HANDLERS[name]?.(payload),
    handleVisibilityChange: onVisibilityChange,
  };
}
