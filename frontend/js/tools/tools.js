// The tools view: tabs Ping, Trace, iPerf, DNS and Port. Each list-based tool runs one check at
// a time (one busy flag for the whole view), shows a result card per run, newest first, and the
// finished ping, trace and DNS results are stored for the session report.

import {
  clockTime, comparePingPaths, deviceStatsFrom, formatDuration, friendlyToolError,
  readPort, summarizePingSamples, unbracket,
} from './tools-core.js';
import { clearInlineStatus, setButtonBusy, showInlineStatus, statusHostOf } from './inline-status.js';
import { createIperfPanel } from './iperf-panel.js';
import { isMarkupKey } from '../i18n/translate.js';
import { invokeJson } from '../commands.js';
import { escapeHtml, html, raw } from '../core/html.js';
import { numberText, signedNumberText } from '../core/number-text.js';

const TOOLS = ['ping', 'trace', 'iperf', 'dns', 'port'];
const ICONS = {
  ping: ['◎', '#22d3ee'], trace: ['⟿', '#a855f7'], iperf: ['⚡', '#fb923c'], dns: ['◈', '#4ade80'], port: ['⬡', '#fbbf24'],
};
const VERDICTS = {
  healthy: ['✓', 'good', 'tools.ping.verdict.healthy'],
  'local-network': ['▲', 'warning', 'tools.ping.verdict.localNetwork'],
  upstream: ['▲', 'warning', 'tools.ping.verdict.upstream'],
  inconclusive: ['○', 'neutral', 'tools.ping.verdict.inconclusive'],
  'router-unavailable': ['○', 'neutral', 'tools.ping.verdict.routerUnavailable'],
};

const errorText = (error) => String(error?.message ?? error ?? '');

// deps: invoke, t, tHtml, bus, config (getters and list edits), live { deviceId(), download(), upload() },
// storeDiagnostic(entry) (the session's store, optional), countUsage(name), confirmDialog, createGauge,
// document, now(), setInterval/clearInterval/setTimeout, console.
export function createTools(deps) {
  const { invoke, t } = deps;
  // Markup texts keep their tags with the values escaped; every other text is escaped whole.
  const escapeValues = (options) => (options ? Object.fromEntries(Object.entries(options).map(([k, v]) => [k, k === 'count' ? v : escapeHtml(v)])) : options);
  const tHtml = deps.tHtml ?? ((key, options) => (isMarkupKey(key) ? t(key, escapeValues(options)) : escapeHtml(t(key, options))));
  const doc = deps.document ?? globalThis.document;
  const now = deps.now ?? (() => Date.now());
  const log = deps.console ?? console;
  const countUsage = deps.countUsage ?? (() => {});
  const s = { busy: false, lists: { ping: [], trace: [], dns: [], port: [] }, packets: 10, recordType: 'A', root: null };
  const byId = (id) => s.root?.querySelector(`#${id}`) ?? doc?.getElementById(id) ?? null;

  // ---- Storing for the report ----

  async function recordDiagnosticResult(tool, target, params, result) {
    const deviceId = deps.live?.deviceId?.();
    if (!deviceId) return;
    const entry = { tool, target: target ?? null, params: params ?? null, result, timestamp: now() };
    try {
      if (typeof deps.storeDiagnostic === 'function') {
        await deps.storeDiagnostic(entry);
        return;
      }
      await invoke('insert_diagnostic_result_cmd', {
        deviceId, sessionId: null, timestamp: entry.timestamp, tool, target: entry.target,
        paramsJson: params ? JSON.stringify(params) : null, resultJson: JSON.stringify(result),
      });
    } catch (error) {
      log.warn?.('[Tools] Storing a result failed:', error);
    }
  }

  // ---- Cards ----

  // Translated texts arrive as markup already: escaped, or a markup text with its values escaped.
  const tMarkup = (key, options) => raw(tHtml(key, options));
  const spinner = (key) => html`<div class="tool-running"><span class="tool-spinner"></span>${tMarkup(key)}</div>`;
  const errorBox = (titleKey, error) => html`<div class="tool-error-box"><strong>${tMarkup(titleKey)}</strong><p>${friendlyToolError(error, t)}</p></div>`;
  const ms = () => t('utils.units.ms');
  const ms1 = (v) => (typeof v === 'number' && Number.isFinite(v) ? `${numberText(v, 1)} ${ms()}` : '—');
  const one = (v) => (typeof v === 'number' && Number.isFinite(v) ? numberText(v, 1) : '—');
  const noDelta = html`<td class="tool-delta">—</td>`;
  const noCell = html`<td>—</td>`;

  function header(entry, tool, title, sub, iconKind = null) {
    const [icon, colour] = iconKind === 'error' ? ['!', 'var(--color-error, #ef4444)'] : iconKind ?? ICONS[tool];
    const titles = html`<div class="tool-card-titles"><div class="tool-card-title" data-privacy="sensitive">${title}</div><div class="tool-card-sub">${sub}</div></div>`;
    const time = html`<span class="tool-card-time">${clockTime(Date.parse(entry.timestamp))}</span>`;
    return html`<div class="tool-card-head"><span class="tool-card-icon" style="color:${colour}">${icon}</span>${titles}${time}</div>`;
  }

  function deltaCell(device, router, first, second, unit) {
    if (typeof device !== 'number' || typeof router !== 'number' || !Number.isFinite(device) || !Number.isFinite(router)) return noDelta;
    const d = device - router;
    const tone = Math.abs(d) < first ? 'success' : Math.abs(d) < second ? 'warning' : 'error';
    return html`<td class="tool-delta text-${tone}">${signedNumberText(d, 1)} ${unit}</td>`;
  }

  const lossPill = (v) => html`<span class="tool-pill ${v <= 3 ? 'pill-good' : 'pill-bad'}">${one(v)}%</span>`;

  function statsGrid(device, router, pending) {
    const withRouter = Boolean(router) || pending;
    const routerHead = withRouter
      ? html`<th>${tMarkup('tools.ping.pathRouter')}<small>${tMarkup('tools.ping.pathRouterSub')}</small></th><th>${tMarkup('tools.ping.deltaHead')}</th>` : '';
    const head = html`<tr><th></th><th>${tMarkup('tools.ping.pathDevice')}<small>${tMarkup('tools.ping.pathDeviceSub')}</small></th>${routerHead}</tr>`;
    const routerCell = (cell) => (pending ? noCell : html`<td>${cell}</td>`);
    const minMax = (p) => `${one(p.minMs)} / ${one(p.maxMs)} ${ms()}`;
    const rows = [
      [tMarkup('tools.ping.avg'), ms1(device.avgMs),
        pending ? html`<td><span class="tool-spinner"></span>${tMarkup('tools.running')}</td>` : html`<td>${router ? ms1(router.avgMs) : ''}</td>`,
        pending ? noDelta : deltaCell(device.avgMs, router?.avgMs, 40, 60, ms())],
      [tMarkup('tools.ping.minMax'), minMax(device), router ? routerCell(minMax(router)) : noCell, noDelta],
      [tMarkup('tools.ping.loss'), lossPill(device.lossPct), router ? routerCell(lossPill(router.lossPct)) : noCell,
        pending ? noDelta : deltaCell(device.lossPct, router?.lossPct, 3, 6, 'pp')],
      [tMarkup('tools.ping.samples'), device.samples, router ? routerCell(router.samples) : noCell, noDelta],
    ];
    const body = rows.map(([name, dev, rt, delta]) => html`<tr><th>${name}</th><td>${dev}</td>${withRouter ? [rt, delta] : ''}</tr>`);
    return html`<table class="tool-stats">${head}${body}</table>`;
  }

  function pingCard(e) {
    if (e.status === 'running') {
      return html`${header(e, 'ping', e.target, `${e.packets} ${t('tools.ping.packets').toLowerCase()}`)}${spinner('tools.ping.runningTest')}`;
    }
    if (e.status === 'error') return html`${header(e, 'ping', e.target, tMarkup('tools.trace.failed'), 'error')}${errorBox('tools.ping.unableToComplete', e.error)}`;
    if (e.status === 'partial') {
      const sub = html`${tMarkup('tools.ping.packetsSent', { count: e.partial.device.samples })} · ${tMarkup('tools.running')}`;
      return html`${header(e, 'ping', e.target, sub)}${statsGrid(e.partial.device, null, true)}`;
    }
    const c = e.comparison;
    const sub = html`${tMarkup('tools.ping.packetsSent', { count: c.device.samples })} · ${
      tMarkup(c.router ? 'tools.ping.bothPaths' : 'tools.ping.deviceOnly')} · ${formatDuration(e.duration, t)}`;
    const [icon, tone, key] = VERDICTS[c.verdict] ?? VERDICTS.inconclusive;
    const verdict = html`<div class="tool-verdict verdict-${tone}" data-verdict="${c.verdict}"><span>${icon}</span><span>${tMarkup(key)}</span></div>`;
    const outputs = [];
    if (e.nativeOutput) outputs.push(html`<h5>${tMarkup('tools.ping.fromDevice')}</h5><pre data-privacy="sensitive">${e.nativeOutput}</pre>`);
    if (Array.isArray(e.routerSamples) && e.routerSamples.length) {
      const lines = e.routerSamples.map((x) => `seq ${x?.seq ?? ''}  ${typeof x?.latencyMs === 'number' ? `${numberText(x.latencyMs, 1)} ${ms()}` : t('tools.ping.timeout')}`);
      outputs.push(html`<h5>${tMarkup('tools.ping.viaRouter')}</h5><pre>${lines.join('\n')}</pre>`);
    }
    const details = outputs.length ? html`<details class="tool-raw"><summary>${tMarkup('tools.ping.rawOutput')}</summary>${outputs}</details>` : '';
    return html`${header(e, 'ping', e.target, sub)}${verdict}${statsGrid(c.device, c.router, false)}${details}`;
  }

  function traceCard(e) {
    if (e.status === 'running') return html`${header(e, 'trace', e.target, tMarkup('tools.trace.inProgress'))}${spinner('tools.trace.tracingRoute')}`;
    if (e.status === 'error') return html`${header(e, 'trace', e.target, tMarkup('tools.trace.failed'), 'error')}${errorBox('tools.trace.unableToComplete', e.error)}`;
    const body = e.rawOutput ? html`<pre class="tool-trace-output" data-privacy="sensitive">${e.rawOutput}</pre>` : html`<p class="tool-muted">${tMarkup('tools.trace.noOutput')}</p>`;
    return html`${header(e, 'trace', e.target, formatDuration(e.duration, t))}${body}`;
  }

  function dnsCard(e) {
    const sub = tMarkup('tools.dns.recordVia', { type: e.recordType, server: e.server || t('tools.dns.systemDefault') });
    if (e.status === 'running') return html`${header(e, 'dns', e.hostname, sub)}${spinner('tools.dns.queryingRecords')}`;
    if (e.status === 'error' || e.success === false) return html`${header(e, 'dns', e.hostname, sub, 'error')}${errorBox('tools.dns.lookupFailed', e.error)}`;
    const records = Array.isArray(e.records) ? e.records : [];
    const time = typeof e.queryTimeMs === 'number' ? numberText(e.queryTimeMs, 1) : '-';
    const list = records.length
      ? records.map((r) => html`<div class="tool-dns-record" data-privacy="sensitive">${r}</div>`)
      : html`<p class="tool-muted">${tMarkup('tools.dns.noRecords')}</p>`;
    const rawOutput = html`<details class="tool-raw"><summary>${tMarkup('tools.dns.rawOutput')}</summary><pre data-privacy="sensitive">${e.rawOutput}</pre></details>`;
    const meta = html`<div class="tool-dns-meta"><span>${tMarkup('tools.dns.queryTime')}: ${time} ${ms()}</span><span>${tMarkup('tools.dns.records')}: ${records.length}</span></div>`;
    return html`${header(e, 'dns', e.hostname, sub)}${meta}${list}${rawOutput}`;
  }

  function portCard(e) {
    const title = `${e.host}:${e.port}`;
    if (e.status === 'running') return html`${header(e, 'port', title, tMarkup('tools.port.checking'))}${spinner('tools.port.checkingPort')}`;
    if (e.status === 'error') return html`${header(e, 'port', title, tMarkup('tools.port.error'), 'error')}${errorBox('tools.port.portCheckFailed', e.error)}`;
    const icon = ['⬡', e.open ? 'var(--color-success, #22c55e)' : 'var(--color-error, #ef4444)'];
    const lines = [html`<p class="tool-port-line" data-open="${e.open ? 'true' : 'false'}">${tMarkup(e.open ? 'tools.port.portIsOpen' : 'tools.port.portIsClosed', { port: e.port })}</p>`];
    if (typeof e.connectTimeMs === 'number') lines.push(html`<p class="tool-muted">${tMarkup('tools.port.connectTime', { time: numberText(e.connectTimeMs, 1) })}</p>`);
    if (!e.open && e.error) lines.push(html`<p class="tool-muted">${e.error}</p>`);
    return html`${header(e, 'port', title, formatDuration(e.duration, t), icon)}${lines}`;
  }

  const CARDS = { ping: pingCard, trace: traceCard, dns: dnsCard, port: portCard };

  function renderEntry(tool, entry) {
    const list = byId(`${tool}-results`);
    if (!list) return;
    let card = list.querySelector(`[data-entry-id="${entry.id}"]`);
    if (!card) {
      card = doc.createElement('article');
      card.className = 'tool-card';
      card.dataset.entryId = entry.id;
      list.querySelector('.tool-empty')?.remove();
      list.prepend(card);
    }
    card.dataset.status = entry.status;
    card.innerHTML = CARDS[tool](entry);
  }

  function clearResults(tool) {
    if (!s.lists[tool]) return;
    s.lists[tool] = [];
    const list = byId(`${tool}-results`);
    if (!list) return;
    list.replaceChildren();
    const empty = doc.createElement('p');
    empty.className = 'tool-empty';
    empty.textContent = t('tools.emptyResults');
    list.append(empty);
  }

  // ---- Run frame ----

  function warn(field, key) {
    showInlineStatus(statusHostOf(field), { type: 'warning', messageKey: key }, t);
  }

  async function runFrame(tool, { usage, validate, start, busyKey = 'tools.running', startedKey }) {
    if (s.busy) return;
    if (usage) countUsage(usage);
    const checked = validate();
    if (!checked) return;
    const button = byId(`btn-run-${tool}`);
    const host = statusHostOf(button);
    s.busy = true;
    showInlineStatus(host, { type: 'info', messageKey: startedKey }, t);
    setButtonBusy(button, { busy: true, busyLabelKey: busyKey }, t);
    const startedAt = now();
    const entry = { id: `${tool}-${startedAt}`, timestamp: new Date(startedAt).toISOString(), status: 'running', duration: 0, error: null, ...checked };
    s.lists[tool].unshift(entry);
    renderEntry(tool, entry);
    try {
      await start(entry, startedAt);
    } catch (error) {
      entry.status = 'error';
      entry.error = errorText(error);
      entry.duration = now() - startedAt;
    } finally {
      renderEntry(tool, entry);
      s.busy = false;
      setButtonBusy(button, { busy: false }, t);
      clearInlineStatus(host);
    }
  }

  function runPingTest() {
    const field = byId('ping-target');
    return runFrame('ping', {
      startedKey: 'tools.ping.started',
      validate: () => {
        const target = unbracket(field?.value);
        if (!target) return warn(field, 'tools.enterTarget');
        return { target, packets: s.packets, progress: 0 };
      },
      start: (entry, startedAt) => new Promise((resolve) => {
        const count = entry.packets;
        let device = null;
        let router = null;
        let nativeOutput = null;
        let routerSamples = null;
        const done = { device: false, router: false };
        const settle = () => {
          if (done.device && done.router) {
            const verdict = comparePingPaths(device, router);
            entry.status = 'complete';
            entry.duration = now() - startedAt;
            entry.comparison = { target: entry.target, timestamp: entry.timestamp, device, router, verdict };
            entry.nativeOutput = nativeOutput;
            entry.routerSamples = routerSamples;
            recordDiagnosticResult('ping', entry.target, { packets: count }, entry.comparison);
            resolve();
          } else if (done.device) {
            entry.status = 'partial';
            entry.partial = { target: entry.target, device, routerPending: true };
            renderEntry('ping', entry);
          }
        };
        invokeJson('native_ping_multi', { address: entry.target, count }, invoke).then(
          (answer) => { device = deviceStatsFrom(answer, count); nativeOutput = answer?.output ?? null; },
          () => { device = deviceStatsFrom(null, count); },
        ).finally(() => { done.device = true; settle(); });
        invokeJson('router_ping_multi', { address: entry.target, count }, invoke).then(
          (answer) => {
            if (answer?.reachable === true && Array.isArray(answer.samples) && answer.samples.length) {
              router = summarizePingSamples(answer.samples);
              routerSamples = answer.samples;
            }
          },
          () => {},
        ).finally(() => { done.router = true; settle(); });
      }),
    });
  }

  function runTracerouteTest() {
    const field = byId('trace-target');
    return runFrame('trace', {
      usage: 'traceroute_run',
      startedKey: 'tools.trace.started',
      validate: () => {
        const target = unbracket(field?.value);
        if (!target) return warn(field, 'tools.enterTarget');
        return { target };
      },
      start: async (entry, startedAt) => {
        const text = await invoke('traceroute_host', { address: entry.target });
        entry.status = 'complete';
        entry.duration = now() - startedAt;
        entry.rawOutput = typeof text === 'string' ? text : String(text ?? '');
        recordDiagnosticResult('trace', entry.target, null, { rawOutput: entry.rawOutput, duration: entry.duration });
      },
    });
  }

  function runDnsLookup() {
    const field = byId('dns-hostname');
    return runFrame('dns', {
      usage: 'dns_run',
      startedKey: 'tools.dns.started',
      validate: () => {
        const hostname = String(field?.value ?? '').trim();
        if (!hostname) return warn(field, 'tools.dns.enterHostname');
        const server = byId('dns-server')?.value ?? '';
        return { hostname, recordType: s.recordType, server: server || t('tools.dns.systemDefault'), serverValue: server };
      },
      start: async (entry, startedAt) => {
        const server = entry.serverValue;
        delete entry.serverValue;
        const answer = await invokeJson('dns_lookup', { hostname: entry.hostname, recordType: entry.recordType, server }, invoke);
        entry.status = answer?.success === true ? 'complete' : 'error';
        entry.duration = now() - startedAt;
        Object.assign(entry, answer);
        if (answer?.success === true) {
          recordDiagnosticResult('dns', entry.hostname, { recordType: entry.recordType, server: server || null }, { ...answer, duration: entry.duration });
        }
      },
    });
  }

  function runPortCheck() {
    const hostField = byId('port-host');
    const portField = byId('port-number');
    return runFrame('port', {
      usage: 'port_check_run',
      startedKey: 'tools.port.started',
      busyKey: 'tools.port.checking',
      validate: () => {
        const host = String(hostField?.value ?? '').trim();
        if (!host) return warn(hostField, 'tools.enterTarget');
        const port = readPort(portField?.value);
        if (port === null) return warn(portField, 'tools.port.invalidPort');
        return { host, port };
      },
      start: async (entry, startedAt) => {
        const answer = await invokeJson('check_port', { host: entry.host, port: entry.port, timeoutMs: 5000 }, invoke);
        entry.status = 'complete';
        entry.duration = now() - startedAt;
        Object.assign(entry, answer, { host: entry.host, port: entry.port });
      },
    });
  }

  // ---- Frame ----

  function switchTool(tool) {
    if (!TOOLS.includes(tool)) return;
    for (const tab of s.root?.querySelectorAll('.tool-tab') ?? []) {
      const active = tab.dataset.tool === tool;
      tab.classList.toggle('active', active);
      tab.setAttribute('aria-selected', active ? 'true' : 'false');
    }
    for (const id of TOOLS) byId(`tool-${id}`)?.classList.toggle('hidden', id !== tool);
  }

  function selectChoice(container, button) {
    for (const b of container.querySelectorAll('.tool-choice')) b.classList.toggle('selected', b === button);
  }

  const iperf = createIperfPanel({ ...deps, shared: s, byId, recordDiagnosticResult, tHtml });

  function initTools(root) {
    s.root = root ?? doc;
    for (const tab of s.root.querySelectorAll('.tool-tab')) tab.addEventListener('click', () => switchTool(tab.dataset.tool));
    const onEnter = (id, run) => byId(id)?.addEventListener('keydown', (event) => { if (event.key === 'Enter') run(); });
    byId('ping-packets')?.addEventListener('click', (event) => {
      const button = event.target.closest('.tool-choice');
      if (!button) return;
      selectChoice(byId('ping-packets'), button);
      s.packets = Number(button.dataset.count) || 10;
    });
    byId('dns-types')?.addEventListener('click', (event) => {
      const button = event.target.closest('.tool-choice');
      if (!button) return;
      selectChoice(byId('dns-types'), button);
      s.recordType = button.dataset.type;
    });
    byId('port-common')?.addEventListener('change', (event) => {
      if (event.target.value) byId('port-number').value = event.target.value;
    });
    byId('btn-run-ping')?.addEventListener('click', () => runPingTest());
    byId('btn-run-trace')?.addEventListener('click', () => runTracerouteTest());
    byId('btn-run-dns')?.addEventListener('click', () => runDnsLookup());
    byId('btn-run-port')?.addEventListener('click', () => runPortCheck());
    onEnter('ping-target', runPingTest);
    onEnter('trace-target', runTracerouteTest);
    onEnter('dns-hostname', runDnsLookup);
    onEnter('port-host', runPortCheck);
    onEnter('port-number', runPortCheck);
    for (const tool of ['ping', 'trace', 'dns', 'port']) byId(`btn-clear-${tool}`)?.addEventListener('click', () => clearResults(tool));
    iperf.init();
    switchTool('ping');
  }

  return {
    initTools, switchTool, runPingTest, runTracerouteTest, runDnsLookup, runPortCheck, clearResults,
    runIperfTest: iperf.runIperfTest, openIperfServersModal: iperf.openIperfServersModal,
    closeIperfServersModal: iperf.closeIperfServersModal, populateIperfServersDropdown: iperf.populateIperfServersDropdown,
    renderIperfHistory: iperf.renderIperfHistory, recordDiagnosticResult, isBusy: () => s.busy, state: s,
  };
}
