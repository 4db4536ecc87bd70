// What the session charts show: a recording's charts start with the markers it already has (its
// start marker is added before they are built, and a rebuild keeps them), and a stored session's
// outage breaks every line, the power's as well.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { EventBus } from '../../frontend/js/core/event-bus.js';
import { createSessionCharts } from '../../frontend/js/live/charts/session-charts.js';
import { FakeChart } from './fake-chart.mjs';

const KEYS = ['download', 'upload', 'latency', 'droprate', 'power'];
const START = { timestamp: 1_700_000_000_000, type: 'session-start', colorName: 'emerald', label: 'Session Start' };

function sessionCharts() {
  const { window } = new JSDOM('<div id="panel-session"><div id="session-charts-view"></div></div>');
  const doc = window.document;
  const charts = createSessionCharts({ t: (k) => k, bus: new EventBus(), document: doc, pollMs: () => 1000, Chart: FakeChart });
  const chart = (key) => doc.getElementById(`session-chart-${key}`).$chart;
  const lines = (key) => Object.values(chart(key).options.plugins.annotation.annotations);
  return { charts, chart, lines };
}

test('a recording\'s start marker, added before its charts are built, is drawn on each of them', () => {
  const { charts, lines } = sessionCharts();
  const markers = [];
  // As the recorder does: the marker goes in, its list is handed over, then the charts are built.
  markers.push(START);
  charts.setMarkers(markers);
  charts.startRecording(markers);
  for (const key of KEYS) {
    assert.equal(lines(key).length, 1, key);
    assert.equal(lines(key)[0].xMin, START.timestamp);
    assert.equal(lines(key)[0].borderColor, '#10b981');
  }
  // Charts built again by the next sample (after a clear) keep the list.
  charts.destroy();
  charts.push({ download: 100, upload: 10, latency: 30, dropRate: 0, power: 48 });
  for (const key of KEYS) assert.equal(lines(key).length, 1, `${key} after a rebuild`);
});

test('a stored session\'s outage breaks the power line where it breaks the others', () => {
  const { charts, chart } = sessionCharts();
  const at = (s) => START.timestamp + s * 1000;
  const reading = (s) => ({ timestamp: at(s), download: 100, upload: 10, latency: 30, dropRate: 0.5, power: 48 });
  const outage = (s) => ({ timestamp: at(s), download: null, upload: null, latency: null, dropRate: null, power: null });
  const samples = [reading(0), reading(1), ...Array.from({ length: 20 }, (_, i) => outage(2 + i)), reading(22)];
  charts.load({ samples, markers: [START], from: at(0), to: at(22) });
  for (const key of KEYS) {
    const ys = chart(key).data.datasets[0].data.map((p) => p.y);
    assert.equal(ys.length, samples.length, key);
    assert.deepEqual(ys.slice(2, 22), Array(20).fill(null), `${key} breaks over the outage`);
  }
  assert.deepEqual(chart('power').data.datasets[0].data.map((p) => p.y).filter((y) => y !== null), [48, 48, 48]);
});

test('a saved session without samples takes the place of the one shown: its charts are empty', () => {
  const { charts, chart } = sessionCharts();
  const at = (s) => START.timestamp + s * 1000;
  charts.load({ samples: [0, 1, 2].map((s) => ({ timestamp: at(s), download: 100, upload: 10, latency: 30, dropRate: 0, power: 48 })), markers: [START], from: at(0), to: at(2) });
  for (const key of KEYS) assert.equal(chart(key).data.datasets[0].data.length, 3, key);
  charts.load({ samples: [], markers: [], from: null, to: null });
  assert.equal(charts.isLoaded(), true);
  for (const key of KEYS) {
    assert.deepEqual(chart(key).data.datasets[0].data, [], `${key} shows nothing of the session before`);
    assert.deepEqual(Object.values(chart(key).options.plugins.annotation.annotations), [], `${key} keeps no marker of it`);
    assert.equal(chart(key).options.scales.x.ticks.display, false, `${key} shows no time axis without time bounds`);
  }
});

test('a change of language renames the session charts, a recording\'s tooltip unit and an open chart dialog as charts built in it', async () => {
  const { installDom, installTemplates, realTemplates } = await import('./frame/dom-env.mjs');
  const { translate } = await import('../../frontend/js/i18n/translate.js');
  const { TABLES } = await import('../../frontend/js/i18n/tables/index.js');
  const { LANGUAGE_CHANGED } = await import('../../frontend/js/core/language-change.js');
  installDom('<!DOCTYPE html><html><body><div id="panel-session"><div id="session-charts-view"></div></div></body></html>');
  installTemplates(await realTemplates(['modals/chart-modal']));
  let chain = ['en'];
  const say = (key, options) => translate(TABLES, chain, key, options);
  const built = (t, bus = new EventBus()) => {
    const charts = createSessionCharts({ t, bus, document, pollMs: () => 1000, Chart: FakeChart });
    charts.startRecording([]);
    charts.push({ download: 123.4, upload: 10, latency: 30, dropRate: 0, power: 48 });
    return charts;
  };
  // Captions, series names and a tooltip's value text, chart by chart.
  const read = () => KEYS.map((key) => {
    const chart = document.getElementById(`session-chart-${key}`).$chart;
    const caption = document.querySelector(`#session-chart-${key}-container .chart-caption`).textContent;
    return [caption, chart.data.datasets[0].label, chart.options.plugins.tooltip.callbacks.label({ parsed: { y: 12.5 } })];
  });
  const bus = new EventBus();
  built(say, bus);
  globalThis.Chart = FakeChart;
  try {
    document.querySelector('#session-chart-download-container [data-ref="chart-expand-btn"]').click();
    const dialog = () => document.querySelector('.chart-modal');
    await new Promise((resolve) => setTimeout(resolve, 20));
    const title = () => dialog().querySelector('[data-ref="modal-title"]').textContent;
    const unit = () => dialog().querySelector('[data-ref="modal-unit"]').textContent;
    assert.deepEqual([title(), unit()], ['Download', 'Mbps']);
    chain = ['ja', 'en'];
    bus.emit(LANGUAGE_CHANGED, { language: 'ja' });
    const switched = read();
    assert.deepEqual([title(), unit()], [say('chart.download'), say('utils.units.mbps')]);
    assert.notEqual(title(), 'Download');

    document.getElementById('session-charts-view').replaceChildren();
    built(say);
    assert.deepEqual(switched, read());
    assert.ok(switched.every(([caption]) => !/[A-Za-z]/.test(caption)), JSON.stringify(switched));
  } finally {
    document.querySelector('.chart-modal [data-ref="modal-close"]')?.click();
    delete globalThis.Chart;
  }
});
