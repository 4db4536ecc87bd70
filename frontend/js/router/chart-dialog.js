// The router view's chart dialog: one trend chart enlarged in the shared chart modal, with its
// series' hidden state, a legend on top, current, minimum, maximum and average of the visible
// series, and a copy of the view chart's data and axis every 2 s.

import { createModalFrame } from '../live/charts/modal-frame.js';
import { unitText } from '../live/charts/series.js';
import { TREND_CHARTS } from './trend-charts.js';
import { numberText } from '../core/number-text.js';

const REFRESH_MS = 2000;
const DECIMALS = { latency: 1, drop: 2, temp: 1 };

// current: the last value of the last visible series that has one; the others over every visible value.
export function dialogStats(datasets) {
  const visible = datasets.filter((d) => !d.hidden);
  const values = visible.flatMap((d) => d.data.map((p) => p.y)).filter((y) => typeof y === 'number' && Number.isFinite(y));
  if (values.length === 0) return null;
  // A series without any value (a hop the router does not measure) is passed over.
  const withValues = visible.map((d) => d.data.map((p) => p.y).filter((y) => typeof y === 'number' && Number.isFinite(y)))
    .filter((list) => list.length > 0);
  const last = withValues[withValues.length - 1] ?? [];
  return {
    current: last.length > 0 ? last[last.length - 1] : null,
    min: Math.min(...values),
    max: Math.max(...values),
    average: values.reduce((a, b) => a + b, 0) / values.length,
  };
}

const copyDatasets = (datasets) => datasets.map((d) => ({ ...d, data: d.data.map((p) => ({ ...p })) }));

// deps: t, charts (the view's trend charts), translate(root), document.
export function createRouterChartDialog({ t, charts, translate = () => {}, document: doc = globalThis.document }) {
  let chart = null;
  let timer = null;
  let key = null;
  const frame = createModalFrame({
    template: 'modals/chart-modal', rootClass: 'chart-modal router-chart-modal', translate, document: doc,
    onClose: () => {
      clearInterval(timer);
      timer = null;
      chart?.destroy();
      chart = null;
      key = null;
    },
  });
  const $ = (ref) => frame.root()?.querySelector(`[data-ref="${ref}"]`) ?? null;

  function writeStats(datasets) {
    const stats = dialogStats(datasets);
    const unit = unitText(TREND_CHARTS[key], t);
    for (const name of ['current', 'min', 'max', 'average']) {
      const el = $(`stat-${name}`);
      const value = stats?.[name];
      if (el) el.textContent = typeof value === 'number' ? `${numberText(value, DECIMALS[key])} ${unit}` : '\u2014';
    }
  }

  async function open(chartKey) {
    const source = charts.charts()[chartKey];
    if (!source) return false;
    key = chartKey;
    await frame.show();
    const spec = TREND_CHARTS[chartKey];
    $('modal-title').textContent = t(spec.label);
    $('modal-unit').textContent = unitText(spec, t);
    $('modal-duration').textContent = t('router.chartModal.duration', { hours: charts.hours() });
    chart?.destroy();
    const Chart = globalThis.Chart;
    const datasets = copyDatasets(source.data.datasets);
    if (Chart) {
      const options = { ...source.options, plugins: { ...source.options.plugins, legend: { display: true, position: 'top' } } };
      chart = new Chart($('modal-canvas'), {
        type: 'line', data: { datasets }, options, plugins: chartKey === 'temp' ? [charts.bandsPlugin()] : [],
      });
    }
    writeStats(datasets);
    clearInterval(timer);
    timer = setInterval(() => {
      const view = charts.charts()[key];
      if (!view || !chart) return;
      chart.data.datasets = copyDatasets(view.data.datasets).map((d, i) => ({ ...d, hidden: chart.data.datasets[i]?.hidden ?? d.hidden }));
      chart.options.scales.x.min = view.options.scales.x.min;
      chart.options.scales.x.max = view.options.scales.x.max;
      chart.update('none');
      writeStats(chart.data.datasets);
    }, REFRESH_MS);
    return true;
  }

  return { open, close: frame.close, isOpen: frame.isOpen };
}
