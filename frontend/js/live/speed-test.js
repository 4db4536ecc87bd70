// The speed test started from the live view's header button.

import { jsonOrNull } from '../core/json.js';
import { numberText } from '../core/number-text.js';

const RESULT_TIMEOUT_MS = 60_000;
// How often the router's own status is read for the running test's figures.
const PROGRESS_EVERY_MS = 1_500;

// The running test's latest figure from a get_speedtest_status answer: { direction, mbps } or null.
export function speedTestProgress(answer) {
  const root = jsonOrNull(answer);
  let status = root?.getSpeedtestStatus ?? root?.get_speedtest_status ?? root;
  if (status?.status && typeof status.status === 'object') status = status.status;
  if (!status || status.running !== true) return null;
  const latest = (side) => {
    const list = status[side]?.throughputsMbps ?? status[side]?.throughputs_mbps;
    const values = Array.isArray(list) ? list.filter((v) => typeof v === 'number' && Number.isFinite(v)) : [];
    return values.length > 0 ? values.at(-1) : null;
  };
  // The upload half runs after the download half.
  const up = latest('up');
  if (up !== null) return { direction: 'up', mbps: up };
  const down = latest('down');
  return down !== null ? { direction: 'down', mbps: down } : null;
}

// deps: invoke, t, addLog(level, text), showBanner(type, text), countUsage(name), isRecording(),
// isRouterOnline(), onStateChange({ testing, routerAvailable, progress, result }),
// clock { setTimeout, clearTimeout }, console.
export function createSpeedTest(deps) {
  const { invoke, t, addLog = () => {}, showBanner = () => {}, countUsage = () => {}, isRecording = () => false } = deps;
  const isRouterOnline = deps.isRouterOnline ?? (() => false);
  const onStateChange = deps.onStateChange ?? (() => {});
  const clock = { setTimeout: (...a) => globalThis.setTimeout(...a), clearTimeout: (id) => globalThis.clearTimeout(id), ...deps.clock };
  const log = deps.console ?? console;
  let testing = false;
  let routerAvailable = false;
  let timeout = null;
  let progress = null;
  let result = null;
  let poll = null;

  const notify = () => onStateChange({ testing, routerAvailable, progress, result });

  function setTesting(value) {
    testing = value;
    progress = null;
    if (!value && timeout !== null) {
      clock.clearTimeout(timeout);
      timeout = null;
    }
    if (!value && poll !== null) {
      clock.clearTimeout(poll);
      poll = null;
    }
    notify();
  }

  // While the test runs, the router's own figures show how far it is.
  function followProgress() {
    poll = clock.setTimeout(async () => {
      poll = null;
      if (!testing) return;
      try {
        const next = speedTestProgress(await invoke('router_request', { command: 'get_speedtest_status' }));
        if (testing && next) {
          progress = next;
          notify();
        }
      } catch {
        // A missed reading: the next one follows.
      }
      if (testing) followProgress();
    }, PROGRESS_EVERY_MS);
  }

  function setRouterAvailable(available) {
    routerAvailable = Boolean(available);
    notify();
  }

  async function routerReachable() {
    if (isRouterOnline()) return true;
    try {
      return (await invoke('is_router_reachable', {})) === true;
    } catch {
      return false;
    }
  }

  async function start() {
    if (testing) return false;
    if (!(await routerReachable())) {
      const text = t('log.speedTestRouterUnavailable');
      addLog('warn', text);
      showBanner('error', text);
      return false;
    }
    if (testing) return false;
    if (!isRouterOnline()) setRouterAvailable(true);
    result = null;
    setTesting(true);
    timeout = clock.setTimeout(() => {
      timeout = null;
      if (testing) setTesting(false);
    }, RESULT_TIMEOUT_MS);
    addLog('info', t('log.startingSpeedTest'));
    showBanner('info', t('log.speedTestStarted'));
    countUsage('speed_test_run');
    try {
      await invoke('router_request', { command: 'start_speedtest' });
      if (testing) followProgress();
      return true;
    } catch (error) {
      setTesting(false);
      addLog('error', t('log.speedTestFailed', { error: String(error) }));
      log.error('[Index] Speed test failed:', error);
      return false;
    }
  }

  // A captured speed-test result; only one that answers this button's test is shown.
  function onResult(answer = {}) {
    if (!testing) return false;
    const down = numberText(Number(answer.downloadMbps ?? answer.download ?? 0), 1);
    const up = numberText(Number(answer.uploadMbps ?? answer.upload ?? 0), 1);
    result = { down, up };
    setTesting(false);
    const text = t('session.speedTestResult', { down, up, latency: numberText(Number(answer.latencyMs ?? answer.latency ?? 0), 0) });
    if (!isRecording()) addLog('success', text);
    showBanner('success', text);
    return true;
  }

  return {
    start,
    onResult,
    setRouterAvailable,
    isTesting: () => testing,
    isRouterAvailable: () => routerAvailable,
  };
}
