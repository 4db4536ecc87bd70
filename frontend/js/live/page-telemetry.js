// The page's handlers of the live telemetry: the fan-out of every update, router presence,
// the glance identity, and what a reconnect or a terminal switch refreshes.

import { callHook } from './hooks.js';
import { collectorStatus, namedText } from '../core/collector-status.js';

// deps: vozedudoz, strip, liveView, speedTest, hooks, invoke, t, addLog, config
// { getDevices, setConfig, saveConfig, getNetworkSettings }, currentView(), isVisible(), document.
export function createPageTelemetry(deps) {
  const { vozedudoz, strip, liveView, speedTest, hooks = {}, invoke, t, addLog = () => {}, config } = deps;
  const currentView = deps.currentView ?? (() => 'live');
  const isVisible = deps.isVisible ?? (() => globalThis.document?.visibilityState !== 'hidden');
  const doc = deps.document ?? globalThis.document;
  const log = deps.console ?? console;
  let glanceName = null;
  let routerHanded = null;

  function refreshGlanceIdentity(record) {
    if (!record?.device?.id) return;
    const name = strip.displayName(record).text;
    if (name === glanceName) return;
    glanceName = name;
    Promise.resolve()
      .then(() => invoke('set_glance_identity', { terminalName: name || null }))
      .catch(() => { glanceName = null; });
  }

  // The banner counts the dish's active alerts: drawn again when they change, not only after a
  // backfill (a restored page has none yet when its backfill ends).
  let alertsShown = '[]';
  function followActiveAlerts(record) {
    const now = JSON.stringify(record?.activeAlerts ?? []);
    if (now === alertsShown) return;
    alertsShown = now;
    callHook(hooks, 'refreshAlertsBanner');
  }

  function onVozedudozUpdate(sample) {
    const record = vozedudoz.getVozedudoz();
    if (callHook(hooks, 'isRecording')) callHook(hooks, 'recordSample', sample);
    refreshGlanceIdentity(record);
    if (sample) followActiveAlerts(record);
    liveView.setOffline?.(!sample);
    if (!isVisible()) return;
    callHook(hooks, 'pushChartSample', sample);
    callHook(hooks, 'writeChartLabels', sample);
    const view = currentView();
    if (view === 'live' && sample) {
      liveView.updateHealth(sample.latency, sample.dropRate, sample.device.uptimeSeconds);
      liveView.updateHealthFooter(sample);
      liveView.updatePowerFooter({ daily: sample.powerDaily, peak: sample.powerPeak, avg: sample.powerAvg });
    }
    const refresh = hooks.viewRefresh?.[view];
    if (view !== 'live' && typeof refresh === 'function') refresh(sample);
  }

  // The last reading's texts in a new language: the live view's power footer keeps the texts it was
  // given, in whichever view the language changed (the live view may be the next one shown).
  function onRetext(sample) {
    if (!sample) return;
    liveView.updatePowerFooter({ daily: sample.powerDaily, peak: sample.powerPeak, avg: sample.powerAvg });
  }

  // Router presence: the speed-test button follows it, and a router that shows up while the
  // settings say there is none switches that setting off.
  function setInitialRouterPresence(present) {
    routerHanded = Boolean(present);
    speedTest.setRouterAvailable(routerHanded);
  }

  async function onRouterUpdate(record) {
    if (!record) return;
    if (record.routerOnline !== routerHanded) {
      routerHanded = record.routerOnline;
      speedTest.setRouterAvailable(routerHanded);
    }
    if (!record.routerOnline || config.getNetworkSettings().routerAbsent !== true) return;
    config.setConfig('network', { ...config.getNetworkSettings(), routerAbsent: false });
    const checkbox = doc?.getElementById?.('setting-router-absent');
    if (checkbox) checkbox.checked = false;
    addLog('info', t('log.routerDetected'));
    await config.saveConfig();
    try {
      await invoke('set_collector_router_absent', { absent: false });
    } catch (error) {
      log.error('[Index] Failed to sync router-absent flag to collector:', error);
    }
  }

  // The terminal the charts are filled for: the one the page has heard of, else the one the
  // collector polls (a page restored or opened beside another skips the splash's reading).
  async function terminalId() {
    return vozedudoz.getTerminalId() || namedText((await collectorStatus(invoke, log))?.deviceId);
  }

  // Runs the chart backfill when the chart module is there; null when it is not.
  async function backfill() {
    if (typeof hooks.backfillLiveCharts !== 'function') return null;
    const id = await terminalId();
    try {
      const result = await hooks.backfillLiveCharts(id);
      vozedudoz.setChartsBackfilled(true);
      return { ok: true, result };
    } catch (error) {
      return { ok: false, error };
    }
  }

  function applyBackfill(result) {
    if (result?.power !== undefined) vozedudoz.setPower(result.power);
    callHook(hooks, 'applyAlerts', result?.eventLog ?? [], result?.outages ?? []);
  }

  async function onReconnect() {
    addLog('info', t('log.reconnectedRefreshing'));
    const outcome = await backfill();
    if (!outcome) return;
    if (outcome.ok) {
      addLog('success', t('log.dataRefreshedAfterReconnect'));
      applyBackfill(outcome.result);
    } else {
      addLog('warn', t('log.couldNotRefreshReconnect'));
    }
  }

  async function rememberTerminal(id, hardware) {
    const devices = { ...(config.getDevices() ?? {}) };
    const entry = devices[id];
    if (entry && typeof entry === 'object') {
      if (!entry.hardware && hardware) devices[id] = { ...entry, hardware };
      else return;
    } else {
      devices[id] = { name: null, hardware };
    }
    config.setConfig('devices', devices);
    await config.saveConfig();
  }

  async function onTerminalSwitch(id, hardwareVersion) {
    const record = vozedudoz.getVozedudoz();
    addLog('info', t('log.terminalSwitched', { name: strip.displayName(record).text || hardwareVersion, id }));
    await rememberTerminal(id, hardwareVersion);
    refreshGlanceIdentity(record);
    if (callHook(hooks, 'isRecording')) {
      addLog('info', t('log.stoppingRecordingTerminalSwitch'));
      await callHook(hooks, 'stopRecording');
    }
    callHook(hooks, 'clearLiveCharts');
    strip.resetSessionPeaks();
    const outcome = await backfill();
    if (!outcome) return;
    if (outcome.ok) applyBackfill(outcome.result);
    else addLog('warn', t('log.couldNotRefreshTerminalSwitch'));
  }

  return {
    onVozedudozUpdate,
    onRetext,
    onReconnect,
    onTerminalSwitch,
    onRouterUpdate,
    setInitialRouterPresence,
    backfill,
    applyBackfill,
  };
}
