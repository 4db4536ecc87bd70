// Archive mode of the live view: the store's last 60 days of one terminal in the live charts,
// narrowed by dragging a range on any chart and restored with "Reset".

import { invokeJson } from '../../commands.js';
import { RETENTION_MS, SERIES, bucketFor, gapThreshold, insertGaps, refinedBucket, rowsToSeries } from './series.js';
import { attachBrush } from './brush.js';
import { timeLocale } from '../../core/time-text.js';
import { LANGUAGE_CHANGED } from '../../core/language-change.js';

const MIN_OVERLAY_MS = 2000;
const ARCHIVE_FORMATS = Object.freeze({
  millisecond: 'MMM d HH:mm:ss', second: 'MMM d HH:mm:ss', minute: 'MMM d HH:mm', hour: 'MMM d HH:mm', day: 'MMM d', week: 'MMM d', month: 'MMM yyyy',
});
// A time axis hands its tick callback the text the date adapter wrote in the axis's format.
const adapterText = (text) => text;
// The date adapter writes the month names in the interface's locale of the moment.
const localeAxis = (x) => {
  x.adapters = { ...(x.adapters ?? {}), date: { ...(x.adapters?.date ?? {}), locale: timeLocale() } };
};

const frames = (win, n = 2) => new Promise((resolve) => {
  const step = (left) => (left <= 0 ? resolve() : (win?.requestAnimationFrame ?? ((f) => setTimeout(f, 16)))(() => step(left - 1)));
  step(n);
});

export function metricsOf(rows, bucket) {
  const split = rowsToSeries(rows);
  const threshold = gapThreshold(bucket);
  const out = {};
  for (const key of ['download', 'upload', 'latency', 'droprate', 'power', 'latencyMin', 'latencyMax']) out[key] = insertGaps(split[key], threshold);
  return { metrics: out, bucket };
}

// deps: charts, invoke, t, bus, getDevices(), currentTerminal(), document, console.
export function createArchive(deps) {
  const { charts, invoke, t } = deps;
  const doc = deps.document ?? globalThis.document;
  const win = doc?.defaultView;
  const log = deps.console ?? console;
  const s = { terminal: null, overview: null, brushOff: [], entryToken: 0, labelled: false };
  const $ = (id) => doc.getElementById(id);

  async function query(from, to, bucket) {
    const rows = await invokeJson('query_chart_archive_cmd', { deviceId: s.terminal, fromTs: Math.round(from), toTs: Math.round(to), bucketMs: bucket }, invoke);
    return metricsOf(rows, bucket);
  }

  async function refinedOverview(from, to) {
    const first = bucketFor(from, to);
    const result = await query(from, to, first);
    const refined = refinedBucket(from, to, first, result.metrics.download);
    return refined === null ? result : query(from, to, refined);
  }

  function render({ metrics }) {
    const live = charts.liveCharts();
    for (const series of SERIES) {
      const chart = live[series.key];
      if (!chart) continue;
      chart.data.datasets[0].data = metrics[series.key];
      const xs = metrics[series.key];
      if (xs.length > 0) {
        chart.options.scales.x.min = undefined;
        chart.options.scales.x.max = undefined;
      }
    }
    charts.setBand(metrics.latencyMin, metrics.latencyMax);
    for (const series of SERIES) {
      const chart = live[series.key];
      if (!chart) continue;
      try {
        chart.update('none');
      } catch {
        try {
          chart.update('reset');
        } catch (error) {
          log.error(`[Archive] Chart update failed for ${series.key}:`, error);
        }
      }
    }
  }

  function fillSelector() {
    const select = $('archive-terminal-select');
    if (!select) return;
    const devices = deps.getDevices?.() ?? {};
    const ids = Object.keys(devices);
    if (s.terminal && !ids.includes(s.terminal)) ids.unshift(s.terminal);
    select.replaceChildren(...ids.map((id) => {
      const option = doc.createElement('option');
      option.value = id;
      option.textContent = devices[id]?.name || devices[id]?.hardware || id;
      option.selected = id === s.terminal;
      return option;
    }));
    select.classList.toggle('hidden', ids.length <= 1);
  }

  function showAxisLabels(shown) {
    s.labelled = shown;
    for (const chart of Object.values(charts.liveCharts())) {
      const x = chart.options.scales.x;
      x.ticks.display = shown;
      x.ticks.maxTicksLimit = 7;
      x.ticks.font = { size: 10 };
      x.time = { ...(x.time ?? {}), minUnit: 'second', displayFormats: ARCHIVE_FORMATS };
      // The page's own time ticks write a time of day alone over a short span: the archive names
      // the day, in the formats above, with the interface's month names.
      x.ticks.callback = adapterText;
      localeAxis(x);
      chart.update('none');
    }
    for (const row of charts.container()?.querySelectorAll('.chart-axis-captions') ?? []) row.classList.toggle('hidden', shown);
  }

  // The axes' month names follow a change of language.
  function relocale() {
    if (!s.terminal || !s.labelled) return;
    for (const chart of Object.values(charts.liveCharts())) {
      const x = chart.options.scales.x;
      localeAxis(x);
      chart.update('none');
    }
  }

  function enableBrush() {
    disableBrush();
    s.brushOff.push(attachBrush(Object.values(charts.liveCharts()), { onSelect: zoom, doc }));
  }

  function disableBrush() {
    for (const off of s.brushOff.splice(0)) off();
  }

  async function zoom(from, to) {
    log.log(`[Archive] Brush zoom: ${new Date(from).toISOString()} \u2192 ${new Date(to).toISOString()}`);
    const host = charts.container();
    if (host) host.style.opacity = '0.4';
    await frames(win);
    const started = performance.now();
    try {
      const result = await query(from, to, bucketFor(from, to));
      const renderStart = performance.now();
      render(result);
      log.log(`[Archive] Brush render: ${(performance.now() - renderStart).toFixed(0)}ms (total ${(performance.now() - started).toFixed(0)}ms)`);
      $('archive-reset-btn')?.classList.remove('hidden');
    } catch (error) {
      log.error('[Charts] Failed to load archive detail:', error);
    } finally {
      if (host) host.style.opacity = '';
    }
  }

  function overlay() {
    const host = charts.container();
    if (!host) return null;
    const el = doc.createElement('div');
    el.className = 'archive-overlay';
    el.innerHTML = '<span class="archive-spinner" aria-hidden="true"></span><span class="archive-loading-text"></span>';
    el.querySelector('.archive-loading-text').textContent = t('history.archiveLoading');
    host.appendChild(el);
    return el;
  }

  function fadeOut(el) {
    if (!el) return;
    el.style.opacity = '0';
    const done = () => el.remove();
    el.addEventListener('transitionend', done, { once: true });
    setTimeout(done, 500);
  }

  async function enter(terminalId) {
    s.terminal = terminalId ?? deps.currentTerminal?.() ?? null;
    if (!s.terminal) {
      log.log('[Charts] No terminal ID for archive mode');
      return;
    }
    const token = ++s.entryToken;
    $('live-indicator')?.classList.add('hidden');
    fillSelector();
    log.log(`[Archive] Entering archive mode | terminal: ${s.terminal} | retention: ${RETENTION_MS / 86_400_000}d`);
    const cover = overlay();
    await frames(win);
    const started = performance.now();
    const to = Date.now();
    const from = to - RETENTION_MS;
    let result;
    try {
      [result] = await Promise.all([refinedOverview(from, to), new Promise((r) => setTimeout(r, MIN_OVERLAY_MS))]);
    } catch (error) {
      log.error('[Charts] Failed to load archive data:', error);
      cover?.remove();
      return;
    }
    if (token !== s.entryToken) {
      cover?.remove();
      return;
    }
    s.overview = result;
    const renderStart = performance.now();
    render(result);
    log.log(`[Archive] Render: ${(performance.now() - renderStart).toFixed(0)}ms (total ${(performance.now() - started).toFixed(0)}ms)`);
    fadeOut(cover);
    showAxisLabels(true);
    enableBrush();
  }

  function reset() {
    if (s.overview) render(s.overview);
    for (const chart of Object.values(charts.liveCharts())) {
      chart.$brush = null;
      chart.draw();
    }
    $('archive-reset-btn')?.classList.add('hidden');
  }

  function exit() {
    s.entryToken += 1;
    disableBrush();
    s.terminal = null;
    s.overview = null;
    s.labelled = false;
    $('archive-reset-btn')?.classList.add('hidden');
    $('archive-terminal-select')?.classList.add('hidden');
    for (const row of charts.container()?.querySelectorAll('.chart-axis-captions') ?? []) row.classList.remove('hidden');
    charts.container()?.querySelector('.archive-overlay')?.remove();
    $('live-indicator')?.classList.remove('hidden');
  }

  function wire() {
    $('archive-reset-btn')?.addEventListener('click', reset);
    $('archive-terminal-select')?.addEventListener('change', (event) => {
      const id = event.target.value;
      if (!id) return;
      exit();
      enter(id);
    });
  }

  deps.bus?.on?.(LANGUAGE_CHANGED, relocale);

  return { enter, exit, reset, wire, isActive: () => s.terminal !== null };
}
