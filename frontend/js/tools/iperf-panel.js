// The iPerf tab: a reachability check, then run_iperf while two gauges follow the dish's live
// throughput and a progress bar is estimated from the elapsed time; a short history and the
// user's own servers live in the settings. Longer tests than 60 s need an own server.

import {
  clockTime, formatBytes, friendlyToolError, iperfProgress, parseServerValue, readPort, serverValue, timeAgo,
} from './tools-core.js';
import { clearInlineStatus, showInlineStatus } from './inline-status.js';
import { closeOnEscape } from '../ui/dialogs.js';
import { createFocusTrap } from '../ui/focus-trap.js';
import { invokeJson } from '../commands.js';
import { html, raw } from '../core/html.js';
import { numberText } from '../core/number-text.js';
import { writeAttribute, writeText } from '../i18n/bind.js';
import { LANGUAGE_CHANGED } from '../core/language-change.js';

const TICK_MS = 250;
const PADLOCK = '<svg class="tool-padlock" viewBox="0 0 16 16" width="11" height="11" aria-hidden="true"><rect x="3" y="7" width="10" height="8" rx="1" fill="currentColor"/><path d="M5 7V5a3 3 0 0 1 6 0v2" fill="none" stroke="currentColor" stroke-width="1.5"/></svg>';
const LOCKED_ABOVE_S = 60;

// deps (from the tools view): shared (its busy flag), byId, invoke, t, tHtml, bus, config, live, createGauge,
// confirmDialog, countUsage, recordDiagnosticResult, loadModal(), document, now(), timers, console.
export function createIperfPanel(deps) {
  const { invoke, t, shared, byId, config } = deps;
  const doc = deps.document ?? globalThis.document;
  const now = deps.now ?? (() => Date.now());
  const log = deps.console ?? console;
  const setI = deps.setInterval ?? globalThis.setInterval.bind(globalThis);
  const clearI = deps.clearInterval ?? globalThis.clearInterval.bind(globalThis);
  const setT = deps.setTimeout ?? globalThis.setTimeout.bind(globalThis);
  const countUsage = deps.countUsage ?? (() => {});
  const p = { duration: 30, direction: 'upload', ownSelected: false, cancelled: false, gauges: null, modal: null, modalBound: false, editingId: null, timer: null, liveRow: null, stats: null };

  const panel = () => byId('tool-iperf');
  const status = (type, messageKey, messageParams) => showInlineStatus(panel(), { type, messageKey, messageParams }, t);
  const show = (id, on) => byId(id)?.classList.toggle('hidden', !on);

  // ---- Server list ----

  const option = (label, value) => {
    const node = doc.createElement('option');
    node.textContent = label;
    node.value = value;
    return node;
  };

  function populateIperfServersDropdown() {
    const select = byId('iperf-server');
    if (!select) return;
    const remembered = select.value;
    const none = option('', '');
    writeText(none, 'tools.iperf.selectServer', undefined, t);
    select.replaceChildren(none);
    const servers = config.getIperfServers() ?? [];
    const own = servers.filter((x) => !x.isDefault);
    const publicOnes = servers.filter((x) => x.isDefault);
    const showPublic = config.getShowPublicIperfServers() !== false;
    const group = (labelKey, list) => {
      const g = doc.createElement('optgroup');
      g.label = t(labelKey);
      for (const server of list) g.append(option(server.name, serverValue(server)));
      select.append(g);
    };
    if (own.length) group('modals.iperfServers.myServers', own);
    if (showPublic && publicOnes.length) group('modals.iperfServers.publicServers', publicOnes);
    const offered = [...select.options].map((o) => o.value);
    if (remembered && offered.includes(remembered)) {
      select.value = remembered;
      p.ownSelected = remembered.startsWith('custom:');
    } else if (own.length) {
      select.value = serverValue(own[0]);
      byId('iperf-port').value = String(own[0].port);
      p.ownSelected = true;
    } else if (showPublic && publicOnes.length) {
      select.value = serverValue(publicOnes[0]);
      byId('iperf-port').value = String(publicOnes[0].port);
      p.ownSelected = false;
    } else {
      select.value = '';
      p.ownSelected = false;
    }
    applyDurationLock();
  }

  function applyDurationLock() {
    for (const button of byId('iperf-durations')?.querySelectorAll('.tool-choice') ?? []) {
      if (Number(button.dataset.duration) <= LOCKED_ABOVE_S) continue;
      // The label's key moves to an inner text while the padlock shows, so that a change of
      // language words the label again and keeps the padlock.
      if (button.dataset.labelKey === undefined) {
        button.dataset.labelKey = button.getAttribute('data-i18n') ?? '';
        button.dataset.labelParams = button.getAttribute('data-i18n-params') ?? '{}';
        button.dataset.label = button.textContent;
      }
      const key = button.dataset.labelKey;
      const params = JSON.parse(button.dataset.labelParams);
      if (p.ownSelected) {
        button.classList.remove('locked');
        button.title = '';
        button.removeAttribute('data-i18n-title');
        if (key) writeText(button, key, params, t);
        else button.textContent = button.dataset.label;
        button.classList.toggle('selected', Number(button.dataset.duration) === p.duration);
      } else {
        button.classList.add('locked');
        button.classList.remove('selected');
        writeAttribute(button, 'title', 'tools.iperf.unlockDuration', undefined, t);
        button.removeAttribute('data-i18n');
        button.innerHTML = html`<span>${key ? t(key, params) : button.dataset.label}</span> ${raw(PADLOCK)}`;
        if (key) writeText(button.firstElementChild, key, params, t);
      }
    }
  }

  function onServerChange() {
    const value = byId('iperf-server')?.value;
    if (!value) return;
    byId('iperf-port').value = String(parseServerValue(value).port);
    p.ownSelected = value.startsWith('custom:');
    applyDurationLock();
  }

  function onDurationClick(button) {
    if (button.classList.contains('locked')) {
      status('warning', 'tools.iperf.unlockDuration');
      return;
    }
    p.duration = Number(button.dataset.duration) || 30;
    for (const b of byId('iperf-durations').querySelectorAll('.tool-choice')) b.classList.toggle('selected', b === button);
  }

  function onDirectionClick(button) {
    p.direction = button.dataset.direction;
    for (const b of byId('iperf-directions').querySelectorAll('.tool-choice')) b.classList.toggle('selected', b === button);
  }

  // ---- Display states ----

  function showError(titleKey, message) {
    show('iperf-empty', false);
    show('iperf-gauges', false);
    show('iperf-stats', false);
    show('iperf-error', true);
    writeText(byId('iperf-error-title'), titleKey, undefined, t);
    byId('iperf-error-message').textContent = message;
  }

  // The label keeps its key, so that a change of language words the step shown, not the template's.
  function setProgress(percent, key, values) {
    show('iperf-progress', true);
    const fill = byId('iperf-progress-fill');
    if (fill) fill.style.width = `${percent}%`;
    writeText(byId('iperf-progress-label'), key, values, t);
  }

  function swapButtons(running) {
    show('btn-run-iperf', !running);
    show('btn-cancel-iperf', running);
  }

  const gaugeTexts = (metric) => ({
    unit: t('utils.units.mbps'),
    caption: t('tools.iperf.gaugeMax'),
    describe: (value, unit) => t(`tools.iperf.${metric}Speed`, { value, unit }),
  });

  function ensureGauges() {
    if (p.gauges || typeof deps.createGauge !== 'function') return p.gauges;
    p.gauges = {
      download: deps.createGauge(byId('iperf-gauge-download'), { metric: 'download', maxValue: 500, showTicks: true, ...gaugeTexts('download') }),
      upload: deps.createGauge(byId('iperf-gauge-upload'), { metric: 'upload', maxValue: 200, showTicks: true, ...gaugeTexts('upload') }),
    };
    deps.bus?.on?.('theme:change', () => {
      p.gauges?.download?.applyTheme?.();
      p.gauges?.upload?.applyTheme?.();
    });
    deps.bus?.on?.(LANGUAGE_CHANGED, () => {
      for (const metric of ['download', 'upload']) p.gauges?.[metric]?.setTexts?.(gaugeTexts(metric));
    });
    return p.gauges;
  }

  // The amounts a test moved, as the statistics row writes them; none for a test of the history.
  function transferredText(moved) {
    if (!moved) return '\u2014';
    const bytes = (v) => (v ? formatBytes(v, t) : '\u2014');
    if (moved.direction === 'download') return bytes(moved.received);
    if (moved.direction === 'upload') return bytes(moved.sent);
    return `${bytes(moved.sent)} / ${bytes(moved.received)}`;
  }

  // What the row shows is kept, so that a change of language writes its figures again.
  function fillStats(server, duration, moved, at) {
    p.stats = { server, duration, moved, at };
    show('iperf-stats', true);
    byId('iperf-stat-server').textContent = server;
    writeText(byId('iperf-stat-duration'), 'tools.iperf.durationSeconds', { n: duration }, t);
    byId('iperf-stat-transferred').textContent = transferredText(moved);
    byId('iperf-stat-completed').textContent = clockTime(at, false);
  }

  function putLiveRow(label) {
    const list = byId('iperf-history');
    if (!list) return null;
    list.querySelector('.iperf-history-empty')?.remove();
    const row = doc.createElement('div');
    row.className = 'iperf-history-row iperf-live-row';
    row.innerHTML = `<span class="iperf-history-server" data-privacy="sensitive"></span><span class="iperf-live-state"></span><span class="iperf-history-age"></span>`;
    row.children[0].textContent = label;
    row.children[1].textContent = t('tools.iperf.connecting');
    row.children[2].textContent = t('tools.timeAgo.justNow');
    list.prepend(row);
    return row;
  }

  function failLiveRow(text) {
    if (!p.liveRow) return;
    p.liveRow.classList.add('failed');
    p.liveRow.children[1].textContent = text;
  }

  // ---- The test ----

  function traffic(direction, live) {
    if (direction === 'download') return live.download > 1;
    if (direction === 'upload') return live.upload > 1;
    return live.download > 1 || live.upload > 1;
  }

  function readLive() {
    const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
    return { download: num(deps.live?.download?.()), upload: num(deps.live?.upload?.()) };
  }

  async function runIperfTest() {
    if (shared.busy) return;
    countUsage('iperf_run');
    const value = byId('iperf-server')?.value;
    if (!value) {
      status('warning', 'tools.iperf.selectServerWarning');
      return;
    }
    const chosen = parseServerValue(value);
    const host = chosen.host;
    const port = readPort(byId('iperf-port')?.value) ?? chosen.port;
    const own = value.startsWith('custom:');
    const duration = p.duration;
    const direction = p.direction;
    if (duration > LOCKED_ABOVE_S && !own) {
      status('warning', 'tools.iperf.extendedDurationWarning');
      return;
    }
    const label = `${host}:${port}`;
    shared.busy = true;
    p.cancelled = false;
    swapButtons(true);
    show('iperf-error', false);
    setProgress(0, 'tools.iperf.connecting');
    const startedAt = now();
    p.liveRow = putLiveRow(label);
    try {
      let reach = null;
      try {
        reach = await invokeJson('check_port', { host, port, timeoutMs: 5000 }, invoke);
      } catch {
        reach = null; // a rejected check is no verdict on the server
      }
      if (reach && reach.open === false) {
        const message = reach.error || t('tools.iperf.serverUnreachable');
        showError('tools.iperf.connectionFailed', t('tools.iperf.serverUnreachable'));
        show('iperf-progress', false);
        failLiveRow(message);
        return;
      }
      if (p.cancelled) {
        p.liveRow?.remove();
        p.liveRow = null;
        return;
      }
      show('iperf-empty', false);
      show('iperf-gauges', true);
      show('iperf-stats', false);
      const gauges = ensureGauges();
      gauges?.download?.reset?.();
      gauges?.upload?.reset?.();
      setProgress(0, 'tools.iperf.connecting');
      let started = false;
      p.timer = setI(() => {
        const live = readLive();
        if (!started && traffic(direction, live)) started = true;
        const elapsed = now() - startedAt;
        if (started) {
          const fill = iperfProgress(elapsed, duration);
          const n = Math.round(fill);
          const downPhase = direction === 'download' || (direction === 'bidirectional' && elapsed - 2000 < (duration * 1000) / 2);
          setProgress(fill, downPhase ? 'tools.iperf.testingDownload' : 'tools.iperf.testingUpload', { n });
        } else {
          setProgress(0, 'tools.iperf.connecting');
        }
        if (direction !== 'upload') gauges?.download?.update?.(live.download, 200);
        if (direction !== 'download') gauges?.upload?.update?.(live.upload, 200);
      }, TICK_MS);

      let answer;
      try {
        answer = await invokeJson('run_iperf', { server: host, port, duration, direction }, invoke);
      } catch (error) {
        stopLiveTimer();
        if (p.cancelled) return;
        const text = friendlyToolError(error, t);
        showError('tools.iperf.testFailed', text);
        show('iperf-progress', false);
        failLiveRow(text);
        return;
      }
      // The live readings end with the test: from here on the gauges show what it measured.
      stopLiveTimer();
      if (p.cancelled) return;
      if (answer?.success === true) {
        setProgress(100, 'tools.iperf.complete');
        const rx = Number(answer.receiverMbps) || 0;
        const tx = Number(answer.senderMbps) || 0;
        if (direction !== 'upload') gauges?.download?.update?.(rx, 400);
        if (direction !== 'download') gauges?.upload?.update?.(tx, 400);
        fillStats(label, duration, { direction, sent: answer.sentBytes, received: answer.receivedBytes }, now());
        setT(() => show('iperf-progress', false), 1000);
        p.liveRow?.remove();
        p.liveRow = null;
        const entry = { server: host, port, download: direction === 'upload' ? null : rx, upload: direction === 'download' ? null : tx, duration };
        await saveHistory(entry);
        renderIperfHistory();
        deps.recordDiagnosticResult?.('iperf', label, { direction, duration }, entry);
      } else {
        const err = answer?.error || t('tools.errors.unknown');
        if (err.includes('not installed') || err.includes('not found')) showError('tools.iperf.notInstalled', t('tools.iperf.installInstructions'));
        else showError('tools.iperf.connectionFailed', friendlyToolError(err, t));
        show('iperf-progress', false);
        failLiveRow(friendlyToolError(err, t));
        await saveHistory({ server: host, port, download: null, upload: null, duration, status: 'error', success: false, error: err });
      }
    } finally {
      stopLiveTimer();
      shared.busy = false;
      swapButtons(false);
      const run = byId('btn-run-iperf');
      if (run) run.textContent = t('tools.iperf.run');
      clearInlineStatus(panel());
    }
  }

  function stopLiveTimer() {
    if (p.timer !== null) clearI(p.timer);
    p.timer = null;
  }

  async function saveHistory(entry) {
    try {
      await config.addIperfHistory(entry);
    } catch (error) {
      log.warn?.('[Tools] Saving the iPerf history failed:', error);
    }
  }

  function cancelIperfTest() {
    if (!shared.busy) return;
    p.cancelled = true;
    show('iperf-error', false);
    show('iperf-gauges', false);
    show('iperf-stats', false);
    show('iperf-empty', true);
    show('iperf-progress', false);
    swapButtons(false);
    status('info', 'tools.iperf.testCancelled');
  }

  // ---- History ----

  function renderIperfHistory() {
    const list = byId('iperf-history');
    if (!list) return;
    const history = config.getIperfHistory() ?? [];
    list.replaceChildren();
    if (!history.length) {
      const empty = doc.createElement('p');
      empty.className = 'iperf-history-empty tool-muted';
      writeText(empty, 'tools.iperf.noHistory', undefined, t);
      list.append(empty);
      return;
    }
    const two = (v) => (typeof v === 'number' && Number.isFinite(v) ? numberText(v, 2) : '—');
    for (const entry of history) {
      const row = doc.createElement('button');
      row.type = 'button';
      row.className = 'iperf-history-row';
      if (entry.success === false) row.classList.add('failed');
      row.dataset.id = entry.id;
      row.innerHTML = html`${[
        html`<span class="iperf-history-server" data-privacy="sensitive">${`${entry.server}:${entry.port}`}</span>`,
        html`<span class="iperf-down" style="color:#22d3ee">↓ ${two(entry.download)}</span>`,
        html`<span class="iperf-up" style="color:#fb923c">↑ ${two(entry.upload)}</span>`,
        html`<span class="iperf-history-age">${timeAgo(entry.timestamp, now(), t)}</span>`,
      ]}`;
      row.addEventListener('click', () => showHistoryEntry(entry, row));
      list.append(row);
    }
  }

  function showHistoryEntry(entry, row) {
    show('iperf-empty', false);
    show('iperf-error', false);
    show('iperf-progress', false);
    show('iperf-gauges', true);
    const gauges = ensureGauges();
    gauges?.download?.update?.(entry.download ?? 0, 400);
    gauges?.upload?.update?.(entry.upload ?? 0, 400);
    gauges?.download?.hideMax?.();
    gauges?.upload?.hideMax?.();
    fillStats(`${entry.server}:${entry.port}`, entry.duration, null, entry.timestamp);
    for (const r of byId('iperf-history').querySelectorAll('.iperf-history-row')) r.classList.toggle('highlighted', r === row);
  }

  async function clearHistory() {
    if (!(config.getIperfHistory() ?? []).length) return;
    const ok = await deps.confirmDialog?.(`${t('tools.iperf.clearHistoryBody')}\n\n${t('session.cannotBeUndone')}`, {
      title: t('tools.iperf.clearHistoryTitle'), confirmLabel: t('common.clear'), danger: true,
    });
    if (!ok) return;
    await config.clearIperfHistory();
    renderIperfHistory();
    status('info', 'tools.iperf.historyCleared');
  }

  // ---- Servers modal ----

  const m = (ref) => p.modal?.querySelector(`[data-ref="${ref}"]`) ?? null;

  function modalNotice(type, message) {
    const line = m('notice');
    if (!line) return;
    line.textContent = message;
    line.dataset.statusType = type;
    line.classList.toggle('hidden', !message);
  }

  function renderServerLists() {
    const servers = config.getIperfServers() ?? [];
    const own = servers.filter((x) => !x.isDefault);
    m('count').textContent = t('modals.iperfServers.count', { count: own.length });
    const list = m('ownList');
    list.replaceChildren();
    if (!own.length) {
      const empty = doc.createElement('p');
      empty.className = 'tool-muted';
      empty.textContent = t('modals.iperfServers.noServers');
      list.append(empty);
    }
    for (const server of own) {
      const row = doc.createElement('div');
      row.className = 'iperf-server-row';
      row.dataset.id = server.id;
      const actions = html`<button type="button" data-act="edit">${t('common.edit')}</button><button type="button" data-act="delete">${t('common.delete')}</button>`;
      row.innerHTML = html`${[
        html`<span class="iperf-server-name">${server.name}</span>`,
        html`<span class="iperf-server-host" data-privacy="sensitive">${`${server.server}:${server.port}`}</span>`,
        html`<span class="iperf-server-actions">${actions}</span>`,
      ]}`;
      list.append(row);
    }
    const pub = m('publicList');
    pub.replaceChildren();
    const publicOnes = servers.filter((x) => x.isDefault);
    if (!publicOnes.length) {
      const empty = doc.createElement('p');
      empty.className = 'tool-muted';
      empty.textContent = t('modals.iperfServers.noPublicServers');
      pub.append(empty);
    }
    for (const server of publicOnes) {
      const row = doc.createElement('div');
      row.className = 'iperf-server-row';
      row.innerHTML = html`<span class="iperf-server-name">${server.name}</span><span class="iperf-server-host">${`${server.server}:${server.port}`}</span>`;
      pub.append(row);
    }
  }

  function resetForm() {
    m('name').value = '';
    m('host').value = '';
    m('port').value = '5201';
    m('save').textContent = t('modals.iperfServers.addServer');
    p.editingId = null;
  }

  async function saveServer() {
    const name = m('name').value.trim() || t('tools.iperf.defaultServerName');
    const host = m('host').value.trim();
    const portText = m('port').value.trim();
    const parsed = Number.parseInt(portText, 10);
    const port = Number.isInteger(parsed) && parsed !== 0 ? parsed : 5201;
    if (!host) {
      modalNotice('warning', t('tools.iperf.enterHostAddress'));
      m('host').focus();
      return;
    }
    if (port < 1 || port > 65535 || !/^\d*$/.test(portText)) {
      modalNotice('warning', t('tools.iperf.invalidPort'));
      m('port').focus();
      return;
    }
    try {
      if (p.editingId) {
        await config.updateIperfServer(p.editingId, { name, server: host, port });
        modalNotice('success', t('tools.iperf.serverUpdated', { name }));
      } else {
        await config.addIperfServer({ name, server: host, port });
        modalNotice('success', t('tools.iperf.serverAdded', { name }));
      }
      resetForm();
      renderServerLists();
    } catch (error) {
      modalNotice('error', error?.message ?? String(error));
    }
  }

  async function onListClick(event) {
    const button = event.target.closest('button[data-act]');
    if (!button) return;
    const id = button.closest('.iperf-server-row')?.dataset.id;
    const server = (config.getIperfServers() ?? []).find((x) => x.id === id);
    if (!server) return;
    if (button.dataset.act === 'edit') {
      m('name').value = server.name;
      m('host').value = server.server;
      m('port').value = String(server.port);
      m('save').textContent = t('modals.iperfServers.updateServer');
      p.editingId = server.id;
      m('host').focus();
      return;
    }
    const ok = await deps.confirmDialog?.(`"${server.name}"\n\n${t('session.cannotBeUndone')}`, {
      title: t('tools.iperf.deleteServerTitle'), confirmLabel: t('common.delete'), danger: true,
    });
    if (!ok) return;
    try {
      await config.deleteIperfServer(server.id);
      modalNotice('info', t('tools.iperf.serverDeleted', { name: server.name }));
      renderServerLists();
    } catch (error) {
      modalNotice('error', error?.message ?? String(error));
    }
  }

  function bindModal() {
    if (p.modalBound) return;
    p.modalBound = true;
    m('close')?.addEventListener('click', () => closeIperfServersModal());
    p.modal.addEventListener('click', (event) => { if (event.target === p.modal) closeIperfServersModal(); });
    m('ownList').addEventListener('click', onListClick);
    m('save').addEventListener('click', () => saveServer());
    m('cancel').addEventListener('click', () => resetForm());
    m('host').addEventListener('keydown', (event) => { if (event.key === 'Enter') saveServer(); });
    m('showPublic').addEventListener('change', (event) => {
      Promise.resolve(config.setShowPublicIperfServers(event.target.checked === true)).catch((error) => modalNotice('error', error?.message ?? String(error)));
    });
  }

  async function openIperfServersModal() {
    if (!p.modal) {
      try {
        p.modal = await deps.loadModal();
      } catch (error) {
        log.error('[Tools] Failed to load iPerf servers modal:', error);
        return;
      }
      if (!p.modal) return;
      bindModal();
    }
    renderServerLists();
    resetForm();
    modalNotice('info', '');
    m('showPublic').checked = config.getShowPublicIperfServers() !== false;
    p.modal.classList.remove('hidden');
    p.trap ??= createFocusTrap(p.modal);
    p.trap.activate();
    p.releaseEscape ??= closeOnEscape(closeIperfServersModal, doc);
  }

  function closeIperfServersModal() {
    p.releaseEscape?.();
    p.releaseEscape = null;
    p.modal?.classList.add('hidden');
    p.trap?.deactivate();
    populateIperfServersDropdown();
    renderIperfHistory();
  }

  function init() {
    byId('iperf-server')?.addEventListener('change', onServerChange);
    byId('iperf-durations')?.addEventListener('click', (event) => {
      const button = event.target.closest('.tool-choice');
      if (button) onDurationClick(button);
    });
    byId('iperf-directions')?.addEventListener('click', (event) => {
      const button = event.target.closest('.tool-choice');
      if (button) onDirectionClick(button);
    });
    byId('btn-run-iperf')?.addEventListener('click', () => runIperfTest());
    byId('btn-cancel-iperf')?.addEventListener('click', () => cancelIperfTest());
    byId('btn-iperf-retry')?.addEventListener('click', () => runIperfTest());
    byId('btn-iperf-servers')?.addEventListener('click', () => openIperfServersModal());
    byId('btn-clear-iperf-history')?.addEventListener('click', () => clearHistory());
    populateIperfServersDropdown();
    renderIperfHistory();
    // The list's own texts and its group names in the new language; the choice stays.
    deps.bus?.on?.(LANGUAGE_CHANGED, () => {
      populateIperfServersDropdown();
      if (p.stats && !byId('iperf-stats')?.classList.contains('hidden')) {
        const { server, duration, moved, at } = p.stats;
        fillStats(server, duration, moved, at);
      }
      if (shared.busy) return;
      const marked = byId('iperf-history')?.querySelector('.iperf-history-row.highlighted')?.dataset.id;
      renderIperfHistory();
      for (const row of byId('iperf-history')?.querySelectorAll('.iperf-history-row') ?? []) {
        if (marked && row.dataset.id === marked) row.classList.add('highlighted');
      }
    });
  }

  return { init, runIperfTest, cancelIperfTest, populateIperfServersDropdown, renderIperfHistory, openIperfServersModal, closeIperfServersModal, state: p };
}
