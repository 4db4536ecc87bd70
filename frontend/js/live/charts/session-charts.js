// The session view's charts: streaming while a recording runs, a recorded session over its
// time bounds with its markers as vertical lines, an empty state otherwise.

import { markerColour } from '../../config/defaults.js';
import { chartConfig, holdStreaming, isShown, libraryTooltip, readTheme, registerPlugins, retime } from './chart-kit.js';
import { createChartModal } from './chart-modal.js';
import { ROW_MEMBER, SERIES, shownSeries, streamDelay, unitText } from './series.js';
import { attachBrush } from './brush.js';
import { createHoverTooltip } from './hover-tooltip.js';
import { chartContext } from '../../core/canvas-context.js';
import { timeOfDay } from '../../core/time-text.js';
import { html } from '../../core/html.js';
import { writeAttribute, writeText } from '../../i18n/bind.js';
import { LANGUAGE_CHANGED } from '../../core/language-change.js';

const RECORDING_WINDOW_MS = 5 * 60_000;
const RECORDING_TICKS = 5;
// The streaming axis places its own ticks and ignores maxTicksLimit: a fixed step of a fifth of
// the window keeps the recording charts to five hour:minute labels.
const RECORDING_AXIS_TIME = Object.freeze({
  unit: 'minute', stepSize: RECORDING_WINDOW_MS / RECORDING_TICKS / 60_000, displayFormats: { minute: 'HH:mm', hour: 'HH:mm' },
});
// A streaming axis's newest tick comes in at the plot's right end, between two layouts: the
// canvas keeps half the widest label beside the plot so that none is cut ("18:2").
function roomForLastLabel(scale) {
  const widest = scale._labelSizes?.widest?.width ?? 0;
  scale.paddingRight = Math.max(scale.paddingRight ?? 0, Math.ceil(widest / 2) + 1);
}
const UNKNOWN_MARKER = '#6b7280';
// A recorded session's points may lie far apart: the hover takes the nearest within a minute.
const HOVER_WINDOW_MS = 60_000;

export function markerLines(markers, t, { labels = false } = {}) {
  const out = {};
  (markers ?? []).forEach((m, i) => {
    if (!Number.isFinite(Number(m?.timestamp))) return;
    const colour = markerColour(m.colorName ?? 'gray')?.hex ?? UNKNOWN_MARKER;
    const line = { type: 'line', xMin: Number(m.timestamp), xMax: Number(m.timestamp), borderColor: colour, borderWidth: 2 };
    if (labels) {
      line.label = { display: true, content: m.labelKey ? t(m.labelKey) : (m.label ?? ''), position: 'start', backgroundColor: colour, color: '#fff', font: { size: 9, weight: 'bold' }, padding: { x: 4, y: 2 }, borderRadius: 3 };
    }
    out[`marker${i}`] = line;
  });
  return out;
}

const hoverTime = (items) => (items.length ? timeOfDay(items[0].parsed.x) : '');

const pointOf = (value) => {
  if (typeof value === 'string' && value.trim() !== '') value = Number(value);
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
};

// A stored row's point: its member as stored, so a row without readings (an outage) breaks every
// line, the power's too (a live record without a power reading counts 0 W).
const rowPoint = (series, row) => ({ x: Number(row.timestamp), y: pointOf(row[ROW_MEMBER[series.key]]) });

// deps: t, bus, pollMs(), document, translate, countUsage, Chart.
export function createSessionCharts(deps) {
  const { t, bus } = deps;
  const doc = deps.document ?? globalThis.document;
  const pollMs = deps.pollMs ?? (() => 1000);
  // paused: the page is hidden; shown: the chart area is on screen (the session view and its
  // charts tab). Either way off, the recording charts stop scrolling and skip redraws.
  // brush: the range selection's callbacks while it is enabled, kept across rebuilds.
  const s = { charts: {}, loaded: false, markers: [], bounds: null, host: null, paused: false, shown: true, brush: null, seed: null };
  const held = () => s.paused || !s.shown;
  const hover = createHoverTooltip({ doc, charts: () => s.charts, caption: (series) => t(series.captionKey), unit: (series) => unitText(series, t), windowMs: HOVER_WINDOW_MS });

  function area() {
    const view = doc.getElementById('session-charts-view');
    if (!view) return null;
    let host = view.querySelector('.session-chart-area');
    if (!host) {
      host = doc.createElement('div');
      host.className = 'session-chart-area live-charts';
      view.prepend(host);
    }
    s.host = host;
    return host;
  }

  function destroy() {
    s.brush?.off?.();
    hover.clear();
    for (const chart of Object.values(s.charts)) {
      chart.$unhover?.();
      chart.destroy();
    }
    s.charts = {};
  }

  function showEmpty() {
    disableBrush();
    destroy();
    s.loaded = false;
    const host = area();
    if (!host) return;
    host.innerHTML = '<div class="session-chart-empty"><span class="start"></span> <button type="button" class="link-button"></button> <span class="rest"></span></div>';
    writeText(host.querySelector('.start'), 'chart.startRecording', undefined, t);
    const button = host.querySelector('button');
    writeText(button, 'chart.orLoadSession', undefined, t);
    button.addEventListener('click', () => bus?.emit('session:open-saved', {}));
    writeText(host.querySelector('.rest'), 'chart.toSeeChartData', undefined, t);
  }

  function build(kind, opts = {}) {
    const Chart = deps.Chart ?? globalThis.Chart;
    const host = area();
    if (!Chart || !host) return;
    registerPlugins(Chart, doc, t);
    destroy();
    host.replaceChildren();
    const theme = readTheme(doc);
    s.shown = isShown(host);
    for (const series of SERIES) {
      const box = doc.createElement('div');
      box.className = 'chart-container';
      box.id = `session-${series.id}-container`;
      box.dataset.ref = 'chart-container';
      const value = html`<span class="chart-value" id="session-${series.id}-value">\u2014</span>`;
      const header = html`<div class="chart-header"><span class="chart-caption"></span>${value}<button type="button" class="chart-expand" data-ref="chart-expand-btn">\u2922</button></div>`;
      box.innerHTML = html`${header}<div class="chart-canvas-wrap"><canvas id="session-${series.id}"></canvas></div>`;
      box.querySelector('.chart-caption').textContent = t(series.captionKey);
      const expand = box.querySelector('.chart-expand');
      writeAttribute(expand, 'title', 'chart.expand', undefined, t);
      writeAttribute(expand, 'aria-label', 'chart.expand', undefined, t);
      expand.addEventListener('click', () => modal.open(series.key, 'session'));
      host.appendChild(box);
      const config = chartConfig(kind, shownSeries(series, t), theme, {
        durationMs: RECORDING_WINDOW_MS, delayMs: streamDelay(pollMs()), refreshMs: pollMs(), ...opts,
      });
      config.options.scales.x.ticks.display = true;
      config.options.scales.x.ticks.source = 'auto';
      config.options.scales.x.ticks.maxTicksLimit = RECORDING_TICKS;
      if (kind === 'stream') {
        config.options.scales.x.time = { ...RECORDING_AXIS_TIME, displayFormats: { ...RECORDING_AXIS_TIME.displayFormats } };
        config.options.scales.x.ticks.font = { size: 9 };
        config.options.scales.x.afterFit = roomForLastLabel;
      }
      config.options.plugins.annotation.annotations = markerLines(s.markers, t);
      // A recording shows the library's tooltip; a recorded session the tooltip of all five charts.
      if (kind === 'stream') config.options.plugins.tooltip = libraryTooltip(shownSeries(series, t), theme, { title: hoverTime });
      const canvas = box.querySelector('canvas');
      chartContext(canvas);
      const chart = new Chart(canvas, config);
      chart.$series = series;
      chart.$suggestedMax = series.suggestedMax;
      s.charts[series.key] = chart;
      if (kind === 'time') hover.attach(chart);
    }
    applyHold();
    if (s.brush) attachSelection();
  }

  // A recording's charts start with the markers it has already: its start marker is added
  // before they are built.
  function startRecording(markers = []) {
    disableBrush();
    s.seed = null;
    s.loaded = false;
    s.markers = Array.isArray(markers) ? markers : [];
    s.bounds = null;
    build('stream');
  }

  function push(record) {
    if (s.loaded) return;
    if (Object.keys(s.charts).length === 0) {
      const kept = s.seed;
      startRecording(s.markers);
      s.seed = kept;
      applySeed();
    }
    syncShown();
    const x = Date.now();
    for (const series of SERIES) {
      const chart = s.charts[series.key];
      if (!chart) continue;
      chart.data.datasets[0].data.push({ x, y: record ? pointOf(series.value(record)) : null });
      if (s.shown) chart.update('quiet');
    }
  }

  // A recording resumed by a page loaded again: the samples the store holds from before go in
  // front of those streamed since, now or once the charts are drawn.
  function applySeed() {
    for (const series of SERIES) {
      const chart = s.charts[series.key];
      if (!chart || !s.seed) continue;
      const data = chart.data.datasets[0].data;
      const first = data.length ? data[0].x : Infinity;
      const earlier = s.seed.filter((row) => Number(row.timestamp) < first).map((row) => rowPoint(series, row));
      chart.data.datasets[0].data = [...earlier, ...data];
      if (s.shown) chart.update('quiet');
    }
  }

  function seed(samples) {
    if (s.loaded || !Array.isArray(samples) || samples.length === 0) return;
    s.seed = samples;
    applySeed();
  }

  function keepRange(markers, from, to) {
    s.markers = markers ?? [];
    s.bounds = from !== null && from !== undefined && to !== null && to !== undefined ? { from, to } : null;
  }

  function fill(samples) {
    for (const series of SERIES) {
      const chart = s.charts[series.key];
      if (!chart) continue;
      chart.data.datasets[0].data = samples.map((row) => rowPoint(series, row));
      const top = Math.max(0, ...chart.data.datasets[0].data.map((p) => p.y ?? 0));
      chart.options.scales.y.max = Math.max(top * 1.1, series.suggestedMax);
      chart.update('none');
    }
  }

  // A session without samples still takes the place of the one shown before: its charts are
  // drawn empty, without a time axis when it has no time bounds to show.
  function load({ samples, markers, from, to } = {}) {
    keepRange(markers, from, to);
    const rows = Array.isArray(samples) ? samples : [];
    if (rows.length === 0) console.log('[Charts] No valid session data to load into charts');
    build('time', s.bounds ? { min: s.bounds.from, max: s.bounds.to } : {});
    if (rows.length === 0 && !s.bounds) for (const chart of Object.values(s.charts)) chart.options.scales.x.ticks.display = false;
    fill(rows);
    s.loaded = true;
  }

  // A recorded session's charts take other data, markers and bounds without being rebuilt;
  // false (nothing changed) when there is no data or no recorded charts to update.
  function update({ samples, markers, from, to } = {}) {
    if (!Array.isArray(samples) || samples.length === 0 || !s.loaded || SERIES.some((x) => !s.charts[x.key])) return false;
    keepRange(markers, from, to);
    for (const chart of Object.values(s.charts)) {
      chart.options.scales.x.min = s.bounds?.from;
      chart.options.scales.x.max = s.bounds?.to;
      chart.options.plugins.annotation.annotations = markerLines(s.markers, t);
    }
    fill(samples);
    return true;
  }

  // ---- range selection ----

  function attachSelection() {
    s.brush.off?.();
    s.brush.off = attachBrush(Object.values(s.charts), { onSelect: (from, to) => s.brush?.onSelect?.(from, to), doc });
  }

  function enableBrush(onSelect, onReset) {
    disableBrush();
    s.brush = { onSelect, onReset, off: null };
    attachSelection();
  }

  function disableBrush() {
    s.brush?.off?.();
    s.brush = null;
  }

  function resetBrush() {
    for (const chart of Object.values(s.charts)) {
      chart.$brush = null;
      chart.draw();
    }
    s.brush?.onReset?.();
  }

  function applyHold() {
    for (const chart of Object.values(s.charts)) holdStreaming(chart, held(), pollMs());
  }

  function pause(hidden) {
    if (s.paused === hidden) return;
    s.paused = hidden;
    applyHold();
  }

  function syncShown() {
    const shown = isShown(s.host);
    if (!s.host || shown === s.shown) return;
    s.shown = shown;
    applyHold();
  }

  function updateTiming() {
    for (const chart of Object.values(s.charts)) retime(chart, pollMs());
  }

  function setMarkers(markers) {
    s.markers = markers ?? [];
    for (const chart of Object.values(s.charts)) {
      chart.options.plugins.annotation.annotations = markerLines(s.markers, t);
      chart.update('none');
    }
  }

  const modal = createChartModal({
    t, doc, translate: deps.translate, countUsage: deps.countUsage,
    source: (key) => {
      const chart = s.charts[key];
      const series = SERIES.find((x) => x.key === key);
      const points = chart?.data.datasets[0].data ?? [];
      const xs = points.map((p) => p.x).concat(s.markers.map((m) => Number(m.timestamp))).filter(Number.isFinite);
      const bounds = s.loaded && s.bounds ? s.bounds : (xs.length ? { from: Math.min(...xs), to: Math.max(...xs) } : null);
      const pad = bounds ? (bounds.to - bounds.from || 1000) * 0.01 : 0;
      return {
        series: shownSeries(series, t), points, duration: t('chart.sessionRecording'), streaming: false,
        min: bounds ? bounds.from - pad : undefined, max: bounds ? bounds.to + pad : undefined,
      };
    },
  });

  // The captions, the series' names and a recording's tooltip (its unit) in the language now
  // current, and an open dialog of these charts.
  function recaption() {
    const theme = readTheme(doc);
    for (const series of SERIES) {
      const caption = s.host?.querySelector(`#session-${series.id}-container .chart-caption`);
      if (caption) caption.textContent = t(series.captionKey);
      const chart = s.charts[series.key];
      if (!chart) continue;
      const shown = shownSeries(series, t);
      chart.data.datasets[0].label = shown.caption;
      if (chart.options?.plugins?.title) chart.options.plugins.title.text = shown.caption;
      if (chart.options?.plugins?.tooltip?.enabled) chart.options.plugins.tooltip = libraryTooltip(shown, theme, { title: hoverTime });
      if (s.shown && !s.paused) chart.update('quiet');
    }
    modal.relabel();
  }

  bus?.on?.('view-panel:show', syncShown);
  bus?.on?.('view-panel:hide', syncShown);
  bus?.on?.(LANGUAGE_CHANGED, recaption);

  return {
    showEmpty, startRecording, push, seed, load, update, setMarkers, destroy, pause, syncShown, updateTiming,
    enableBrush, disableBrush, resetBrush, isLoaded: () => s.loaded, charts: () => s.charts,
  };
}
