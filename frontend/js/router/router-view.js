// The router view's controller: samples every router status into the per-router history
// (shown or not), loads and saves that history, fills its holes from the store, asks the
// router for its details while the view is shown and renders the cards and the trend charts.

import { invokeJson } from '../commands.js';
import {
  HISTORY_AGE_MS, RollingWindow, RouterHistoryBuffer, averagedStatus, buildSample, findHoles, routerIdentity,
  routerStatusOf, sampleFromMetricRow, selfTestTemperatures,
} from './history.js';
import { pick, pickObject } from '../live/values.js';
import { renderCards, renderTrendStates } from './cards.js';
import { createTrendCharts } from './trend-charts.js';
import { createRouterChartDialog } from './chart-dialog.js';
import { jsonValue } from '../core/json.js';

export const SAVE_EVERY_MS = 60_000;
export const SELF_TEST_EVERY_MS = 60_000;
export const INTERFACES_EVERY_MS = 15_000;
export const DETAILS_EVERY_MS = 300_000;

// deps: invoke, bus, t, vozedudoz { getVozedudoz(), getTerminalId() }, onDiagnose(), clock
// { now, setInterval }, console, document.
export function createRouterView(deps) {
  const { invoke, bus, t, vozedudoz, onDiagnose = () => {} } = deps;
  const log = deps.console ?? console;
  const doc = deps.document ?? globalThis.document;
  const clock = { now: () => Date.now(), setInterval: (...a) => globalThis.setInterval(...a), ...deps.clock };
  const call = (name, args) => invokeJson(name, args, invoke);

  const s = {
    routerId: null,
    buffer: null,
    loading: false,
    pending: new Map(), // router id -> samples that arrived while its history was loading
    savedT: null,
    window: new RollingWindow(),
    selfTest: null,
    interfaces: null,
    deviceInfo: null,
    wifiConfig: null,
    lastSelfTestAt: 0,
    lastInterfacesAt: 0,
    lastDetailsAt: 0,
    shown: false,
    refs: null,
    subscribed: null,
    started: false,
  };
  const charts = createTrendCharts({ t, bus, document: doc, console: log, now: clock.now, ...deps.charts });
  let dialog = null;
  const chartDialog = () => {
    dialog ??= createRouterChartDialog({ t, charts, translate: deps.translate, document: doc });
    return dialog;
  };

  const record = () => vozedudoz.getVozedudoz?.() ?? null;
  const currentStatus = () => {
    const raw = record()?.rawRouterData;
    return raw === null || raw === undefined ? null : routerStatusOf(raw);
  };

  // ---- history: load, save, sample ----

  async function readHistory(id) {
    try {
      const text = await invoke('load_router_history', { routerId: id });
      const buffer = RouterHistoryBuffer.fromText(typeof text === 'string' ? text : '[]');
      buffer.prune(HISTORY_AGE_MS, clock.now());
      return buffer;
    } catch (error) {
      log.error('[Router] Failed to load history buffer:', error);
      return new RouterHistoryBuffer();
    }
  }

  async function writeHistory(id, buffer) {
    const newest = buffer.newest();
    try {
      await invoke('save_router_history', { routerId: id, data: buffer.toText() });
      return newest ? newest.t : null;
    } catch (error) {
      log.error('[Router] Failed to persist history buffer:', error);
      return undefined;
    }
  }

  // One load at a time; a load for an identity that is no longer current is saved back with
  // the samples that came meanwhile, then the current identity is loaded.
  async function loadHistory(id) {
    s.loading = true;
    try {
      let target = id;
      for (;;) {
        const buffer = await readHistory(target);
        const waiting = s.pending.get(target) ?? [];
        s.pending.delete(target);
        if (waiting.length > 0) buffer.merge(waiting);
        if (s.routerId !== target) {
          if (waiting.length > 0) await writeHistory(target, buffer);
          if (s.routerId === null) return;
          target = s.routerId;
          continue;
        }
        s.buffer = buffer;
        s.savedT = waiting.length > 0 ? null : (buffer.newest()?.t ?? null);
        s.window.rebuild(buffer.samples);
        if (s.shown) drawCharts();
        return;
      }
    } finally {
      s.loading = false;
    }
  }

  async function save() {
    const id = s.routerId;
    const buffer = s.buffer;
    if (!id || !buffer) return;
    const newest = buffer.newest();
    const newestT = newest ? newest.t : null;
    if (newestT === s.savedT) return;
    const saved = await writeHistory(id, buffer);
    if (saved !== undefined && s.routerId === id && s.buffer === buffer) s.savedT = saved;
  }

  function requestSelfTest() {
    s.lastSelfTestAt = clock.now();
    return call('router_request', { command: 'wifi_self_test' })
      .then((answer) => { s.selfTest = pickObject(answer, 'wifiSelfTest') ?? answer; })
      .catch((error) => log.error('[Router] wifi_self_test failed:', error));
  }

  function switchIdentity(id) {
    // The leaving router's samples are saved before its buffer goes.
    if (s.routerId && s.buffer) {
      const leaving = s.buffer;
      const newest = leaving.newest();
      if (newest && newest.t !== s.savedT) writeHistory(s.routerId, leaving);
    }
    s.routerId = id;
    s.buffer = null;
    s.savedT = null;
    s.window.clear();
    s.selfTest = null;
    s.lastSelfTestAt = 0;
    s.lastDetailsAt = 0;
    s.lastInterfacesAt = 0;
    if (!s.loading) loadHistory(id);
  }

  function sampleRouterStatus() {
    const status = currentStatus();
    if (!status) return;
    const id = routerIdentity(status);
    if (!id) return;
    if (id !== s.routerId) {
      switchIdentity(id);
      return;
    }
    const now = clock.now();
    if (now - s.lastSelfTestAt >= SELF_TEST_EVERY_MS) requestSelfTest();
    const sample = buildSample(status, s.selfTest, now);
    if (!s.buffer || s.loading) {
      // Kept and merged once the history has arrived.
      if (!s.pending.has(id)) s.pending.set(id, []);
      s.pending.get(id).push(sample);
      return;
    }
    s.buffer.push(sample);
    s.window.add(sample);
    if (s.shown) charts.refresh(s.buffer.samples);
  }

  // ---- details requests ----

  async function requestDetails() {
    if (!record()?.routerOnline) return;
    const now = clock.now();
    const jobs = [];
    if (now - s.lastInterfacesAt >= INTERFACES_EVERY_MS) {
      s.lastInterfacesAt = now;
      jobs.push(call('router_request', { command: 'get_network_interfaces' }).then((answer) => {
        const member = pickObject(answer, 'getNetworkInterfaces');
        const list = pick(member, 'networkInterfaces');
        s.interfaces = Array.isArray(list) ? list : [];
      }).catch((error) => log.error('[Router] get_network_interfaces failed:', error)));
    }
    if (now - s.lastSelfTestAt >= SELF_TEST_EVERY_MS) jobs.push(requestSelfTest());
    if (now - s.lastDetailsAt >= DETAILS_EVERY_MS) {
      s.lastDetailsAt = now;
      jobs.push(call('router_request', { command: 'get_device_info' }).then((answer) => {
        s.deviceInfo = pickObject(pickObject(answer, 'getDeviceInfo'), 'deviceInfo');
      }).catch((error) => log.error('[Router] get_device_info failed:', error)));
      jobs.push(call('router_request', { command: 'wifi_get_config' }).then((answer) => {
        s.wifiConfig = pickObject(pickObject(answer, 'wifiGetConfig'), 'wifiConfig');
      }).catch((error) => log.error('[Router] wifi_get_config failed:', error)));
    }
    await Promise.allSettled(jobs);
  }

  // ---- rendering ----

  function inputs() {
    const status = currentStatus();
    return {
      raw: record()?.rawRouterData ?? null,
      status,
      averaged: averagedStatus(status, s.window),
      selfTest: s.selfTest,
      temps: selfTestTemperatures(s.selfTest),
      interfaces: s.interfaces,
      deviceInfo: s.deviceInfo,
      wifiConfig: s.wifiConfig,
      online: Boolean(record()?.routerOnline),
      samples: s.buffer?.samples ?? [],
    };
  }

  function render() {
    if (!s.refs) return;
    try {
      renderCards(s.refs, inputs(), t, doc);
    } catch (error) {
      log.error('[Router] Render failed:', error);
    }
  }

  function drawCharts() {
    if (!s.refs) return;
    const samples = s.buffer?.samples ?? [];
    renderTrendStates(s.refs, samples, t, clock.now());
    if (s.shown && samples.length >= 2) charts.draw(samples);
  }

  function collectRefs(panel) {
    const refs = {};
    for (const el of panel?.querySelectorAll?.('[data-ref]') ?? []) refs[el.dataset.ref] = el;
    return refs;
  }

  // The shared tooltip of the two info icons: centred 6 px above the icon (below when it would
  // come within 4 px of the top), kept 8 px inside the window.
  function installTooltips(refs) {
    const tip = refs.routerTooltip;
    if (!tip) return;
    for (const [name, key] of [['latencyInfoIcon', 'router.tips.latencyChain'], ['waterfallInfoIcon', 'router.tips.waterfall']]) {
      const icon = refs[name];
      if (!icon) continue;
      icon.addEventListener('mouseenter', () => {
        tip.textContent = t(key);
        tip.classList.remove('hidden');
        const box = icon.getBoundingClientRect();
        const width = tip.offsetWidth;
        const height = tip.offsetHeight;
        const view = doc?.defaultView;
        let top = box.top - 6 - height;
        if (top < 4) top = box.bottom + 6;
        const left = Math.min(Math.max(8, box.left + box.width / 2 - width / 2), (view?.innerWidth ?? 1e6) - width - 8);
        tip.style.top = `${top}px`;
        tip.style.left = `${left}px`;
      });
      icon.addEventListener('mouseleave', () => tip.classList.add('hidden'));
    }
  }

  function bindRouterView(panel) {
    s.refs = collectRefs(panel);
    installTooltips(s.refs);
    charts.bind(s.refs, () => (s.buffer?.samples ?? []));
    panel?.querySelector?.('#router-empty-diagnose')?.addEventListener('click', () => onDiagnose());
    for (const button of panel?.querySelectorAll?.('[data-chart-key]') ?? []) {
      button.addEventListener('click', () => {
        chartDialog().open(button.dataset.chartKey).catch((error) => log.error('[Router] Chart dialog failed:', error));
      });
    }
    render();
    if (s.shown && s.buffer) drawCharts();
  }

  function onUpdateWhileShown() {
    requestDetails().then(() => { if (s.shown) render(); });
    render();
  }

  async function activateRouterView() {
    s.shown = true;
    sampleRouterStatus();
    render();
    if (!s.subscribed) s.subscribed = bus.on('vozedudoz:update', onUpdateWhileShown);
    if (s.buffer) drawCharts();
    if (record()?.routerOnline) {
      await requestDetails();
      if (s.shown) render();
    }
  }

  function deactivateRouterView() {
    s.shown = false;
    if (typeof s.subscribed === 'function') s.subscribed();
    else bus.off?.('vozedudoz:update', onUpdateWhileShown);
    s.subscribed = null;
    dialog?.close();
    charts.destroy();
    save();
    // Dropped while hidden, so asked for again when the view is next shown.
    s.interfaces = null;
    s.deviceInfo = null;
    s.wifiConfig = null;
    s.lastInterfacesAt = 0;
    s.lastDetailsAt = 0;
  }

  async function backfillRouterTrends() {
    const buffer = s.buffer;
    const deviceId = vozedudoz.getTerminalId?.();
    if (!buffer || !deviceId) return 0;
    try {
      const holes = findHoles(buffer.samples, clock.now());
      const collected = [];
      for (const [fromTs, toTs] of holes) {
        const rows = await call('query_router_metrics_cmd', { deviceId, fromTs, toTs });
        if (Array.isArray(rows) && rows.length > 0) {
          for (const row of rows) collected.push(sampleFromMetricRow(row));
          continue;
        }
        const snapshots = await call('query_router_snapshots_cmd', { deviceId, fromTs, toTs });
        for (const snap of Array.isArray(snapshots) ? snapshots : []) {
          try {
            const parsed = jsonValue(snap?.routerJson);
            const status = routerStatusOf(parsed);
            if (status) collected.push(buildSample(status, null, Number(snap.timestamp)));
          } catch {
            // A snapshot that does not parse is skipped.
          }
        }
      }
      if (collected.length === 0 || s.buffer !== buffer) return 0;
      const merged = buffer.merge(collected);
      log.log(`[Router] Trends backfill: merged ${merged} sample(s) across ${holes.length} hole(s), buffer now ${buffer.size}`);
      if (s.shown) drawCharts();
      return merged;
    } catch (error) {
      log.error('[Router] Trends backfill failed:', error);
      return 0;
    }
  }

  function initRouterView() {
    if (s.started) return;
    s.started = true;
    bus.on('vozedudoz:update', () => sampleRouterStatus());
    clock.setInterval(() => { save(); }, SAVE_EVERY_MS);
  }

  return {
    initRouterView,
    bindRouterView,
    activateRouterView,
    deactivateRouterView,
    backfillRouterTrends,
    latestRouterTrendSample: () => s.buffer?.newest() ?? null,
    // For the page's tests.
    sampleRouterStatus,
    save,
    state: () => s,
  };
}
