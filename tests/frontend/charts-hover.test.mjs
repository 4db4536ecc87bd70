// Hovering the charts: the nearest point of every chart at the pointer's time in one floating
// box. A recorded session's charts accept points up to a minute away and scan from the oldest;
// a recording's charts show the chart library's own tooltip instead.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { EventBus } from '../../frontend/js/core/event-bus.js';
import { createSessionCharts } from '../../frontend/js/live/charts/session-charts.js';
import { nearestPoint } from '../../frontend/js/live/charts/hover-tooltip.js';
import { FakeChart } from './fake-chart.mjs';
import { leafText } from '../../frontend/js/i18n/translate.js';
import en from '../../frontend/js/i18n/tables/en/index.js';

// The pointer picks the data index each chart's canvas was told to answer.
class HoverChart extends FakeChart {
  getElementsAtEventForMode() {
    return this.canvas.$index === undefined ? [] : [{ index: this.canvas.$index }];
  }
}

test('the nearest point lies within the window, scanning from either end', () => {
  const points = [{ x: 0, y: 1 }, { x: 30_000, y: 2 }, { x: 90_000, y: 3 }];
  const cases = [
    [45_000, { windowMs: 60_000 }, 2],
    [150_000, { windowMs: 60_000 }, 3],
    [150_001, { windowMs: 60_000 }, null],
    [89_000, { windowMs: 2000, fromNewest: true }, 3],
    [60_000, { windowMs: 2000, fromNewest: true }, null],
    [1000, { windowMs: 2000, fromNewest: true }, 1],
  ];
  for (const [x, opts, want] of cases) assert.equal(nearestPoint(points, x, opts)?.y ?? null, want, `${x} ${JSON.stringify(opts)}`);
  assert.equal(nearestPoint([], 0, { windowMs: 60_000 }), null);
});

function rig() {
  const { window } = new JSDOM('<body><div id="panel-session"><div id="session-charts-view"></div></div></body>');
  const doc = window.document;
  const charts = createSessionCharts({ t: (k) => (k.startsWith('utils.units.') ? leafText(en, k) : `T(${k})`), bus: new EventBus(), document: doc, pollMs: () => 1000, Chart: HoverChart });
  const canvas = (id) => doc.getElementById(`session-chart-${id}`);
  const box = () => doc.querySelector('.chart-unified-tooltip');
  const move = (id, index) => {
    canvas(id).$index = index;
    canvas(id).dispatchEvent(new window.MouseEvent('mousemove', { clientX: 100, clientY: 200 }));
  };
  return { doc, window, charts, canvas, box, move };
}

test('a recorded session: one box for all five charts at the hovered time, gone when the pointer leaves', () => {
  const { window, charts, canvas, box, move } = rig();
  const t0 = Date.UTC(2026, 0, 1, 12, 0, 0);
  // The drop rate has no value at the second sample; the third lies 90 s after it.
  const samples = [
    { timestamp: t0, download: 100.04, upload: 10, latency: 31, dropRate: 0.5, power: 40 },
    { timestamp: t0 + 30_000, download: 120.26, upload: 12.5, latency: 28.6, dropRate: null, power: 41.4 },
    { timestamp: t0 + 120_000, download: 80, upload: 8, latency: 40, dropRate: 1, power: 39 },
  ];
  charts.load({ samples, markers: [], from: t0, to: t0 + 120_000 });
  move('download', 1);
  const lines = [...box().querySelectorAll('[data-series]')].map((line) => [line.dataset.series, line.querySelector('b').textContent]);
  assert.deepEqual(lines, [['download', '120.3 Mbps'], ['upload', '12.5 Mbps'], ['latency', '29 ms'], ['droprate', '\u2014'], ['power', '41 W']]);
  assert.match(box().textContent, /T\(chart\.download\)/);
  assert.equal(box().classList.contains('hidden'), false);
  const hairs = ['download', 'upload', 'latency', 'droprate', 'power'].map((id) => canvas(id).$chart.$crosshair);
  assert.deepEqual(hairs.map((h) => h.x), Array(5).fill(t0 + 30_000));
  assert.equal(hairs[3].y, null);

  canvas('download').dispatchEvent(new window.MouseEvent('mouseleave'));
  assert.equal(box().classList.contains('hidden'), true);
  assert.equal(canvas('upload').$chart.$crosshair, null);
});

test('a recording: the chart library\'s tooltip gives the time and the value with its unit, and no shared box', () => {
  const { charts, canvas, box, move } = rig();
  charts.startRecording();
  charts.push({ download: 50, upload: 5, latency: 25, dropRate: 0.25, power: 45 });
  const tooltip = canvas('droprate').$chart.options.plugins.tooltip;
  assert.equal(tooltip.enabled, true);
  assert.equal(tooltip.callbacks.label({ parsed: { y: 0.25 } }), '0.25 %');
  const at = new Date(2026, 0, 1, 9, 5, 7).getTime();
  assert.equal(tooltip.callbacks.title([{ parsed: { x: at } }]), '09:05:07');
  move('download', 0);
  assert.equal(box(), null);
});
