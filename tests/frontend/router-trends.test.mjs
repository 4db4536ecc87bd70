import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { installDom } from './frame/dom-env.mjs';
import { t } from './router-helpers.mjs';

installDom();
const { createTrendCharts } = await import('../../frontend/js/router/trend-charts.js');
const template = await readFile(new URL('../../frontend/templates/views/router.html', import.meta.url), 'utf8');

// A stand-in for Chart.js that records what it was given.
class FakeChart {
  static made = [];
  constructor(canvas, config) {
    this.canvas = canvas;
    this.data = config.data;
    this.options = config.options;
    this.destroyed = false;
    this.updates = 0;
    FakeChart.made.push(this);
  }
  update() { this.updates += 1; }
  destroy() { this.destroyed = true; }
}

const HOUR = 3_600_000;
const NOW = 1_750_000_000_000;

function setup() {
  document.body.innerHTML = template;
  const refs = {};
  for (const el of document.querySelectorAll('[data-ref]')) refs[el.dataset.ref] = el;
  let now = NOW;
  FakeChart.made = [];
  const charts = createTrendCharts({ t, document, now: () => now, loadChart: async () => FakeChart });
  let samples = [];
  charts.bind(refs, () => samples);
  return { charts, refs, setSamples: (list) => { samples = list; }, advance: (ms) => { now += ms; } };
}

const sample = (ago, extra = {}) => ({ t: NOW - ago, dish_latency: 2, pop_latency: 30, pop_ipv6_latency: null, internet_latency: 35, dish_drop: 0.01, radio_2ghz_temp: null, radio_5ghz_temp: null, ...extra });

test('charts draw the window\'s samples; the temperature chart only when a temperature is known', async () => {
  const { charts, refs } = setup();
  await charts.draw([sample(2 * HOUR), sample(60_000), sample(0)]);
  assert.deepEqual(Object.keys(charts.charts()), ['latency', 'drop']);
  const latency = charts.charts().latency;
  assert.deepEqual(latency.data.datasets.map((d) => d.label), ['Dish', 'PoP', 'PoP IPv6', 'Total']);
  assert.deepEqual(latency.data.datasets[0].data.map((p) => p.x), [NOW - 60_000, NOW], 'only the last hour');
  assert.equal(charts.charts().drop.data.datasets[0].data[0].y, 1, 'drop rates in per cent');
  assert.ok(!refs.trendTempNote.classList.contains('hidden'));
  await charts.draw([sample(60_000, { radio_2ghz_temp: 51 }), sample(0)]);
  assert.deepEqual(Object.keys(charts.charts()), ['latency', 'drop', 'temp']);
  assert.ok(FakeChart.made.slice(0, 2).every((c) => c.destroyed), 'a redraw replaces the charts');
  assert.deepEqual([charts.charts().temp.options.scales.y.min, charts.charts().temp.options.scales.y.max], [30, 80]);
});

test('window buttons redraw with their hours; legend items hide a series across redraws', async () => {
  const { charts, refs, setSamples } = setup();
  setSamples([sample(10 * HOUR), sample(0)]);
  refs.trendTimePills.querySelector('[data-hours="12"]').click();
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(charts.hours(), 12);
  assert.equal(charts.charts().latency.data.datasets[0].data.length, 3, 'both samples with a break between them');
  refs.legendLatency.querySelector('[data-index="1"]').click();
  assert.equal(charts.charts().latency.data.datasets[1].hidden, true);
  assert.match(refs.legendLatency.querySelector('[data-index="1"]').style.textDecoration, /line-through/);
  await charts.draw([sample(0), sample(1000)]);
  assert.equal(charts.charts().latency.data.datasets[1].hidden, true, 'remembered');
});

test('refresh after a sample is throttled to 10 s for the 1 h window; a destroy during loading draws nothing', async () => {
  const { charts, advance } = setup();
  await charts.draw([sample(20_000), sample(0)]);
  const chart = charts.charts().latency;
  charts.refresh([sample(20_000), sample(0)]);
  assert.equal(chart.updates, 0);
  advance(10_000);
  charts.refresh([sample(20_000), sample(0), { ...sample(0), t: NOW + 10_000 }]);
  assert.equal(chart.updates, 1);
  assert.equal(chart.options.scales.x.max, NOW + 10_000);
  const pending = charts.draw([sample(0), sample(1000)]);
  charts.destroy();
  await pending;
  assert.deepEqual(charts.charts(), {});
});

test('the chart dialog copies the chart with its hidden series and shows the figures of the visible ones', async () => {
  const { installTemplates, realTemplates } = await import('./frame/dom-env.mjs');
  const { createRouterChartDialog, dialogStats } = await import('../../frontend/js/router/chart-dialog.js');
  installTemplates(await realTemplates(['modals/chart-modal']));
  const { charts, refs } = setup();
  await charts.draw([sample(20_000, { internet_latency: 40 }), sample(0)]);
  refs.legendLatency.querySelector('[data-index="3"]').click();
  globalThis.Chart = FakeChart;
  const dialog = createRouterChartDialog({ t, charts, document });
  try {
    assert.equal(await dialog.open('latency'), true);
    const modal = document.querySelector('.router-chart-modal');
    const shown = (ref) => modal.querySelector(`[data-ref="${ref}"]`).textContent;
    assert.deepEqual([shown('modal-title'), shown('modal-unit'), shown('modal-duration')], ['Latency', 'ms', '1h window']);
    // Visible: dish 2, 2 and PoP 30, 30 (IPv6 has no values, Total is hidden).
    assert.deepEqual(['current', 'min', 'max', 'average'].map((n) => shown(`stat-${n}`)), ['30.0 ms', '2.0 ms', '30.0 ms', '16.0 ms']);
    const copy = FakeChart.made.at(-1);
    assert.equal(copy.data.datasets[3].hidden, true);
    assert.equal(copy.options.plugins.legend.display, true);
    dialog.close();
    assert.equal(copy.destroyed, true);
    assert.equal(dialogStats([{ hidden: false, data: [{ y: null }] }]), null);
  } finally {
    dialog.close();
    delete globalThis.Chart;
  }
});
