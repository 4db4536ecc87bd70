// The live view's header (health indicator, self-test box, time ranges, speed test, reboot)
// and its system-health footer.

import {
  actuatorText, bandwidthText, disablementText, ethernetText, healthClass, healthScore, healthStatusKey,
  selfTestText, snowMeltText, subsystemPills,
} from './health.js';
import { UNKNOWN_TEXT, formatUptime } from './values.js';
import { numberText } from '../core/number-text.js';
import { LANGUAGE_CHANGED } from '../core/language-change.js';

export const TIME_RANGES = ['2', '5', '15', '60', '360', '1440', 'archive'];
const INITIAL_RANGE = '15';

function setText(el, text) {
  if (el) el.textContent = text;
}

function setShown(el, shown) {
  if (el) el.classList.toggle('hidden', !shown);
}

function setLevel(el, level) {
  if (!el) return;
  el.classList.remove('status-success', 'status-warning', 'status-error');
  if (level) el.classList.add(`status-${level}`);
}

export function createLiveView({ t, bus, document: doc = globalThis.document } = {}) {
  let root = null;
  let callbacks = {};
  let wired = false;
  let cachedScore = null;
  let activeRange = INITIAL_RANGE;
  let speedState = { testing: false, routerAvailable: false, progress: null, result: null };
  let offline = false;
  // The last readings drawn, drawn again in a new language.
  const drawn = { health: null, footer: null, power: null };

  const q = (id) => (root ? root.querySelector(`#${id}`) : doc?.getElementById(id)) ?? null;

  function drawSpeedButton() {
    const button = q('btn-speedtest-live');
    if (!button) return;
    const { testing, routerAvailable, progress, result } = speedState;
    button.disabled = testing || !routerAvailable;
    button.classList.toggle('is-busy', testing);
    button.setAttribute('aria-busy', testing ? 'true' : 'false');
    const label = button.querySelector('[data-ref="label"]') ?? button;
    if (testing && progress) {
      const key = progress.direction === 'up' ? 'live.speedTestProgressUp' : 'live.speedTestProgressDown';
      label.textContent = t(key, { mbps: numberText(Number(progress.mbps), 1) });
    } else {
      label.textContent = t(testing ? 'live.testing' : 'live.speedTest');
    }
    if (!routerAvailable) button.title = t('live.speedTestRouterUnavailable');
    else button.removeAttribute('title');
    // The last result stays beside the button until the next test starts.
    const last = q('speed-test-result');
    if (last) {
      last.classList.toggle('hidden', !result || testing);
      last.textContent = result ? t('live.speedTestLast', { down: result.down, up: result.up }) : '';
    }
  }

  function wire(panel) {
    if (wired) return;
    root = panel ?? root;
    wired = true;
    for (const button of root?.querySelectorAll('[data-ref="time-range-btn"]') ?? []) {
      button.classList.toggle('active', button.dataset.range === activeRange);
      button.addEventListener('click', () => {
        const range = button.dataset.range;
        if (!TIME_RANGES.includes(range) || range === activeRange) return;
        activeRange = range;
        for (const other of root.querySelectorAll('[data-ref="time-range-btn"]')) {
          other.classList.toggle('active', other === button);
        }
        callbacks.onTimeRangeChange?.(range);
      });
    }
    q('btn-speedtest-live')?.addEventListener('click', () => callbacks.onSpeedTest?.());
    q('btn-reboot-live')?.addEventListener('click', () => callbacks.onReboot?.());
    q('alerts-banner')?.addEventListener('click', () => bus?.emit('rail-nav:change', { view: 'alerts' }));
    drawSpeedButton();
    drawOffline();
  }

  // Without a dish reading there is no grade to give: the indicator says offline, the LIVE mark
  // goes grey and there is nothing to reboot.
  function drawOffline() {
    const indicator = q('health-indicator');
    if (indicator && offline) {
      cachedScore = null;
      setText(indicator.querySelector('[data-ref="health-score"]'), UNKNOWN_TEXT);
      setText(indicator.querySelector('[data-ref="health-status"]'), t('live.health.offline'));
      setText(indicator.querySelector('[data-ref="health-detail"]'), UNKNOWN_TEXT);
      indicator.classList.remove('critical', 'warning', 'good');
    }
    indicator?.classList.toggle('offline', offline);
    const mark = q('live-indicator');
    mark?.classList.toggle('is-offline', offline);
    const markLabel = mark?.querySelector('[data-ref="live-label"]');
    if (markLabel) markLabel.textContent = offline ? t('common.offline') : t('live.liveBadge');
    const reboot = q('btn-reboot-live');
    if (reboot) {
      reboot.disabled = offline;
      if (offline) reboot.title = t('connection.lost');
      else reboot.removeAttribute('title');
    }
  }

  function setOffline(value) {
    if (offline === Boolean(value)) return;
    offline = Boolean(value);
    drawOffline();
  }

  function updateHealth(latency, dropRate, stableSeconds) {
    drawn.health = [latency, dropRate, stableSeconds];
    const indicator = q('health-indicator');
    if (!indicator) return;
    setOffline(false);
    const score = healthScore(latency, dropRate);
    if (score !== cachedScore) {
      cachedScore = score;
      setText(indicator.querySelector('[data-ref="health-score"]'), String(score));
      setText(indicator.querySelector('[data-ref="health-status"]'), t(healthStatusKey(score)));
      indicator.classList.remove('critical', 'warning', 'good');
      indicator.classList.add(healthClass(score));
    }
    const detail = stableSeconds > 0
      ? t('live.health.stableDuration', { duration: formatUptime(stableSeconds, t) })
      : UNKNOWN_TEXT;
    setText(indicator.querySelector('[data-ref="health-detail"]'), detail);
  }

  function drawSubsystems(subsystems) {
    const host = q('subsystem-pills');
    if (!host) return;
    const pills = subsystemPills(subsystems, t).map(({ label, tooltip, ready }) => {
      const pill = (doc ?? host.ownerDocument).createElement('span');
      pill.className = `subsystem-pill ${ready ? 'ready' : 'not-ready'}`;
      const dot = pill.ownerDocument.createElement('span');
      dot.className = `subsystem-dot ${ready ? 'green' : 'red'}`;
      pill.append(dot, pill.ownerDocument.createTextNode(label));
      if (tooltip) pill.title = tooltip;
      return pill;
    });
    host.replaceChildren(...pills);
  }

  function updateHealthFooter(record) {
    drawn.footer = record;
    drawSubsystems(record.subsystems);

    const service = disablementText(record.disablementCode, t);
    setShown(q('disablement-status'), service !== null);
    setText(q('disablement-text'), service ?? '');

    const selfTest = selfTestText(record.selfTest, t);
    setShown(q('self-test-status'), selfTest !== null);
    setText(q('self-test-text'), selfTest ?? '');

    for (const [id, reason] of [['bandwidth-dl-status', record.dlBandwidthRestriction], ['bandwidth-ul-status', record.ulBandwidthRestriction]]) {
      const { text, restricted } = bandwidthText(reason, t);
      setText(q(id), text);
      setLevel(q(id), restricted ? 'warning' : 'success');
    }

    setText(q('eth-speed'), ethernetText(record.ethSpeedMbps, t));

    const actuator = actuatorText(record.actuatorState, t);
    setText(q('actuator-status'), actuator.text);
    setLevel(q('actuator-status'), actuator.level);

    const snow = snowMeltText(record.snowMeltMode, t);
    setShown(q('snow-melt-status-container'), snow !== null);
    setText(q('snow-melt-status'), snow?.text ?? '');
    setLevel(q('snow-melt-status'), snow?.good ? 'success' : null);
  }

  function updatePowerFooter({ daily, peak, avg } = {}) {
    drawn.power = { daily, peak, avg };
    setText(q('power-daily'), daily ?? UNKNOWN_TEXT);
    setText(q('power-peak'), peak ?? UNKNOWN_TEXT);
    setText(q('power-avg'), avg ?? UNKNOWN_TEXT);
  }

  return {
    init(refs = {}, hooks = {}) {
      root = refs.root ?? root;
      callbacks = hooks;
      bus?.on?.(LANGUAGE_CHANGED, () => {
        cachedScore = null;
        drawSpeedButton();
        drawOffline();
        if (offline) return;
        if (drawn.health) updateHealth(...drawn.health);
        if (drawn.footer) updateHealthFooter(drawn.footer);
        if (drawn.power) updatePowerFooter(drawn.power);
      });
    },
    wire,
    isWired: () => wired,
    updateHealth,
    updateHealthFooter,
    updatePowerFooter,
    setOffline,
    isOffline: () => offline,
    setSpeedTestState(state) {
      speedState = { ...speedState, ...state };
      drawSpeedButton();
    },
    getActiveRange: () => activeRange,
  };
}
