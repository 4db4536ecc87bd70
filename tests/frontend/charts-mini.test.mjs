// The page's charts as the start-up installs them: a polling change retimes every streaming
// chart (live, session recording, route-tab mini charts) and says so once; the mini charts show
// the live values with a space before every unit and start from nothing when cleared.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { EventBus } from '../../frontend/js/core/event-bus.js';
import { LANGUAGE_CHANGED } from '../../frontend/js/core/language-change.js';
import { createHooks } from '../../frontend/js/live/hooks.js';
import { installLiveFeatures } from '../../frontend/js/live/charts/install.js';
import { createMiniCharts } from '../../frontend/js/live/charts/mini-charts.js';
import { FakeChart } from './fake-chart.mjs';
import { leafText } from '../../frontend/js/i18n/translate.js';
import en from '../../frontend/js/i18n/tables/en/index.js';

// Keys for texts, the English table's for units (as the views show them).
const keyOrUnit = (k) => (k.startsWith('utils.units.') ? leafText(en, k) : k);

const SESSION_PAGE = `<div id="panel-live"><div id="live-charts"></div></div>
  <div id="panel-session"><div id="session-charts-view"></div>
  <div id="session-route-view"><div id="session-mini-charts"><span id="mini-charts-mode-text"></span></div></div></div>`;

function stage() {
  const { window } = new JSDOM(SESSION_PAGE);
  const doc = window.document;
  const bus = new EventBus();
  const hooks = createHooks();
  const lines = [];
  let poll = 1000;
  const config = {
    getVozedudozPollMs: () => poll, getDevices: () => ({}), getLastAlertsViewedAt: () => 0, getNotificationSettings: () => ({}),
  };
  const vozedudoz = { getTerminalId: () => null, getVozedudoz: () => ({}), getSelfTest: () => null };
  const previous = globalThis.Chart;
  globalThis.Chart = FakeChart;
  const installed = installLiveFeatures({
    hooks, invoke: async () => '[]', t: (k) => k, bus, config, vozedudoz, document: doc,
    console: { log: (line) => lines.push(line), warn() {}, error() {} },
  });
  return { doc, bus, hooks, lines, installed, setPoll: (ms) => { poll = ms; }, restore: () => { globalThis.Chart = previous; } };
}

const streaming = (charts) => Object.values(charts).map((c) => c.options.scales.x.realtime);

test('a polling change retimes the live, session and mini charts and logs one line', () => {
  const run = stage();
  try {
    const { hooks, bus, installed } = run;
    hooks.wireLiveCharts(run.doc.getElementById('panel-live'));
    bus.emit('view-panel:ready', { viewId: 'session' });
    hooks.clearSessionCharts();
    const all = () => [
      ...streaming(installed.charts.liveCharts()), ...streaming(installed.sessionCharts.charts()), ...streaming(installed.miniCharts.charts()),
    ];
    assert.equal(all().length, 15);
    for (const rt of all()) assert.deepEqual([rt.refresh, rt.delay], [1000, 1500]);

    run.setPoll(2000);
    hooks.updateChartTiming();
    for (const rt of all()) assert.deepEqual([rt.refresh, rt.delay], [2000, 2500]);
    assert.deepEqual(run.lines.filter((l) => String(l).startsWith('[Charts] Polling')), ['[Charts] Polling rate updated: refresh 2000ms, delay 2500ms']);

    // Snapshot ranges have no streaming axis; the session and mini charts still follow.
    hooks.setTimeRange(60);
    run.setPoll(500);
    hooks.updateChartTiming();
    assert.equal(installed.charts.liveCharts().download.options.scales.x.type, 'time');
    for (const rt of [...streaming(installed.sessionCharts.charts()), ...streaming(installed.miniCharts.charts())]) {
      assert.deepEqual([rt.refresh, rt.delay], [500, 1000]);
    }
    hooks.setTimeRange(15); // stops the snapshot timer
  } finally {
    run.restore();
  }
});

test('mini charts: values with a space before the unit, drop rate scaled to 5, nothing after clearing', () => {
  const { window } = new JSDOM(SESSION_PAGE);
  const doc = window.document;
  const minis = createMiniCharts({ t: keyOrUnit, document: doc, Chart: FakeChart });
  assert.equal(minis.create(), true);
  assert.equal(minis.create(), false, 'built once');
  const charts = minis.charts();
  assert.deepEqual(Object.keys(charts), ['download', 'upload', 'latency', 'droprate', 'power']);
  assert.equal(charts.droprate.$suggestedMax, 5);
  assert.equal(charts.download.options.scales.x.realtime.duration, 120_000);

  minis.push({ download: 123.456, upload: 9.87, latency: 31.6, dropRate: 0.5 });
  const text = (key) => doc.getElementById(`mini-chart-${key}-value`).textContent;
  assert.deepEqual(['download', 'upload', 'latency', 'droprate', 'power'].map(text), ['123.5 Mbps', '9.9 Mbps', '32 ms', '0.50 %', '0 W']);
  minis.push(null);
  assert.deepEqual(charts.latency.data.datasets[0].data.map((p) => p.y), [31.6, null]);
  assert.equal(text('latency'), '\u2014');

  minis.clear();
  for (const chart of Object.values(charts)) assert.deepEqual(chart.data.datasets[0].data, []);
  assert.equal(text('download'), '\u2014');
});

test('mini charts worded again while hidden are drawn with their new words once shown', () => {
  const { window } = new JSDOM(SESSION_PAGE);
  const doc = window.document;
  const bus = new EventBus();
  let language = 'en';
  const t = (k) => `${language}:${k}`;
  const minis = createMiniCharts({ t, bus, document: doc, Chart: FakeChart });
  minis.create();
  const route = doc.getElementById('session-route-view');
  route.classList.add('hidden');
  minis.syncShown();
  const download = minis.charts().download;
  download.updates.length = 0;
  language = 'de';
  bus.emit(LANGUAGE_CHANGED, { language });
  assert.deepEqual(download.updates.filter((mode) => mode === 'quiet'), [], 'a hidden chart is not drawn');
  route.classList.remove('hidden');
  minis.syncShown();
  const drawings = () => download.updates.filter((mode) => mode === 'quiet').length;
  assert.equal(drawings(), 1);
  assert.match(download.data.datasets[0].label, /^de:/);
  // Shown and hidden again without a change: nothing to draw again.
  route.classList.add('hidden');
  minis.syncShown();
  route.classList.remove('hidden');
  minis.syncShown();
  assert.equal(drawings(), 1);
});
