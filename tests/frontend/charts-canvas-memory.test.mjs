// The streaming charts draw into 2D contexts kept in main memory: each chart canvas's context is
// first asked for with willReadFrequently, before the chart library asks for its own (the first
// request fixes a canvas's context settings, later ones get the same context). A context the
// library makes itself is drawn on the GPU by WebKitGTK, whose caches keep growing the page while
// the charts redraw.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { EventBus } from '../../frontend/js/core/event-bus.js';
import { createCharts } from '../../frontend/js/live/charts/charts.js';
import { createSessionCharts } from '../../frontend/js/live/charts/session-charts.js';

// Takes its context as Chart.js does: canvas.getContext('2d') when it is made.
class LibraryChart {
  constructor(canvas, config) {
    this.canvas = canvas;
    canvas.$chart = this;
    this.ctx = canvas.getContext('2d');
    this.data = config.data;
    this.options = config.options;
  }
  update() {}
  draw() {}
  destroy() {}
  getElementsAtEventForMode() { return []; }
}
LibraryChart.register = () => {};

const quiet = { log() {}, warn() {}, error() {} };

// A page whose canvases keep the settings of the first request for their 2D context.
function page() {
  const { window } = new JSDOM('<div id="panel-live"><div id="live-charts"></div></div><div id="panel-session"><div id="session-charts-view"></div></div>');
  window.CanvasRenderingContext2D = class {};
  window.HTMLCanvasElement.prototype.getContext = function getContext(type, options = {}) {
    if (type !== '2d') return null;
    this.$context ??= { canvas: this, willReadFrequently: options.willReadFrequently === true };
    return this.$context;
  };
  return window.document;
}

function assertMainMemory(doc, selector, label) {
  const canvases = [...doc.querySelectorAll(`${selector} canvas`)];
  assert.equal(canvases.length, 5, `${label}: five chart canvases`);
  for (const canvas of canvases) {
    assert.ok(canvas.$chart, `${label}: ${canvas.id} has its chart`);
    assert.equal(canvas.$chart.ctx, canvas.$context, `${label}: ${canvas.id} draws into the one context`);
    assert.equal(canvas.$chart.ctx.willReadFrequently, true, `${label}: ${canvas.id} kept in main memory`);
  }
}

test('the live charts draw into main-memory contexts, also after a range change rebuilds them', () => {
  const doc = page();
  const charts = createCharts({
    invoke: async () => '[]', t: (k) => k, bus: new EventBus(), document: doc, Chart: LibraryChart, isVisible: () => true,
    pollMs: () => 1000, terminalId: () => null, console: quiet,
  });
  charts.wire(doc.getElementById('panel-live'));
  assertMainMemory(doc, '#live-charts', 'streaming');
  const first = Object.values(charts.liveCharts());
  charts.onTimeRangeChange('60');
  assert.ok(Object.values(charts.liveCharts()).every((chart) => !first.includes(chart)), 'the snapshot range builds new charts');
  assertMainMemory(doc, '#live-charts', 'snapshot');
  charts.onTimeRangeChange('15');
  assertMainMemory(doc, '#live-charts', 'streaming again');
});

test('the session recording charts draw into main-memory contexts', () => {
  const doc = page();
  const previous = globalThis.Chart;
  globalThis.Chart = LibraryChart;
  try {
    const session = createSessionCharts({ t: (k) => k, bus: new EventBus(), document: doc, pollMs: () => 1000 });
    session.startRecording();
    assertMainMemory(doc, '#session-charts-view', 'recording');
  } finally {
    globalThis.Chart = previous;
  }
});
