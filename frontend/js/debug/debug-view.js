// The debug view: the raw JSON of the last dish and router answers, the activity log and the
// network diagnosis. Its state lasts for the page's life; the panel may arrive after a
// Diagnose request, which then runs once the panel is there.
import {
  DISH_GRPC_PORT, ROUTER_GRPC_PORT, computeHints, diagnoseNetwork, interfaceKind, platformFromUserAgent, vpnDetected,
} from './network-diagnosis.js';
import { setButtonBusy, showInlineStatus } from '../tools/inline-status.js';

const TABS = ['vozedudoz', 'log', 'network'];
const DASH = '\u2014';

// deps: t, invoke, telemetry() -> LiveVozedudoz, networkSettings() -> { bindInterfaceEnabled, bindInterface },
// log: { entries(), clear() }, clipboard: { writeText }, userAgent(), console.
export function createDebugView(deps) {
  const { t, invoke } = deps;
  const log = deps.console ?? console;
  const s = {
    tab: 'vozedudoz', device: 'dish', autoRan: false, running: false, shown: false,
    result: null, pending: false, panel: null,
  };

  const ref = (name) => s.panel?.querySelector(`[data-ref="${name}"]`) ?? null;
  const setText = (name, text, tone) => {
    const el = ref(name);
    if (!el) return;
    el.textContent = text;
    if (tone !== undefined) el.dataset.tone = tone;
  };

  // ---- raw answers ----
  function renderRaw() {
    const out = ref('rawOutput');
    if (!out) return;
    const record = deps.telemetry?.() ?? {};
    const data = s.device === 'router' ? record.rawRouterData : record.rawDishData;
    out.textContent = data === null || data === undefined ? t('common.noData') : JSON.stringify(data, null, 2);
    for (const name of ['rawDish', 'rawRouter']) {
      const button = ref(name);
      button?.classList.toggle('debug-button-primary', button.dataset.device === s.device);
    }
  }

  function chooseDevice(device) {
    s.device = device === 'router' ? 'router' : 'dish';
    renderRaw();
  }

  // ---- activity log ----
  const logEntries = () => {
    const list = deps.log?.entries?.();
    return Array.isArray(list) ? list : [];
  };

  function renderLog() {
    const list = ref('logList');
    if (!list) return;
    const entries = logEntries();
    setText('logCount', t('debug.entries', { count: entries.length }));
    const doc = list.ownerDocument;
    if (entries.length === 0) {
      const empty = doc.createElement('div');
      empty.className = 'debug-log-empty';
      empty.textContent = t('debug.noLogs');
      list.replaceChildren(empty);
      return;
    }
    list.replaceChildren(...entries.map((entry) => {
      const line = doc.createElement('div');
      line.className = 'debug-log-line';
      const time = doc.createElement('span');
      time.className = 'debug-log-time';
      time.textContent = `[${entry.time ?? ''}] `;
      const message = doc.createElement('span');
      message.className = `debug-log-message log-${entry.level ?? 'info'}`;
      message.textContent = String(entry.message ?? '');
      line.append(time, message);
      return line;
    }));
    list.scrollTop = list.scrollHeight;
  }

  async function copyLog() {
    const text = logEntries().map((e) => e.text ?? `[${e.time ?? ''}] ${e.message ?? ''}`).join('\n');
    const host = ref('logControls');
    try {
      const clipboard = deps.clipboard ?? globalThis.navigator?.clipboard;
      if (!clipboard?.writeText) throw new Error('clipboard is not available');
      await clipboard.writeText(text);
      showInlineStatus(host, { type: 'success', messageKey: 'log.logCopied' }, t);
    } catch (error) {
      log.error('[Index] Failed to copy:', error);
      showInlineStatus(host, { type: 'error', messageKey: 'debug.logCopyFailed' }, t);
    }
  }

  function clearLog() {
    deps.log?.clear?.();
    renderLog();
    showInlineStatus(ref('logControls'), { type: 'success', messageKey: 'log.logsCleared' }, t);
  }

  // ---- network diagnosis ----
  function routeText(route) {
    if (!route || !route.localAddr) return { text: DASH, tone: 'muted' };
    const named = Boolean(route.interfaceName);
    const text = named ? `${route.localAddr} (${route.interfaceName})` : route.localAddr;
    if (named && interfaceKind(route.interfaceName) === 'tunnel') return { text, tone: 'warn' };
    return { text, tone: named ? 'primary' : 'muted' };
  }

  function renderDevice(prefix, reachable) {
    const dot = ref(`${prefix}Dot`);
    const text = reachable ? t('debug.networkReachable') : t('debug.networkUnreachable');
    const tone = reachable ? 'ok' : 'error';
    if (dot) dot.dataset.state = tone;
    setText(`${prefix}Status`, text, tone);
    setText(`${prefix}Grpc`, text, tone);
  }

  function renderPending() {
    for (const prefix of ['dish', 'router']) {
      const dot = ref(`${prefix}Dot`);
      if (dot) dot.dataset.state = 'pending';
      setText(`${prefix}Status`, t('debug.networkPending'), 'muted');
      setText(`${prefix}Route`, DASH, 'muted');
      setText(`${prefix}Grpc`, DASH, 'muted');
    }
    setText('bindStatus', DASH, 'muted');
    setText('vpnStatus', DASH, 'muted');
    setText('interfaceList', DASH, 'muted');
    setText('hintList', t('debug.networkPending'), 'muted');
  }

  function renderLines(name, lines) {
    const host = ref(name);
    if (!host) return;
    const doc = host.ownerDocument;
    host.dataset.tone = '';
    host.replaceChildren(...lines.map(({ text, tone }) => {
      const line = doc.createElement('div');
      line.className = 'debug-line';
      line.dataset.tone = tone;
      line.textContent = text;
      return line;
    }));
  }

  function renderResult() {
    const r = s.result;
    if (!r) return;
    for (const [prefix, route] of [['dish', r.dishRoute], ['router', r.routerRoute]]) {
      const { text, tone } = routeText(route);
      setText(`${prefix}Route`, text, tone);
    }
    renderDevice('dish', r.dishReachable);
    renderDevice('router', r.routerReachable);
    if (r.bindInterfaceEnabled) setText('bindStatus', t('debug.networkBindEnabled', { iface: r.bindInterface || '?' }), 'ok');
    else setText('bindStatus', t('debug.networkBindDisabled'), 'muted');
    const vpn = vpnDetected(r);
    setText('vpnStatus', vpn ? t('debug.networkVpnDetected') : t('debug.networkNoVpn'), vpn ? 'warn' : 'muted');
    if (r.interfaces.length === 0) renderLines('interfaceList', [{ text: DASH, tone: 'muted' }]);
    else renderLines('interfaceList', r.interfaces.map((i) => ({ text: `${i.name} (${i.address})`, tone: '' })));
    if (r.hints.length === 0) renderLines('hintList', [{ text: t('debug.networkNoHints'), tone: 'ok' }]);
    else renderLines('hintList', r.hints.map((key) => ({ text: t(key), tone: 'warn' })));
  }

  function renderNetwork() {
    setText('dishGrpcLabel', t('debug.networkGrpc', { port: DISH_GRPC_PORT }));
    setText('routerGrpcLabel', t('debug.networkGrpc', { port: ROUTER_GRPC_PORT }));
    const button = ref('networkRun');
    if (s.running) {
      setButtonBusy(button, { busy: true, busyLabelKey: 'debug.networkRunning' }, t);
      renderPending();
    } else {
      if (button?.dataset.labelDefault !== undefined) setButtonBusy(button, { busy: false }, t);
      renderResult();
    }
  }

  // Resolves with the result; a request while one runs is ignored.
  async function runDiagnosis() {
    if (s.running) return null;
    s.running = true;
    renderNetwork();
    try {
      const found = await diagnoseNetwork(invoke);
      const network = deps.networkSettings?.() ?? {};
      const platform = platformFromUserAgent(deps.userAgent?.() ?? globalThis.navigator?.userAgent ?? '');
      const bindInterfaceEnabled = network.bindInterfaceEnabled === true;
      s.result = {
        ...found, bindInterfaceEnabled, bindInterface: typeof network.bindInterface === 'string' ? network.bindInterface : '',
        hints: computeHints({ ...found, bindInterfaceEnabled, platform }),
      };
    } catch (error) {
      log.error('[Debug] Network diagnosis failed:', error);
    } finally {
      s.running = false;
      renderNetwork();
    }
    return s.result;
  }

  // ---- tabs ----
  function showTab(tab) {
    if (!TABS.includes(tab)) return;
    s.tab = tab;
    if (s.panel) {
      for (const button of s.panel.querySelectorAll('[data-tab]')) {
        const active = button.dataset.tab === tab;
        button.classList.toggle('active', active);
        button.setAttribute('aria-selected', String(active));
      }
      for (const el of s.panel.querySelectorAll('[data-controls]')) el.classList.toggle('hidden', el.dataset.controls !== tab);
      for (const el of s.panel.querySelectorAll('[data-panel]')) el.classList.toggle('hidden', el.dataset.panel !== tab);
    }
    if (tab === 'vozedudoz') renderRaw();
    else if (tab === 'log') renderLog();
    else if (!s.autoRan && s.panel) {
      s.autoRan = true;
      runDiagnosis();
    } else renderNetwork();
  }

  function wire(panel) {
    if (!panel || s.panel) return;
    s.panel = panel;
    for (const button of panel.querySelectorAll('[data-tab]')) button.addEventListener('click', () => showTab(button.dataset.tab));
    for (const name of ['rawDish', 'rawRouter']) ref(name)?.addEventListener('click', (e) => chooseDevice(e.currentTarget.dataset.device));
    ref('logCopy')?.addEventListener('click', () => copyLog());
    ref('logClear')?.addEventListener('click', () => clearLog());
    ref('networkRun')?.addEventListener('click', () => runDiagnosis());
    showTab(s.tab);
    if (s.pending) {
      s.pending = false;
      runDiagnosis();
    }
  }

  return {
    wire,
    enter() {
      s.shown = true;
      if (s.tab === 'vozedudoz') renderRaw();
      else renderLog();
    },
    leave() {
      s.shown = false;
    },
    // The Diagnose buttons elsewhere: the network tab with one run of the diagnosis.
    diagnose() {
      if (!s.panel) {
        s.tab = 'network';
        s.autoRan = true;
        s.pending = true;
        return;
      }
      showTab('network');
      runDiagnosis();
    },
    onLogAdded() {
      if (s.shown && s.tab === 'log') renderLog();
    },
    refresh() {
      if (s.shown && s.tab === 'vozedudoz') renderRaw();
    },
    showTab,
    chooseDevice,
    runDiagnosis,
    state: () => ({ tab: s.tab, device: s.device, running: s.running, autoRan: s.autoRan }),
  };
}
