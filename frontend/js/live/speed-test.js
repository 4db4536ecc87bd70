// The speed test started from the live view's header button.

const RESULT_TIMEOUT_MS = 60_000;

// deps: invoke, t, addLog(level, text), showBanner(type, text), countUsage(name), isRecording(),
// isRouterOnline(), onStateChange({ testing, routerAvailable }), clock { setTimeout, clearTimeout }, console.
export function createSpeedTest(deps) {
  const { invoke, t, addLog = () => {}, showBanner = () => {}, countUsage = () => {}, isRecording = () => false } = deps;
  const isRouterOnline = deps.isRouterOnline ?? (() => false);
  const onStateChange = deps.onStateChange ?? (() => {});
  const clock = { setTimeout: (...a) => globalThis.setTimeout(...a), clearTimeout: (id) => globalThis.clearTimeout(id), ...deps.clock };
  const log = deps.console ?? console;
  let testing = false;
  let routerAvailable = false;
  let timeout = null;

  const notify = () => onStateChange({ testing, routerAvailable });

  function setTesting(value) {
    testing = value;
    if (!value && timeout !== null) {
      clock.clearTimeout(timeout);
      timeout = null;
    }
    notify();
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
      return true;
    } catch (error) {
      setTesting(false);
      addLog('error', t('log.speedTestFailed', { error: String(error) }));
      log.error('[Index] Speed test failed:', error);
      return false;
    }
  }

  // A captured speed-test result; only one that answers this button's test is shown.
  function onResult(result = {}) {
    if (!testing) return false;
    setTesting(false);
    const text = t('session.speedTestResult', {
      down: Number(result.downloadMbps ?? result.download ?? 0).toFixed(1),
      up: Number(result.uploadMbps ?? result.upload ?? 0).toFixed(1),
      latency: Number(result.latencyMs ?? result.latency ?? 0).toFixed(0),
    });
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
