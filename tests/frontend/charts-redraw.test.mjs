// Streaming charts redraw only while they are on screen: a view not current, a tab not chosen
// or a hidden page holds them (no scrolling, refresh slowed to 60 s, pushes kept without redraw),
// and showing them again redraws once with every point kept meanwhile.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { EventBus } from '../../frontend/js/core/event-bus.js';
import { createCharts } from '../../frontend/js/live/charts/charts.js';
import { createSessionCharts } from '../../frontend/js/live/charts/session-charts.js';
import { FakeChart } from './fake-chart.mjs';

const quiet = { log() {}, warn() {}, error() {} };
const record = { download: 100, upload: 10, latency: 30, dropRate: 0, power: 50 };
const state = (chart) => {
  const rt = chart.options.scales.x.realtime;
  return { pause: rt.pause, refresh: rt.refresh };
};
const RUNNING = { pause: false, refresh: 1000 };
const HELD = { pause: true, refresh: 60_000 };

function page() {
  const { window } = new JSDOM(`<div id="panel-live" class="hidden"><div id="live-charts"></div></div>
    <div id="panel-session" class="hidden"><div id="session-charts-view"></div></div>`);
  return window.document;
}

function show(doc, bus, view, shown) {
  doc.getElementById(`panel-${view}`).classList.toggle('hidden', !shown);
  bus.emit(shown ? 'view-panel:show' : 'view-panel:hide', { viewId: view });
}

test('the live charts run only while the live view is shown and the page visible', () => {
  const doc = page();
  const bus = new EventBus();
  let poll = 1000;
  const charts = createCharts({
    invoke: async () => '[]', t: (k) => k, bus, document: doc, Chart: FakeChart, isVisible: () => true,
    pollMs: () => poll, terminalId: () => null, console: quiet,
  });
  // Wired while the panel is still hidden (its template arrives before it shows).
  charts.wire(doc.getElementById('panel-live'));
  const all = () => Object.values(charts.liveCharts());
  assert.equal(all().length, 5);
  for (const chart of all()) assert.deepEqual(state(chart), HELD);

  show(doc, bus, 'live', true);
  for (const chart of all()) assert.deepEqual(state(chart), RUNNING);
  charts.push(record);
  for (const chart of all()) assert.equal(chart.updates.at(-1), 'quiet');

  show(doc, bus, 'live', false);
  for (const chart of all()) assert.deepEqual(state(chart), HELD);
  for (const chart of all()) chart.updates.length = 0;
  charts.push(record);
  charts.push({ ...record, download: 200 });
  for (const chart of all()) assert.deepEqual(chart.updates, [], 'no redraw while not shown');

  // The page comes back while another view is current: still held. A polling change meanwhile
  // is kept for when the charts run again.
  charts.pause(true);
  charts.pause(false);
  poll = 2000;
  charts.updateTiming();
  for (const chart of all()) assert.deepEqual(state(chart), HELD);

  show(doc, bus, 'live', true);
  for (const chart of all()) {
    assert.deepEqual(state(chart), { pause: false, refresh: 2000 });
    assert.equal(chart.options.scales.x.realtime.delay, 2500);
  }
  const download = charts.liveCharts().download;
  assert.deepEqual(download.data.datasets[0].data.slice(-2).map((p) => p.y), [100, 200]);
  assert.ok(download.updates.length >= 1);

  // A hidden page holds the charts of the view being shown.
  charts.pause(true);
  for (const chart of all()) assert.deepEqual(state(chart), HELD);
  charts.pause(false);
  for (const chart of all()) assert.deepEqual(state(chart), { pause: false, refresh: 2000 });
  charts.reset();
});

test('the session recording charts hold while their tab or view is not shown, and on a hidden page', () => {
  const doc = page();
  const bus = new EventBus();
  const previous = globalThis.Chart;
  globalThis.Chart = FakeChart;
  try {
    const session = createSessionCharts({ t: (k) => k, bus, document: doc, pollMs: () => 1000 });
    show(doc, bus, 'session', true);
    session.startRecording();
    const chart = () => doc.getElementById('session-chart-download');
    assert.ok(chart(), 'the recording charts are built');
    session.push(record);
    const charts = [];
    // Reach the charts through their canvases: the fake keeps itself on the canvas.
    for (const canvas of doc.querySelectorAll('#session-charts-view canvas')) charts.push(canvas.$chart);
    assert.equal(charts.length, 5);
    for (const c of charts) assert.deepEqual(state(c), RUNNING);
    // The recording's time axis shows its ticks: they are made, not taken from labels it has none of.
    for (const c of charts) assert.ok(c.options.scales.x.ticks.display && c.options.scales.x.ticks.source !== 'labels');

    // The route tab hides the charts' area; the next sample holds them without redrawing.
    const area = doc.getElementById('session-charts-view');
    area.classList.add('hidden');
    for (const c of charts) c.updates.length = 0;
    session.push(record);
    for (const c of charts) {
      assert.deepEqual(state(c), HELD);
      assert.deepEqual(c.updates, ['none']);
    }
    area.classList.remove('hidden');
    session.push(record);
    for (const c of charts) {
      assert.deepEqual(state(c), RUNNING);
      assert.equal(c.updates.at(-1), 'quiet');
      assert.equal(c.data.datasets[0].data.length, 3);
    }

    show(doc, bus, 'session', false);
    for (const c of charts) assert.deepEqual(state(c), HELD);
    show(doc, bus, 'session', true);
    session.pause(true);
    for (const c of charts) assert.deepEqual(state(c), HELD);
    session.pause(false);
    for (const c of charts) assert.deepEqual(state(c), RUNNING);
  } finally {
    globalThis.Chart = previous;
  }
});
