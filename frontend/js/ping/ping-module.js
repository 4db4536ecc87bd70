// The ping module: which targets exist (router list with a 24-hour cache, fallbacks, the user's
// custom targets), handing them to the collector, the latest result and a bounded history per
// target, per-region averages, manual rounds and the rebuild of history from the database.

import { REGIONS, classifyPingRegion } from './ping-region.js';
import { invokeJson } from '../commands.js';
import { jsonValue } from '../core/json.js';
import { numberText } from '../core/number-text.js';

export const CACHE_MAX_AGE_MS = 86_400_000;
export const HISTORY_LIMIT = 600;
export const CATCH_UP_WINDOW_MS = 36_000_000;
const START_DELAY_MS = 1000;
const FLUSH_WAIT_MS = 300;
const ERROR_REPEAT_MS = 30_000;

const FALLBACKS = [
  { key: 'google-dns', address: '8.8.8.8', serviceKey: 'ping.fallback.googleDns' },
  { key: 'cloudflare-dns', address: '1.1.1.1', serviceKey: 'ping.fallback.cloudflareDns' },
];

const text = (v) => (typeof v === 'string' ? v : '');
const pushBounded = (list, item, limit) => {
  list.push(item);
  if (list.length > limit) list.splice(0, list.length - limit);
};

// A target's service as the table shows it: one without a service reads "Unknown" in the language
// of the moment; the state and what the collector stores keep it empty.
export const serviceText = (target, t) => target?.service || t('common.unknown');

// The router's get_ping answer as targets: results as an array in order, or as an object's members.
export function routerTargets(answer, t) {
  const body = answer?.getPing ?? answer?.get_ping;
  const results = body?.results;
  let entries = [];
  if (Array.isArray(results)) entries = results;
  else if (results && typeof results === 'object') entries = Object.entries(results).map(([key, value]) => ({ key, value }));
  return entries.map((entry) => {
    const target = entry?.value?.target ?? entry?.target ?? null;
    return {
      key: String(entry?.key ?? ''),
      address: text(target?.address) || String(entry?.key ?? ''),
      service: text(target?.service),
      location: text(target?.location),
    };
  });
}

// deps: invoke, listen, bus, t, config { getCustomPingTargets, getPinnedPingTargets, unpinPingTarget },
// live { isDishOnline(), terminalId() }, addLog(level, text), now(), setTimeout, console, redraw(parts).
export function createPingModule(deps) {
  const { invoke, t } = deps;
  const now = deps.now ?? (() => Date.now());
  const later = deps.setTimeout ?? globalThis.setTimeout.bind(globalThis);
  const log = deps.console ?? console;
  const addLog = deps.addLog ?? (() => {});
  const sleep = (ms) => new Promise((resolve) => later(resolve, ms));
  const s = {
    targets: [], loaded: false, loading: null, listening: false, roundRunning: false, lastUpdate: null, lastError: null,
    results: new Map(), histories: new Map(), regional: Object.fromEntries(REGIONS.map((r) => [r, []])),
    catchUpDone: false, catchUp: null, errorsSeen: new Map(),
  };
  let redraw = deps.redraw ?? (() => {});

  function reportError(label, error) {
    const message = String(error?.message ?? error ?? '');
    const id = `${label}|${message.slice(0, 50)}`;
    const seen = s.errorsSeen.get(id);
    if (seen !== undefined && now() - seen < ERROR_REPEAT_MS) return;
    s.errorsSeen.set(id, now());
    log.error(`[Ping] ${label}:`, error);
  }

  const fallbackTargets = () => FALLBACKS.map((f) => ({ key: f.key, address: f.address, service: t(f.serviceKey), location: t('ping.fallback.global') }));
  const customs = () => deps.config.getCustomPingTargets() ?? [];

  function customEntry(custom) {
    return { key: custom.address, address: custom.address, service: custom.label || custom.address, location: t('ping.custom'), isCustom: true };
  }

  function mergeCustomTargets() {
    for (const custom of customs()) {
      if (!s.targets.some((target) => target.address === custom.address)) s.targets.push(customEntry(custom));
    }
  }

  // Every change is sent, an empty list too: the collector then stops pinging instead of
  // going on with the targets it had.
  async function handToCollector() {
    const list = s.targets.map((x) => ({ key: x.key, address: x.address, service: x.service || null, location: x.location || null }));
    try {
      await invoke('set_collector_ping_targets', { targetsJson: JSON.stringify(list) });
    } catch (error) {
      log.warn('[Ping] Handing the targets to the collector failed:', error);
    }
  }

  async function readCache() {
    try {
      const parsed = await invokeJson('load_ping_targets', {}, invoke);
      return parsed && typeof parsed === 'object' ? parsed : null;
    } catch {
      return null;
    }
  }

  async function loadFromSources() {
    const cache = await readCache();
    const cached = Array.isArray(cache?.targets) && cache.targets.length ? cache.targets : null;
    if (cached) {
      const age = now() - (Number(cache.timestamp) || 0);
      if (age < CACHE_MAX_AGE_MS) {
        s.targets = cached.map((x) => ({ ...x }));
        addLog('info', t('log.pingLoadedFromCache', { count: s.targets.length, hours: Math.floor(age / 3_600_000) }));
        return;
      }
      addLog('info', t('log.pingCacheExpired'));
    } else {
      addLog('info', t('log.pingNoCacheFound'));
    }
    try {
      const answer = await invokeJson('router_request', { command: 'get_ping' }, invoke);
      s.targets = routerTargets(answer, t);
      addLog('info', t('log.pingFetchedFromRouter', { count: s.targets.length }));
      try {
        await invoke('save_ping_targets', { data: JSON.stringify({ timestamp: now(), targets: s.targets }) });
        addLog('info', t('log.pingCachedTargets', { count: s.targets.length }));
      } catch {
        addLog('warn', t('log.pingCacheSaveFailed'));
      }
    } catch {
      const again = await readCache();
      if (Array.isArray(again?.targets) && again.targets.length) {
        s.targets = again.targets.map((x) => ({ ...x }));
        addLog('warn', t('log.pingUsingStaleCache'));
      } else {
        s.targets = fallbackTargets();
        addLog('warn', t('log.pingUsingFallbackTargets'));
      }
    }
  }

  async function loadPingTargets() {
    if (s.loaded) return s.targets;
    if (s.loading) return s.loading;
    s.loading = (async () => {
      await loadFromSources();
      s.loaded = true;
      mergeCustomTargets();
      await handToCollector();
      return s.targets;
    })();
    try {
      return await s.loading;
    } finally {
      s.loading = null;
    }
  }

  async function reconcileTargets() {
    const wanted = customs();
    const addresses = new Set(wanted.map((c) => c.address));
    const removed = s.targets.filter((x) => x.isCustom && !addresses.has(x.address)).map((x) => x.key);
    s.targets = s.targets.filter((x) => !(x.isCustom && !addresses.has(x.address)));
    for (const custom of wanted) {
      const name = custom.label || custom.address;
      const existing = s.targets.find((x) => x.address === custom.address);
      if (existing) {
        if (existing.isCustom) existing.service = name;
      } else {
        s.targets.push(customEntry(custom));
      }
    }
    const pinned = deps.config.getPinnedPingTargets() ?? [];
    for (const key of removed) {
      s.results.delete(key);
      s.histories.delete(key);
      if (pinned.includes(key)) {
        try {
          await deps.config.unpinPingTarget(key);
        } catch (error) {
          log.warn('[Ping] Unpinning a removed target failed:', error);
        }
      }
    }
    for (const target of s.targets.filter((x) => x.isCustom)) {
      const result = s.results.get(target.key);
      if (result) result.service = target.service;
    }
    await handToCollector();
    redraw({ table: true, summary: true, pinned: true });
  }

  // The names the page gives a target itself (the built-in and the custom ones) in the language of
  // the moment; a round or a stored row may still carry those of the language it was pinged in.
  function givenNames(key) {
    const target = s.targets.find((x) => x.key === key && (x.isCustom || FALLBACKS.some((f) => f.key === key)));
    return target ? { service: target.service, location: target.location } : null;
  }

  function appendHistory(key, latencyMs, timestamp) {
    if (!s.histories.has(key)) s.histories.set(key, []);
    pushBounded(s.histories.get(key), { latencyMs, timestamp }, HISTORY_LIMIT);
  }

  function recordRegions(at) {
    const groups = new Map();
    for (const result of s.results.values()) {
      if (typeof result.latencyMs !== 'number') continue;
      const region = classifyPingRegion(result);
      if (!groups.has(region)) groups.set(region, []);
      groups.get(region).push(result.latencyMs);
    }
    for (const region of REGIONS) {
      const values = groups.get(region);
      if (!values?.length) continue;
      pushBounded(s.regional[region], { timestamp: at, avgLatency: values.reduce((a, b) => a + b, 0) / values.length, count: values.length }, HISTORY_LIMIT);
    }
  }

  function logRoundSummary() {
    const all = [...s.results.values()];
    const answering = all.filter((r) => typeof r.latencyMs === 'number');
    if (!answering.length) return;
    const best = Math.min(...answering.map((r) => r.latencyMs));
    addLog('info', t('log.pingResult', { reachable: answering.length, total: all.length, best: numberText(best, 0) }));
  }

  async function onCollectorPing(payload) {
    let list;
    try {
      list = jsonValue(payload);
    } catch {
      return;
    }
    if (!Array.isArray(list)) return;
    try {
      await oneTimeCatchUp();
      const at = now();
      s.lastUpdate = at;
      for (const item of list) {
        if (!item || typeof item.key !== 'string') continue;
        const ok = item.success === true;
        const latency = ok && typeof item.latencyMs === 'number' ? item.latencyMs : null;
        const given = givenNames(item.key);
        const result = {
          key: item.key, service: given?.service ?? (item.service || ''), location: given?.location ?? (item.location || ''), address: item.address,
          latencyMs: latency, dropRate: ok ? 0 : 1, timestamp: typeof item.timestamp === 'number' ? item.timestamp : at,
        };
        s.results.set(item.key, result);
        appendHistory(item.key, result.latencyMs, result.timestamp);
      }
      recordRegions(at);
      s.lastError = null;
      logRoundSummary();
      redraw({ table: true, summary: true, charts: true });
    } catch (error) {
      reportError('Collector ping event error', error);
    }
  }

  async function runPingRound() {
    if (s.roundRunning) return false;
    s.roundRunning = true;
    try {
      if (!deps.live?.isDishOnline?.()) return false;
      if (!s.targets.length) await loadPingTargets();
      if (!s.targets.length) return false;
      redraw({ summary: true });
      const targets = [...s.targets];
      const answers = await Promise.allSettled(targets.map((x) => invokeJson('native_ping', { address: x.address }, invoke)));
      const at = now();
      s.lastUpdate = at;
      answers.forEach((answer, i) => {
        if (answer.status !== 'fulfilled') return;
        const target = targets[i];
        const ok = answer.value?.success === true;
        const latency = ok && typeof answer.value.latencyMs === 'number' ? answer.value.latencyMs : null;
        s.results.set(target.key, {
          key: target.key, service: target.service, location: target.location, address: target.address,
          latencyMs: latency, dropRate: ok ? 0 : 1, timestamp: at,
        });
        appendHistory(target.key, latency, at);
      });
      recordRegions(at);
      s.lastError = null;
      logRoundSummary();
      redraw({ table: true, summary: true, charts: true });
      return true;
    } catch (error) {
      reportError('Ping fetch error', error);
      const message = String(error?.message ?? error ?? '');
      s.lastError = message;
      const shown = message.includes('Connection failed') ? t('log.pingRouterUnreachable')
        : message.includes('timed out') ? t('log.pingRequestTimedOut') : message;
      addLog('error', t('log.pingFailed', { error: shown }));
      redraw({ table: true });
      return false;
    } finally {
      s.roundRunning = false;
    }
  }

  async function catchUpPingHistory(deviceId) {
    if (!deviceId) return;
    try {
      const to = now();
      const samples = await invokeJson('query_ping_samples_cmd', { deviceId, fromTs: to - CATCH_UP_WINDOW_MS, toTs: to }, invoke);
      if (!Array.isArray(samples) || !samples.length) return;
      s.histories.clear();
      for (const region of REGIONS) s.regional[region] = [];
      for (const sample of samples) {
        const ok = sample.success === true;
        const latency = ok && typeof sample.latencyMs === 'number' ? sample.latencyMs : null;
        if (!s.histories.has(sample.targetKey)) s.histories.set(sample.targetKey, []);
        s.histories.get(sample.targetKey).push({ latencyMs: latency, timestamp: sample.timestamp });
        const current = s.results.get(sample.targetKey);
        if (!current || sample.timestamp > current.timestamp) {
          const given = givenNames(sample.targetKey);
          s.results.set(sample.targetKey, {
            key: sample.targetKey, service: given?.service ?? (sample.service || ''), location: given?.location ?? (sample.location || ''),
            address: sample.address, latencyMs: latency, dropRate: ok ? 0 : 1, timestamp: sample.timestamp,
          });
        }
      }
      for (const list of s.histories.values()) if (list.length > HISTORY_LIMIT) list.splice(0, list.length - HISTORY_LIMIT);
      const byTime = new Map();
      for (const sample of samples) {
        if (!byTime.has(sample.timestamp)) byTime.set(sample.timestamp, []);
        byTime.get(sample.timestamp).push(sample);
      }
      for (const [timestamp, group] of [...byTime.entries()].sort((a, b) => a[0] - b[0])) {
        const perRegion = new Map();
        for (const sample of group) {
          if (sample.success !== true || typeof sample.latencyMs !== 'number') continue;
          const region = classifyPingRegion({ location: sample.location, service: sample.service, address: sample.address || sample.targetKey });
          if (!perRegion.has(region)) perRegion.set(region, []);
          perRegion.get(region).push(sample.latencyMs);
        }
        for (const region of REGIONS) {
          const values = perRegion.get(region);
          if (values?.length) s.regional[region].push({ timestamp, avgLatency: values.reduce((a, b) => a + b, 0) / values.length, count: values.length });
        }
      }
      for (const region of REGIONS) if (s.regional[region].length > HISTORY_LIMIT) s.regional[region].splice(0, s.regional[region].length - HISTORY_LIMIT);
      redraw({ table: true, summary: true, charts: true });
      log.log(`[Ping] Backfilled ${samples.length} ping samples from DB`);
    } catch (error) {
      log.error('[Ping] Backfill failed:', error);
    }
  }

  function oneTimeCatchUp() {
    if (s.catchUpDone) return Promise.resolve();
    if (s.catchUp) return s.catchUp;
    const deviceId = deps.live?.terminalId?.();
    if (!deviceId) return Promise.resolve();
    s.catchUp = (async () => {
      try {
        await invoke('collector_flush_now', {});
      } catch {
        // the stored rows are read all the same
      }
      await sleep(FLUSH_WAIT_MS);
      await catchUpPingHistory(deviceId);
    })().finally(() => {
      s.catchUpDone = true;
      s.catchUp = null;
    });
    return s.catchUp;
  }

  function startPingListener() {
    if (s.listening) return;
    s.listening = true;
    // The shell hands the handler {event, payload}.
    Promise.resolve(deps.listen?.('collector:ping', (event) => onCollectorPing(event?.payload)))
      .catch((error) => log.warn('[Ping] Listening to collector pings failed:', error));
    deps.bus?.on?.('ping:targets-changed', () => {
      reconcileTargets().catch((error) => reportError('Reconcile targets', error));
    });
    later(() => { loadPingTargets().catch((error) => reportError('Load targets', error)); }, START_DELAY_MS);
  }

  // The names and places the program gives (built-in and custom targets) in the language of the
  // moment; the collector gets them too, so that its later rounds carry them.
  function relabelFallbackTargets() {
    const byKey = Object.fromEntries(FALLBACKS.map((f) => [f.key, f]));
    const custom = new Set(customs().map((c) => c.address));
    for (const holder of [...s.targets, ...s.results.values()]) {
      if (custom.has(holder.key)) holder.location = t('ping.custom');
      const f = byKey[holder.key];
      if (!f) continue;
      holder.service = t(f.serviceKey);
      holder.location = t('ping.fallback.global');
    }
    return s.loaded ? handToCollector() : Promise.resolve();
  }

  return {
    loadPingTargets, startPingListener, runPingRound, getPingResults: () => s.results, catchUpPingHistory,
    oneTimeCatchUp, relabelFallbackTargets, reconcileTargets, onCollectorPing, reportError,
    setRedraw: (fn) => { redraw = typeof fn === 'function' ? fn : () => {}; },
    targets: () => s.targets, histories: () => s.histories, regional: () => s.regional,
    lastUpdate: () => s.lastUpdate, isRoundRunning: () => s.roundRunning, lastError: () => s.lastError, state: s,
  };
}
