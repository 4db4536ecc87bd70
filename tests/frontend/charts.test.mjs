// The pure steps of the live charts: gaps, the dish history ring, the merge with the store,
// point counts, captions, value labels and the archive's bucket rule.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  axisCaptions, bucketFor, dishHistoryPoints, gapThreshold, insertGaps, mergeBackfill, pointCount, refinedBucket,
  rowsToSeries, SERIES, shownSeries, streamDelay, valueLabel,
} from '../../frontend/js/live/charts/series.js';
import { describeChart, MODAL_X_TICKS, streamingAxisTime, writeDescription } from '../../frontend/js/live/charts/chart-kit.js';
import { metricsOf } from '../../frontend/js/live/charts/archive.js';
import { footerStats } from '../../frontend/js/live/charts/chart-modal.js';
import { leafText, translate } from '../../frontend/js/i18n/translate.js';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';
import uk from '../../frontend/js/i18n/tables/uk/index.js';

const NOW = 1_700_000_000_000;
const series = (key) => SERIES.find((s) => s.key === key);

test('a gap point is put 1 ms after a neighbour more than the threshold away', () => {
  const cases = [
    [[{ x: 0, y: 1 }, { x: 5001, y: 2 }], [{ x: 0, y: 1 }, { x: 1, y: null }, { x: 5001, y: 2 }]],
    [[{ x: 0, y: 1 }, { x: 5000, y: 2 }], [{ x: 0, y: 1 }, { x: 5000, y: 2 }]],
    [[], []],
  ];
  for (const [points, want] of cases) assert.deepEqual(insertGaps(points, 5000), want);
});

test('the dish ring runs from `current`, each array timed by its own length', () => {
  const ring = Array.from({ length: 900 }, (_, i) => i * 1e6);
  const answer = { dishGetHistory: { current: '3', downlinkThroughputBps: ring, popPingLatencyMs: [10, 20, 30], popPingDropRate: [0.01, 'x'], powerIn: [40, 41] } };
  const { series: got, power } = dishHistoryPoints(answer, NOW);
  assert.deepEqual(got.download[0], { x: NOW - 899_000, y: 3 });
  assert.deepEqual(got.download[899], { x: NOW, y: 2 });
  // A shorter array ends at now too, rotated by its own length (3 mod 3 = 0).
  assert.deepEqual(got.latency, [{ x: NOW - 2000, y: 10 }, { x: NOW - 1000, y: 20 }, { x: NOW, y: 30 }]);
  // An array holding something that is not a number is left out.
  assert.deepEqual(got.droprate, []);
  assert.deepEqual(got.upload, []);
  // powerIn [40, 41] rotated by 3 mod 2 = 1 runs 41, 40: the newest is 40.
  assert.equal(power, 40);
});

test('snake_case history and missing members are read as well', () => {
  const { series: got, eventLog, outages } = dishHistoryPoints({ dish_get_history: { uplink_throughput_bps: [2e6], event_log: { events: [] } } }, NOW);
  assert.deepEqual(got.upload, [{ x: NOW, y: 2 }]);
  assert.deepEqual(eventLog, { events: [] });
  assert.deepEqual(outages, []);
});

test('a store point in a second that the dish also holds gives way to the dish point', () => {
  const store = [{ x: NOW - 3000, y: 1 }, { x: NOW - 2000 + 400, y: 9 }];
  const dish = [{ x: NOW - 2000, y: 2 }, { x: NOW - 1000, y: 3 }];
  assert.deepEqual(mergeBackfill(store, dish), [{ x: NOW - 3000, y: 1 }, { x: NOW - 2000, y: 2 }, { x: NOW - 1000, y: 3 }]);
  const long = Array.from({ length: 1000 }, (_, i) => ({ x: i * 1000, y: i }));
  const merged = mergeBackfill(long, []);
  assert.deepEqual([merged[0].y, merged[merged.length - 1].y], [100, 999]);
});

test('points kept per range follow the poll delay', () => {
  assert.equal(pointCount(5, streamDelay(1000)), 303);
  assert.equal(pointCount(2, streamDelay(2000)), 124);
});

test('captions and value labels', () => {
  const words = (code) => (key, values) => translate(TABLES, [code, 'en'], key, values);
  const captions = [
    ['en', 2, ['-2m', '-1m30s', '-1m', '-30s', 'Now']],
    ['en', 5, ['-5m', '-3m45s', '-2m30s', '-1m15s', 'Now']],
    ['en', 15, ['-15m', '-11m15s', '-7m30s', '-3m45s', 'Now']],
    ['en', 60, ['-1h', '-45m', '-30m', '-15m', 'Now']],
    ['en', '360', ['-6h', '-4h30m', '-3h', '-1h30m', 'Now']],
    ['en', 1440, ['-24h', '-18h', '-12h', '-6h', 'Now']],
    ['en', 'archive', ['-60d', '-45d', '-30d', '-15d', 'Now']],
    ['uk', 15, ['-15 хв', '-11 хв 15 с', '-7 хв 30 с', '-3 хв 45 с', TABLES.uk.chart.now]],
    ['uk', 'archive', ['-60 д', '-45 д', '-30 д', '-15 д', TABLES.uk.chart.now]],
  ];
  for (const [code, range, want] of captions) assert.deepEqual(axisCaptions(range, words(code)), want, `${code} ${range}`);
  const cases = [['download', 187.654, '187.7 Mbps'], ['droprate', 0.4, '0.40%'], ['latency', 27.6, '28 ms'], ['power', 'x', '0 W']];
  for (const [key, value, want] of cases) assert.equal(valueLabel(series(key), value), want);
  const ukrainian = (key) => leafText(uk, key);
  assert.equal(valueLabel(series('latency'), 27.6, ukrainian), '28 мс');
  assert.equal(shownSeries(series('latency'), ukrainian).unit, 'мс');
  const ukCases = [['download', 187.654, '187.7 Мбіт/с'], ['upload', 12, '12.0 Мбіт/с'], ['power', 41.2, '41 Вт'], ['droprate', 0.4, '0.40%']];
  for (const [key, value, want] of ukCases) assert.equal(valueLabel(series(key), value, ukrainian), want);
});

test('the archive bucket rule by span', () => {
  const m = 60_000;
  const cases = [[15 * m, 0], [15 * m + 1, 10_000], [60 * m, 10_000], [361 * m, 120_000], [1440 * m, 120_000],
    [7 * 1440 * m, 720_000], [14 * 1440 * m, 1_440_000], [30 * 1440 * m, 2_880_000], [60 * 1440 * m, 5_760_000]];
  for (const [span, want] of cases) assert.equal(bucketFor(NOW - span, NOW), want, `span ${span / m} min`);
  assert.equal(gapThreshold(0), 5000);
  assert.equal(gapThreshold(720_000), 1_440_000);
});

test('an overview whose data covers 3 of 60 days is asked again with a finer bucket', () => {
  const from = NOW - 60 * 86_400_000;
  const data = [{ x: NOW - 3 * 86_400_000, y: 1 }, { x: NOW, y: 2 }];
  assert.equal(refinedBucket(from, NOW, 5_760_000, data), 720_000);
  const wide = [{ x: from, y: 1 }, { x: NOW, y: 2 }];
  assert.equal(refinedBucket(from, NOW, 5_760_000, wide), null);
  assert.equal(refinedBucket(from, NOW, 5_760_000, []), null);
});

test('archive rows become seven series without nulls, with gaps by bucket', () => {
  const rows = [
    { timestamp: 0, download: 1, upload: null, latency: 20, dropRate: 0, power: 50, latencyMin: 10, latencyMax: 30 },
    { timestamp: 30_000, download: 2, upload: 3, latency: null, dropRate: 0, power: 51, latencyMin: null, latencyMax: null },
  ];
  const { metrics } = metricsOf(rows, 10_000);
  assert.deepEqual(metrics.download, [{ x: 0, y: 1 }, { x: 1, y: null }, { x: 30_000, y: 2 }]);
  assert.deepEqual(metrics.upload, [{ x: 30_000, y: 3 }]);
  assert.deepEqual(metrics.latencyMax, [{ x: 0, y: 30 }]);
  const snapshot = rowsToSeries(rows, { keepNull: true });
  assert.deepEqual(snapshot.upload, [{ x: 0, y: null }, { x: 30_000, y: 3 }]);
});

test('the accessible description names the span, averages and peaks in the language given, skipping band datasets', () => {
  const words = (code) => (key, values) => translate(TABLES, [code, 'en'], key, values);
  const chart = {
    options: { plugins: { title: { text: 'Download' } } },
    data: { datasets: [{ label: 'Download', data: [{ x: Date.UTC(2024, 0, 1, 10, 0), y: 1 }, { x: Date.UTC(2024, 0, 1, 10, 5), y: 3 }] }, { label: '__latencyMax', data: [{ x: 0, y: 99 }] }] },
  };
  assert.match(describeChart(chart, words('en')), /^Download from \d\d:\d\d to \d\d:\d\d\. Download: average 2\.0, peak 3\.0\.$/);
  assert.match(describeChart(chart, words('uk')), /^Download з \d\d:\d\d до \d\d:\d\d\. Download: середнє 2\.0, пік 3\.0\.$/);
  // A chart without a title or labels (the router's trends before they named themselves) is named from the table.
  const bare = { options: {}, data: { datasets: [{ data: [{ x: 0, y: 4 }, { x: 60_000, y: 6 }] }] } };
  assert.match(describeChart(bare, words('ja')), /^グラフ（\d\d:\d\d〜\d\d:\d\d）\. データ: 平均 5\.0、ピーク 6\.0\.$/);
  assert.equal(describeChart({ options: {}, data: { datasets: [{ label: 'x', data: [{ x: 1, y: null }] }] } }, words('en')), null);
  assert.equal(describeChart(chart, null), null);
});

test('a chart emptied drops the description it had, so no earlier language\'s words stay on it', () => {
  const words = (code) => (key, values) => translate(TABLES, [code, 'en'], key, values);
  const attributes = new Map();
  const canvas = {
    getAttribute: (name) => attributes.get(name) ?? null, hasAttribute: (name) => attributes.has(name),
    setAttribute: (name, value) => attributes.set(name, value), removeAttribute: (name) => attributes.delete(name),
  };
  const chart = { canvas, options: { plugins: { title: { text: 'Download' } } }, data: { datasets: [{ label: 'Download', data: [{ x: 0, y: 2 }] }] } };
  writeDescription(chart, words('en'));
  assert.deepEqual([...attributes], [['role', 'img'], ['aria-label', 'Download. Download: average 2.0, peak 2.0.']]);
  chart.data.datasets[0].data = [];
  writeDescription(chart, words('de'));
  assert.deepEqual([...attributes], []);
  chart.data.datasets[0].data = [{ x: 0, y: 3 }];
  writeDescription(chart, words('de'));
  assert.equal(attributes.get('aria-label'), describeChart(chart, words('de')));
});

test('the modal footer takes current, min, max and mean of the values present', () => {
  assert.deepEqual(footerStats([{ x: 1, y: 2 }, { x: 2, y: null }, { x: 3, y: 6 }, { x: 4, y: 4 }]), { current: 4, min: 2, max: 6, average: 4 });
  assert.equal(footerStats([{ x: 1, y: null }]), null);
});

test('session markers become 2 px lines in their palette colour, labelled only in the modal', async () => {
  const { markerLines } = await import('../../frontend/js/live/charts/session-charts.js');
  const { markerColour } = await import('../../frontend/js/config/defaults.js');
  const t = (key) => `T:${key}`;
  const lines = markerLines([{ timestamp: 1000, colorName: 'amber', label: 'Here' }, { timestamp: 'x' }, { timestamp: 2000, labelKey: 'marker.fault' }], t, { labels: true });
  assert.deepEqual(Object.keys(lines), ['marker0', 'marker2']);
  assert.equal(lines.marker0.xMin, 1000);
  assert.equal(lines.marker0.borderColor, markerColour('amber').hex);
  assert.equal(lines.marker0.borderWidth, 2);
  assert.equal(lines.marker0.label.content, 'Here');
  assert.equal(lines.marker2.label.content, 'T:marker.fault');
  assert.equal(markerLines([{ timestamp: 5 }], t).marker0.label, undefined);
});

test('the chart modal\'s streaming axis steps so that its window holds at most ten ticks', () => {
  const UNIT = { second: 1000, minute: 60_000, hour: 3_600_000 };
  const cases = [[2, 'second', 15], [5, 'minute', 1], [15, 'minute', 2], [60, 'minute', 10], [1440, 'hour', 3]];
  for (const [minutes, unit, stepSize] of cases) {
    const time = streamingAxisTime(minutes * 60_000);
    assert.deepEqual([time.unit, time.stepSize], [unit, stepSize], `${minutes} min`);
    assert.ok(Math.floor((minutes * 60_000) / (stepSize * UNIT[unit])) + 1 <= MODAL_X_TICKS, `${minutes} min`);
  }
});
