// The five small streaming charts beside the session view's route map: the last two minutes of
// the live telemetry while the route tab is shown, each with its current value.

import { chartConfig, holdStreaming, isShown, readTheme, registerPlugins, retime } from './chart-kit.js';
import { SERIES, shownSeries, streamDelay, valueText } from './series.js';
import { chartContext } from '../../core/canvas-context.js';
import { html } from '../../core/html.js';
import { LANGUAGE_CHANGED } from '../../core/language-change.js';

const WINDOW_MS = 2 * 60_000;
// Two minutes at the fastest polling, and the delay behind it.
const KEEP_POINTS = 250;

// Same series as the live charts; the drop rate gets more room before its axis grows.
export const MINI_SERIES = SERIES.map((s) => (s.key === 'droprate' ? { ...s, suggestedMax: 5 } : s));

// deps: t, bus, pollMs(), document, Chart.
export function createMiniCharts(deps) {
  const { t, bus } = deps;
  const doc = deps.document ?? globalThis.document;
  const pollMs = deps.pollMs ?? (() => 1000);
  const ChartLib = () => deps.Chart ?? globalThis.Chart;
  const s = { charts: {}, host: null, paused: false, shown: true };
  const held = () => s.paused || !s.shown;

  function create() {
    const host = doc.getElementById('session-mini-charts');
    const Chart = ChartLib();
    if (!host || !Chart || Object.keys(s.charts).length > 0) return false;
    registerPlugins(Chart, doc, t);
    s.host = host;
    s.shown = isShown(host);
    const theme = readTheme(doc);
    for (const series of MINI_SERIES) {
      const box = doc.createElement('div');
      box.className = 'mini-chart';
      box.dataset.series = series.key;
      const header = html`<div class="mini-chart-header"><span class="mini-chart-caption"></span><span class="mini-chart-value" id="mini-chart-${series.key}-value">\u2014</span></div>`;
      box.innerHTML = html`${header}<div class="mini-chart-canvas-wrap"><canvas id="mini-chart-${series.key}"></canvas></div>`;
      box.querySelector('.mini-chart-caption').textContent = t(series.captionKey);
      host.appendChild(box);
      const canvas = box.querySelector('canvas');
      chartContext(canvas);
      const chart = new Chart(canvas, chartConfig('mini', shownSeries(series, t), theme, {
        durationMs: WINDOW_MS, delayMs: streamDelay(pollMs()), refreshMs: pollMs(),
      }));
      chart.$series = series;
      chart.$suggestedMax = series.suggestedMax;
      s.charts[series.key] = chart;
    }
    applyHold();
    return true;
  }

  function applyHold() {
    for (const chart of Object.values(s.charts)) holdStreaming(chart, held(), pollMs());
  }

  // The charts run only while the route tab is on screen.
  function syncShown() {
    const shown = isShown(s.host);
    if (!s.host || shown === s.shown) return;
    s.shown = shown;
    applyHold();
    // Worded again while hidden: its description is written once it is drawn.
    if (shown && s.recaptioned) {
      s.recaptioned = false;
      for (const chart of Object.values(s.charts)) chart.update('quiet');
    }
  }

  function push(record) {
    syncShown();
    const x = Date.now();
    for (const series of MINI_SERIES) {
      const raw = record ? series.value(record) : null;
      const y = typeof raw === 'number' && Number.isFinite(raw) ? raw : null;
      const label = doc.getElementById(`mini-chart-${series.key}-value`);
      if (label) label.textContent = valueText(series, y, t);
      const chart = s.charts[series.key];
      if (!chart) continue;
      const data = chart.data.datasets[0].data;
      data.push({ x, y });
      if (data.length > KEEP_POINTS) data.splice(0, data.length - KEEP_POINTS);
      if (s.shown) chart.update('quiet');
    }
  }

  function clear() {
    for (const series of MINI_SERIES) {
      const label = doc.getElementById(`mini-chart-${series.key}-value`);
      if (label) label.textContent = '\u2014';
      const chart = s.charts[series.key];
      if (!chart) continue;
      chart.data.datasets[0].data = [];
      chart.update('none');
    }
  }

  function pause(hidden) {
    if (s.paused === hidden) return;
    s.paused = hidden;
    applyHold();
  }

  function updateTiming() {
    for (const chart of Object.values(s.charts)) retime(chart, pollMs());
  }

  function recaption() {
    for (const series of MINI_SERIES) {
      const caption = s.host?.querySelector(`.mini-chart[data-series="${series.key}"] .mini-chart-caption`);
      if (caption) caption.textContent = t(series.captionKey);
      // The chart's series name and title word its description for screen readers.
      const chart = s.charts[series.key];
      if (!chart) continue;
      const shown = shownSeries(series, t);
      const main = chart.data.datasets.find((ds) => !String(ds.label ?? '').startsWith('__'));
      if (main) main.label = shown.caption ?? shown.key;
      if (chart.options?.plugins?.title) chart.options.plugins.title.text = shown.caption;
      if (s.shown) chart.update('quiet');
      else s.recaptioned = true;
    }
  }

  bus?.on?.('view-panel:show', syncShown);
  bus?.on?.('view-panel:hide', syncShown);
  bus?.on?.(LANGUAGE_CHANGED, recaption);

  return { create, push, clear, pause, syncShown, updateTiming, charts: () => s.charts };
}
