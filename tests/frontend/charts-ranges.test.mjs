// The live charts through every range: which store command each range asks, over what span,
// and that nothing longer than 24 hours goes to a command served on the main thread.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { createCharts } from '../../frontend/js/live/charts/charts.js';
import { createArchive } from '../../frontend/js/live/charts/archive.js';
import { EventBus } from '../../frontend/js/core/event-bus.js';
import { LANGUAGE_CHANGED } from '../../frontend/js/core/language-change.js';
import { setTimeLocale } from '../../frontend/js/core/time-text.js';

class FakeChart {
  constructor(canvas, config) {
    this.canvas = canvas;
    this.data = config.data;
    this.options = config.options;
    this.chartArea = { left: 0, right: 100, top: 0, bottom: 50 };
    this.scales = { x: { getPixelForValue: (v) => v, getValueForPixel: (p) => p }, y: { getPixelForValue: (v) => v } };
  }
  update() {}
  draw() {}
  destroy() {}
  getElementsAtEventForMode() { return []; }
}
FakeChart.register = () => {};

const DAY = 86_400_000;
const MAIN_THREAD = new Set(['query_chart_backfill_cmd', 'query_chart_backfill_bucketed_cmd']);

test('each range asks the store for its own span; only the archive goes past 24 hours, on the archive command', async () => {
  const { window } = new JSDOM('<div id="panel"><div id="live-charts"></div><span id="live-indicator"></span><button id="archive-reset-btn"></button><select id="archive-terminal-select"></select></div>', { pretendToBeVisual: true });
  const doc = window.document;
  const calls = [];
  const all = [];
  const invoke = async (name, args) => {
    calls.push({ name, args });
    all.push({ name, args });
    if (name === 'dish_request') return JSON.stringify({ dishGetHistory: { current: 0, downlinkThroughputBps: [1e6, 2e6] } });
    const at = Date.now() - 60_000;
    return JSON.stringify([{ timestamp: at, download: 1, upload: 2, latency: 3, dropRate: 0, power: 4, latencyMin: 2, latencyMax: 4 }]);
  };
  const charts = createCharts({ invoke, t: (k, v) => (v?.count !== undefined ? `${k}:${v.count}` : k), document: doc, Chart: FakeChart, isVisible: () => true, terminalId: () => 'ut-1', console: { log() {}, warn() {}, error() {} } });
  const archive = createArchive({ charts, invoke, t: (k) => k, document: doc, getDevices: () => ({ 'ut-1': { name: 'Roof' } }), currentTerminal: () => 'ut-1', console: { log() {}, warn() {}, error() {} } });
  charts.setArchive(archive);
  charts.wire(doc.getElementById('panel'));

  const backfilled = await charts.backfill('ut-1');
  assert.equal(backfilled.success, true);
  const asked = () => calls.splice(0).filter((c) => c.name !== 'dish_request');
  assert.deepEqual(asked().map((c) => [c.name, c.args.toTs - c.args.fromTs]), [['query_chart_backfill_cmd', 900_000]]);

  for (const [range, bucket] of [['60', 4800], ['360', 28_800], ['1440', 115_200]]) {
    charts.onTimeRangeChange(range);
    await new Promise((r) => setTimeout(r, 0));
    const [call] = asked();
    assert.equal(call.name, 'query_chart_backfill_bucketed_cmd', range);
    assert.equal(call.args.bucketMs, bucket, range);
    assert.ok(Math.abs(call.args.toTs - call.args.fromTs - Number(range) * 60_000) < 50, range);
  }

  charts.onTimeRangeChange('archive');
  await new Promise((r) => setTimeout(r, 2300));
  const archived = asked();
  assert.ok(archived.length >= 1);
  for (const call of archived) assert.equal(call.name, 'query_chart_archive_cmd');
  assert.ok(Math.abs(archived[0].args.toTs - archived[0].args.fromTs - 60 * DAY) < 1000);
  assert.equal(doc.getElementById('live-indicator').classList.contains('hidden'), true);

  charts.onTimeRangeChange('15');
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(doc.getElementById('live-indicator').classList.contains('hidden'), false);
  const back = asked();
  assert.deepEqual(back.map((c) => c.name), ['query_chart_backfill_cmd']);

  assert.ok(all.some((c) => MAIN_THREAD.has(c.name)));
  for (const call of all) {
    if (MAIN_THREAD.has(call.name)) assert.ok(call.args.toTs - call.args.fromTs <= DAY, `${call.name} over ${call.args.toTs - call.args.fromTs} ms`);
  }
  charts.reset();
});

test('the archive\'s time axes take the locale of each change of language, as an archive entered in that language', async () => {
  const quiet = { log() {}, warn() {}, error() {} };
  const invoke = async (name) => (name === 'dish_request' ? JSON.stringify({})
    : JSON.stringify([{ timestamp: Date.now() - 60_000, download: 1, upload: 2, latency: 3, dropRate: 0, power: 4 }]));
  // A live view entered in archive mode; the locale of its axes, chart by chart.
  async function archived(bus) {
    const { window } = new JSDOM('<div id="panel"><div id="live-charts"></div></div>', { pretendToBeVisual: true });
    const doc = window.document;
    const charts = createCharts({ invoke, t: (k) => k, bus, document: doc, Chart: FakeChart, isVisible: () => true, terminalId: () => 'ut-1', console: quiet });
    const archive = createArchive({ charts, invoke, t: (k) => k, bus, document: doc, getDevices: () => ({}), currentTerminal: () => 'ut-1', console: quiet });
    charts.setArchive(archive);
    charts.wire(doc.getElementById('panel'));
    charts.onTimeRangeChange('archive');
    await new Promise((r) => setTimeout(r, 2300));
    return () => Object.values(charts.liveCharts()).map((chart) => chart.options.scales.x.adapters?.date?.locale);
  }
  try {
    setTimeLocale('en-GB');
    const bus = new EventBus();
    const locales = await archived(bus);
    assert.deepEqual(locales(), Array(5).fill('en-GB'));
    for (const tag of ['ja-JP', 'de-DE']) {
      setTimeLocale(tag);
      bus.emit(LANGUAGE_CHANGED, { language: tag.slice(0, 2) });
      assert.deepEqual(locales(), (await archived(new EventBus()))(), tag);
      assert.deepEqual(locales(), Array(5).fill(tag));
    }
  } finally {
    setTimeLocale('en-GB');
  }
});
