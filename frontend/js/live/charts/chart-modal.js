// The chart modal: one series enlarged, with current, minimum, maximum and average, redrawn
// every second from its source chart.

import { createModalFrame } from './modal-frame.js';
import { chartConfig, readTheme, registerPlugins } from './chart-kit.js';
import { valueText } from './series.js';
import { chartContext } from '../../core/canvas-context.js';

const REFRESH_MS = 1000;

export function footerStats(points) {
  const ys = points.map((p) => p.y).filter((y) => typeof y === 'number' && Number.isFinite(y));
  if (ys.length === 0) return null;
  return { current: ys[ys.length - 1], min: Math.min(...ys), max: Math.max(...ys), average: ys.reduce((a, b) => a + b, 0) / ys.length };
}

// deps: t, doc, translate, countUsage, source(key) -> {series, points, duration, streaming, …}.
export function createChartModal(deps) {
  const { t, doc } = deps;
  let chart = null;
  let timer = null;
  let key = null;
  let from = null;
  const frame = createModalFrame({
    template: 'modals/chart-modal', rootClass: 'chart-modal', translate: deps.translate, document: doc,
    onClose: () => {
      clearInterval(timer);
      timer = null;
      chart?.destroy();
      chart = null;
    },
  });
  const $ = (ref) => frame.root()?.querySelector(`[data-ref="${ref}"]`) ?? null;

  function writeFooter(series, points) {
    const stats = footerStats(points);
    for (const name of ['current', 'min', 'max', 'average']) {
      const el = $(`stat-${name}`);
      if (el) el.textContent = stats ? valueText(series, stats[name]) : '\u2014';
    }
  }

  async function open(seriesKey, sourceName = 'live') {
    const src = deps.source(seriesKey, sourceName);
    if (!src || src.points.length === 0) return false;
    key = seriesKey;
    from = sourceName;
    await frame.show();
    deps.countUsage?.('chart_expanded');
    draw(src);
    return true;
  }

  // The open dialog in the language now current: its title, unit, span, chart and figures.
  function relabel() {
    if (!frame.isOpen()) return;
    const src = deps.source(key, from);
    if (src && src.points.length > 0) draw(src);
  }

  function draw(src) {
    const sourceName = from;
    $('modal-title').textContent = src.series.caption;
    $('modal-unit').textContent = src.series.unit;
    $('modal-duration').textContent = src.duration;
    chart?.destroy();
    const Chart = globalThis.Chart;
    if (Chart) {
      registerPlugins(Chart, doc, t);
      const config = chartConfig(src.streaming ? 'modal-stream' : 'modal-time', src.series, readTheme(doc), src);
      config.data.datasets[0].data = src.points.map((p) => ({ ...p }));
      chartContext($('modal-canvas'));
      chart = new Chart($('modal-canvas'), config);
      chart.$suggestedMax = src.series.suggestedMax;
    }
    writeFooter(src.series, src.points);
    clearInterval(timer);
    timer = setInterval(() => {
      // A hidden page shows nothing: the next visible tick copies the points again.
      if (doc?.visibilityState === 'hidden') return;
      const next = deps.source(key, sourceName);
      if (!next || !chart) return;
      chart.data.datasets[0].data = next.points.map((p) => ({ ...p }));
      chart.update('quiet');
      writeFooter(next.series, next.points);
    }, REFRESH_MS);
  }

  return { open, relabel, close: frame.close, isOpen: frame.isOpen };
}
