// The live view's five charts: streaming for short ranges, store snapshots for long ones and
// the archive; the backfill from the store and the dish's history ring, the unified hover
// tooltip and the chart modal.

import { invokeJson } from '../../commands.js';
import {
  BACKFILL_WINDOW_MS, HISTORY_POINTS, MAX_MAIN_THREAD_SPAN_MS, RANGES, SERIES, axisCaptions, dishHistoryPoints,
  insertGaps, mergeBackfill, modeOf, pointCount, rowsToSeries, streamDelay, shownSeries, unitText, valueLabel,
} from './series.js';
import { bandDatasets, chartConfig, holdStreaming, isShown, readTheme, registerPlugins, retime } from './chart-kit.js';
import { createChartModal } from './chart-modal.js';
import { createHoverTooltip } from './hover-tooltip.js';
import { chartContext } from '../../core/canvas-context.js';
import { html } from '../../core/html.js';
import { writeAttribute } from '../../i18n/bind.js';
import { LANGUAGE_CHANGED } from '../../core/language-change.js';

const HOVER_WINDOW_MS = 2000;

// deps: invoke, t, bus, pollMs(), isVisible(), countUsage(name), document, Chart, console, translate(el).
export function createCharts(deps) {
  const { invoke, t, bus } = deps;
  const doc = deps.document ?? globalThis.document;
  const log = deps.console ?? console;
  const pollMs = deps.pollMs ?? (() => 1000);
  const isVisible = deps.isVisible ?? (() => doc?.visibilityState !== 'hidden');
  const ChartLib = () => deps.Chart ?? globalThis.Chart;

  const s = {
    range: '15',
    mode: 'stream',
    live: {},
    history: Object.fromEntries(SERIES.map((x) => [x.key, []])),
    container: null,
    snapshotTimer: null,
    backfilled: false,
    paused: false,
    // The live view is on screen; charts not shown stop scrolling and skip redraws.
    shown: true,
    theme: null,
    archive: null,
    lastDish: null,
  };

  const caption = (series) => t(series.captionKey);
  const delay = () => streamDelay(pollMs());
  const minutes = () => Number(s.range) || 15;
  const keep = () => pointCount(minutes(), delay());
  const held = () => s.paused || !s.shown;
  const hover = createHoverTooltip({ doc, charts: () => s.live, caption, unit: (series) => unitText(series, t), windowMs: HOVER_WINDOW_MS, fromNewest: true });

  // ---- containers ----

  function buildContainers(host) {
    host.replaceChildren();
    for (const series of SERIES) {
      const box = doc.createElement('div');
      box.className = 'chart-container';
      box.id = `live-${series.id}-container`;
      box.dataset.ref = 'chart-container';
      box.dataset.series = series.key;
      const value = html`<span class="chart-value" id="live-${series.id}-value">\u2014</span>`;
      const header = html`<div class="chart-header"><span class="chart-caption"></span>${value}<button type="button" class="chart-expand" data-ref="chart-expand-btn" aria-label=""></button></div>`;
      box.innerHTML = html`${header}<div class="chart-canvas-wrap"><canvas id="live-${series.id}"></canvas></div><div class="chart-axis-captions"></div>`;
      box.querySelector('.chart-caption').textContent = caption(series);
      const expand = box.querySelector('[data-ref="chart-expand-btn"]');
      writeAttribute(expand, 'title', 'chart.expand', undefined, t);
      writeAttribute(expand, 'aria-label', 'chart.expand', undefined, t);
      expand.textContent = '\u2922';
      expand.addEventListener('click', () => modal.open(series.key, 'live'));
      host.appendChild(box);
    }
    setCaptions();
  }

  function setCaptions() {
    const texts = axisCaptions(s.range, t);
    for (const box of s.container?.querySelectorAll('.chart-axis-captions') ?? []) {
      box.replaceChildren(...texts.map((text) => {
        const span = doc.createElement('span');
        span.textContent = text;
        return span;
      }));
    }
  }

  // ---- charts ----

  // The canvases stay in the page and get new charts: their handlers go with the old ones.
  function destroyLive() {
    for (const chart of Object.values(s.live)) {
      chart.$unhover?.();
      chart.destroy();
    }
    s.live = {};
  }

  function buildLive(kind, opts = {}) {
    const Chart = ChartLib();
    if (!Chart || !s.container) return;
    registerPlugins(Chart, doc, t);
    destroyLive();
    s.theme = readTheme(doc);
    for (const series of SERIES) {
      const canvas = s.container.querySelector(`#live-${series.id}`);
      if (!canvas) continue;
      const config = chartConfig(kind, shownSeries(series, t), s.theme, {
        durationMs: minutes() * 60_000, delayMs: delay(), refreshMs: pollMs(), ...opts,
      });
      chartContext(canvas);
      const chart = new Chart(canvas, config);
      chart.$series = series;
      chart.$suggestedMax = series.suggestedMax;
      chart.$theme = s.theme;
      s.live[series.key] = chart;
      hover.attach(chart);
    }
    // Held after a first running update, so the streaming axis has its clock.
    applyHold();
  }

  function setData(chart, points) {
    chart.data.datasets[0].data = points;
  }

  function setBand(minPoints, maxPoints) {
    const chart = s.live.latency;
    if (!chart) return;
    if (chart.data.datasets.length < 3) chart.data.datasets.push(...bandDatasets(chart.$series, s.theme ?? readTheme(doc)));
    const filled = Array.isArray(minPoints) && Array.isArray(maxPoints) && maxPoints.length > 0;
    chart.data.datasets[1].data = filled ? maxPoints : [];
    chart.data.datasets[2].data = filled ? minPoints : [];
  }

  function update(chart) {
    try {
      chart.update('quiet');
    } catch {
      chart.update('reset');
    }
  }

  function showHistory() {
    const n = keep();
    for (const series of SERIES) {
      const chart = s.live[series.key];
      if (!chart) continue;
      setData(chart, s.history[series.key].slice(-n));
      if (chart.data.datasets.length > 1) setBand([], []);
      update(chart);
    }
  }

  // ---- modes ----

  function stopSnapshotTimer() {
    clearInterval(s.snapshotTimer);
    s.snapshotTimer = null;
  }

  async function refreshSnapshot() {
    if (s.mode !== 'snapshot' || !isVisible() || !s.shown) return;
    const id = deps.terminalId?.();
    if (!id) return;
    const { bucketMs } = RANGES[s.range];
    const to = Date.now();
    const from = to - Math.min(minutes() * 60_000, MAX_MAIN_THREAD_SPAN_MS);
    try {
      const rows = await invokeJson('query_chart_backfill_bucketed_cmd', { deviceId: id, fromTs: from, toTs: to, bucketMs }, invoke);
      const split = rowsToSeries(rows, { keepNull: true });
      for (const series of SERIES) {
        const chart = s.live[series.key];
        if (!chart) continue;
        chart.options.scales.x.min = from;
        chart.options.scales.x.max = Date.now();
        setData(chart, insertGaps(split[series.key], 2 * bucketMs));
      }
      setBand(split.latencyMin, split.latencyMax);
      for (const chart of Object.values(s.live)) update(chart);
    } catch (error) {
      log.error('[Charts] Snapshot refresh failed:', error);
    }
  }

  function onTimeRangeChange(range) {
    const next = String(range);
    if (!(next in RANGES) || next === s.range) return;
    const previousMode = s.mode;
    if (previousMode === 'archive') s.archive?.exit();
    s.range = next;
    s.mode = modeOf(next);
    stopSnapshotTimer();
    if (s.mode === 'archive') {
      if (previousMode !== 'archive') buildLive('time');
      setCaptions();
      s.archive?.enter(deps.terminalId?.());
      return;
    }
    const changed = s.mode !== previousMode;
    if (changed || previousMode === 'archive') buildLive(s.mode === 'stream' ? 'stream' : 'time');
    else if (s.mode === 'stream') {
      for (const chart of Object.values(s.live)) chart.options.scales.x.realtime.duration = minutes() * 60_000;
      showHistory();
    }
    setCaptions();
    if (s.mode === 'snapshot') {
      refreshSnapshot();
      s.snapshotTimer = setInterval(refreshSnapshot, RANGES[next].refreshMs);
    } else if (changed) {
      backfill(deps.terminalId?.()).catch(() => {});
    }
  }

  // ---- data in ----

  function push(record) {
    if (s.mode !== 'stream') return;
    syncShown();
    const x = Date.now();
    const n = keep();
    for (const series of SERIES) {
      const raw = record ? series.value(record) : null;
      const y = typeof raw === 'number' && Number.isFinite(raw) ? raw : null;
      const buffer = s.history[series.key];
      buffer.push({ x, y });
      if (buffer.length > HISTORY_POINTS) buffer.splice(0, buffer.length - HISTORY_POINTS);
      const chart = s.live[series.key];
      if (!chart) continue;
      const data = chart.data.datasets[0].data;
      data.push({ x, y });
      if (data.length > n) data.splice(0, data.length - n);
      // Not shown: the point waits in the data for the redraw on showing.
      if (s.shown) chart.update('quiet');
    }
  }

  // Without a record (no dish reading) the labels read "—", not a zero.
  function writeLabels(record) {
    for (const series of SERIES) {
      const text = record ? valueLabel(series, series.value(record), t) : '\u2014';
      for (const prefix of ['live', 'session']) {
        const el = doc.getElementById(`${prefix}-${series.id}-value`);
        if (el) el.textContent = text;
      }
    }
  }

  async function backfill(terminalId) {
    if (s.mode !== 'stream') return { success: false, power: 0 };
    const now = Date.now();
    const store = {};
    for (const series of SERIES) store[series.key] = [];
    let fromStore = false;
    if (terminalId) {
      try {
        const rows = await invokeJson('query_chart_backfill_cmd', { deviceId: terminalId, fromTs: now - BACKFILL_WINDOW_MS, toTs: now }, invoke);
        Object.assign(store, rowsToSeries(rows));
        fromStore = store.download.length > 0;
      } catch (error) {
        log.warn('[Charts] DB backfill failed, falling back to dish-only:', error);
      }
    }
    // A failed history fetch keeps the event log and outages of the last one that answered, so
    // the alerts do not lose what they showed.
    let dish = { series: {}, power: 0, eventLog: s.lastDish?.eventLog ?? null, outages: s.lastDish?.outages ?? [] };
    try {
      const answer = await invokeJson('dish_request', { command: 'get_history' }, invoke);
      dish = dishHistoryPoints(answer, Date.now());
      s.lastDish = { eventLog: dish.eventLog, outages: dish.outages };
    } catch (error) {
      log.warn('[Charts] Dish history fetch failed:', error);
    }
    const dishDownload = dish.series.download?.length ?? 0;
    if (store.download.length === 0 && dishDownload === 0) {
      log.log('[Charts] No data available for backfill');
      return { success: false, power: 0 };
    }
    for (const series of SERIES) s.history[series.key] = mergeBackfill(store[series.key], dish.series[series.key] ?? []);
    if (s.mode === 'stream') showHistory();
    s.backfilled = true;
    const n = s.history.download.filter((p) => p.y !== null).length;
    let line = `[Charts] Live charts backfilled with ${n} samples`;
    if (fromStore) line += ` (${n - dishDownload} from DB, ${dishDownload} from dish)`;
    log.log(line);
    return { success: true, power: dish.power, eventLog: dish.eventLog, outages: dish.outages };
  }

  function reset() {
    s.backfilled = false;
    stopSnapshotTimer();
    for (const series of SERIES) s.history[series.key] = [];
    for (const chart of Object.values(s.live)) {
      chart.data.datasets.forEach((ds) => { ds.data = []; });
      update(chart);
    }
  }

  function applyHold() {
    for (const chart of Object.values(s.live)) holdStreaming(chart, held(), pollMs());
  }

  function pause(hidden) {
    if (s.paused === hidden) return;
    s.paused = hidden;
    applyHold();
  }

  // Follows whether the live view is on screen: leaving it stops the streaming redraws and
  // the snapshot refresh; coming back redraws once and picks them up again.
  function syncShown() {
    const shown = isShown(s.container);
    if (!s.container || shown === s.shown) return;
    s.shown = shown;
    applyHold();
    if (shown && s.mode === 'snapshot') refreshSnapshot();
  }

  // Only streaming charts follow the poll interval; time charts have no refresh of their own.
  function updateTiming() {
    if (s.mode !== 'stream') return;
    for (const chart of Object.values(s.live)) retime(chart, pollMs());
  }

  function recolour() {
    s.theme = readTheme(doc);
    for (const chart of Object.values(s.live)) {
      const colour = s.theme.series(chart.$series.colourVar);
      chart.$theme = s.theme;
      chart.data.datasets[0].borderColor = colour;
      chart.options.scales.y.grid.color = s.theme.grid;
      chart.options.scales.y.ticks.color = s.theme.axis;
      update(chart);
    }
  }

  function recaption() {
    for (const series of SERIES) {
      const box = s.container?.querySelector(`#live-${series.id}-container`);
      const c = box?.querySelector('.chart-caption');
      if (c) c.textContent = caption(series);
      const chart = s.live[series.key];
      if (!chart) continue;
      chart.data.datasets[0].label = caption(series);
      // The chart's own title words its description for screen readers.
      if (chart.options?.plugins?.title) chart.options.plugins.title.text = caption(series);
      if (s.shown) chart.update('quiet');
    }
    setCaptions();
    modal.relabel();
  }

  const modal = createChartModal({
    t, doc, translate: deps.translate, countUsage: deps.countUsage,
    source: (key) => {
      const chart = s.live[key];
      const points = chart?.data.datasets[0].data ?? [];
      const series = SERIES.find((x) => x.key === key);
      const range = minutes();
      const duration = range < 60 ? t('chart.lastMinutes', { count: range }) : t('chart.lastHours', { count: Math.round(range / 60) });
      return { series: shownSeries(series, t), points, duration, streaming: s.mode === 'stream', durationMs: range * 60_000, delayMs: delay(), refreshMs: pollMs(), min: chart?.options.scales.x.min, max: chart?.options.scales.x.max };
    },
  });

  bus?.on?.('theme:change', recolour);
  bus?.on?.(LANGUAGE_CHANGED, recaption);
  bus?.on?.('view-panel:show', syncShown);
  bus?.on?.('view-panel:hide', syncShown);

  return {
    wire(panel) {
      const host = panel?.querySelector?.('#live-charts') ?? doc.getElementById('live-charts');
      if (!host || s.container) return;
      s.container = host;
      s.shown = isShown(host);
      buildContainers(host);
      buildLive(s.mode === 'stream' ? 'stream' : 'time');
      showHistory();
    },
    onTimeRangeChange,
    push,
    writeLabels,
    backfill,
    reset,
    pause,
    syncShown,
    updateTiming,
    refreshSnapshot,
    openModal: (key) => modal.open(key, 'live'),
    setArchive(archive) {
      s.archive = archive;
    },
    // For the archive: the live charts and the band.
    liveCharts: () => s.live,
    setBand,
    container: () => s.container,
    mode: () => s.mode,
    range: () => s.range,
    isBackfilled: () => s.backfilled,
    history: (key) => s.history[key],
  };
}
