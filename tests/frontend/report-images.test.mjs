// Report images: axis scales and ticks, downsampling, the latency band, the field-of-view
// pixels, the fallback projection, and the route map: none when tiles never load, the fallback without tiles.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  CHART_SERIES, captureRouteMap, chartData, downsamplePoints, fallbackProjection, fovPixels, latencyBand, niceAxisScale,
  renderObstructionFov, routeQualityColor, tickLabel, timeAxisTicks, timeTickLabels, valueTicks,
} from '../../frontend/js/report/report-images.js';
import { unitText } from '../../frontend/js/live/charts/series.js';
import { leafText } from '../../frontend/js/i18n/translate.js';
import uk from '../../frontend/js/i18n/tables/uk/index.js';

const T0 = Date.UTC(2026, 2, 5, 10, 0, 0);

test('nice axis scales keep the highest value below the top', () => {
  const cases = [[40, 10, 50], [3.2, 1, 4], [0, 0.2, 1], [-5, 0.2, 1], [37.2, 10, 40], [100, 20, 120], [0.7, 0.2, 0.8]];
  for (const [v, step, max] of cases) {
    const s = niceAxisScale(v);
    assert.ok(Math.abs(s.step - step) < 1e-9 && Math.abs(s.max - max) < 1e-9, `${v}: ${JSON.stringify(s)}`);
  }
  assert.deepEqual(valueTicks(1, 0.2).map(tickLabel), ['    0', '  0.2', '  0.4', '  0.6', '  0.8', '    1']);
});

test('time ticks by span', () => {
  const at = (h, m) => Date.UTC(2026, 2, 5, h, m);
  assert.deepEqual(timeAxisTicks(T0, T0), [T0]);
  assert.deepEqual(timeAxisTicks(at(10, 7), at(11, 37)), [at(10, 15), at(10, 30), at(10, 45), at(11, 0), at(11, 15), at(11, 30)]);
  const ten = timeAxisTicks(at(10, 1), at(10, 11));
  assert.deepEqual(ten, [2, 4, 6, 8, 10].map((m) => at(10, m)));
  assert.deepEqual(timeAxisTicks(T0 + 1000, T0 + 20_000), [T0 + 1000, T0 + 20_000]);
});

test('the time axis\'s labels are distinct: a 51 s session\'s ticks 15 s apart show their seconds', () => {
  const from = new Date(2026, 2, 5, 18, 24, 58).getTime();
  const ticks = timeAxisTicks(from, from + 51_000);
  assert.equal(ticks.length, 4);
  assert.deepEqual(timeTickLabels(ticks, 'en-GB'), ['18:25:00', '18:25:15', '18:25:30', '18:25:45']);
  // Minutes apart: hour and minute.
  const hours = timeAxisTicks(new Date(2026, 2, 5, 10, 7).getTime(), new Date(2026, 2, 5, 11, 37).getTime());
  assert.deepEqual(timeTickLabels(hours, 'en-GB'), ['10:15', '10:30', '10:45', '11:00', '11:15', '11:30']);
  // The two ends of a span with no whole tick inside, in one minute.
  assert.deepEqual(timeTickLabels([from + 2000, from + 22_000], 'en-GB'), ['18:25:00', '18:25:20']);
});

test('downsampling keeps exactly 2500 samples with both ends', () => {
  const samples = Array.from({ length: 10_001 }, (_, i) => ({ timestamp: i }));
  const out = downsamplePoints(samples);
  assert.equal(out.length, 2500);
  assert.equal(out[0].timestamp, 0);
  assert.equal(out.at(-1).timestamp, 10_000);
  assert.equal(out[1].timestamp, Math.round(10_000 / 2499));
  assert.equal(downsamplePoints(samples.slice(0, 7)).length, 7);
});

test('latency band and chart data', () => {
  assert.equal(latencyBand([{ timestamp: T0, latency: null }]), null);
  assert.equal(latencyBand([{ timestamp: T0, latency: 30 }]), null);
  assert.equal(chartData('latency', [{ timestamp: T0, latency: null }, { timestamp: T0 + 1000 }]), null);
  const one = chartData('latency', [{ timestamp: T0, latency: 30 }]);
  assert.equal(one.band, null);
  assert.deepEqual(one.line, [{ x: T0, y: 30 }]);
  const samples = [{ timestamp: T0, latency: 10 }, { timestamp: T0 + 1, latency: 30 }, { timestamp: T0 + 1000, latency: 50 }];
  const band = latencyBand(samples);
  assert.deepEqual(band.avg, [{ x: T0, y: 20 }, { x: T0 + 998, y: 50 }]);
  assert.deepEqual(band.min.map((p) => p.y), [10, 50]);
  assert.deepEqual(band.max.map((p) => p.y), [30, 50]);
  const drops = chartData('dropRate', [{ timestamp: T0, dropRate: 0 }, { timestamp: T0 + 1000, dropRate: 0 }]);
  assert.deepEqual(drops.scale, { max: 1, step: 0.2 });
});

test('field of view: null, negative and missing cells are unmapped, others take the ramp', () => {
  const { pixels } = fovPixels({ numRows: 2, numCols: 3, snrData: [null, -1, 0, 1, '0.25'] });
  const alpha = [0, 1, 2, 3, 4, 5].map((i) => pixels[i * 4 + 3]);
  assert.deepEqual(alpha, [0, 0, 255, 255, 255, 0]);
  const colours = [2, 3, 4].map((i) => [...pixels.slice(i * 4, i * 4 + 3)]);
  assert.deepEqual(colours, [[239, 68, 68], [0, 211, 238], [245, 158, 11]]);
  assert.equal(renderObstructionFov({ obstruction: { snrData: [] } }), null);
  assert.equal(renderObstructionFov(null), null);
});

test('route colours and the fallback projection of a north-south track, centred', () => {
  const cases = [[{ download: null, latency: 10 }, '#94a3b8'], [{ download: 1, latency: 29 }, '#22c55e'], [{ download: 1 }, '#22c55e'],
    [{ download: 1, latency: 59 }, '#eab308'], [{ download: 1, latency: 149 }, '#f97316'], [{ download: 1, latency: 150 }, '#ef4444']];
  for (const [sample, colour] of cases) assert.equal(routeQualityColor(sample), colour);
  const pr = fallbackProjection([{ lat: 51, lon: -1 }, { lat: 52, lon: -1 }]);
  assert.equal(pr.pLon, 0.002);
  assert.ok(Math.abs(pr.pLat - 0.15) < 1e-9);
  assert.ok(Math.abs(pr.k - 740 / 1.3) < 1e-6);
  assert.ok(Math.abs(pr.x(-1) - 600) < 1e-6, 'centred across');
  assert.ok(Math.abs((pr.y(51) + pr.y(52)) / 2 - 400) < 1e-6, 'centred down');
  assert.ok(pr.y(52) < pr.y(51), 'north is up');
});

// A document whose canvases record nothing and export a fixed text.
function fakeDoc() {
  const ctx = new Proxy({}, { get: (target, key) => (key in target ? target[key] : () => ({ width: 10 })), set: (target, key, v) => { target[key] = v; return true; } });
  const element = (tag) => ({
    tag, style: {}, children: [], appendChild() {}, remove() { this.removed = true; },
    getContext: () => ctx, toDataURL: () => 'data:image/png;base64,FALLBACK',
  });
  return { body: { appendChild() {} }, createElement: element };
}

test('tiles that never report loaded give no route map; no tile layer gives the fallback drawing; too few fixes give nothing', async () => {
  const fix = (i) => ({ timestamp: T0 + i, download: 100, latency: 20, gps: { lat: 51 + i * 0.01, lon: -1 } });
  const layer = { addTo() {}, once() {} };
  const map = { remove() {}, fitBounds() {} };
  const L = { map: () => map, polyline: () => layer, circleMarker: () => layer, DomUtil: { getPosition: () => ({ x: 0, y: 0 }) } };
  const doc = fakeDoc();
  const warn = console.warn;
  console.warn = () => {};
  try {
    assert.equal(await captureRouteMap([fix(0), fix(1), fix(2)], { L, createLayer: () => layer, doc, timeoutMs: 20 }), null);
    assert.equal(await captureRouteMap([fix(0), fix(1)], { L: null, doc }), 'data:image/png;base64,FALLBACK');
    assert.equal(await captureRouteMap([fix(0), fix(1)], { L, createLayer: () => null, doc }), 'data:image/png;base64,FALLBACK', 'no tile service');
    assert.equal(await captureRouteMap([fix(0), { ...fix(1), gps: { lat: 0, lon: 0 } }], { L, createLayer: () => layer, doc }), null);
  } finally {
    console.warn = warn;
  }
});

test('the report charts\' unit captions come from the report language\'s table', () => {
  const tuk = (key) => leafText(uk, key);
  assert.deepEqual(['latency', 'dropRate', 'power'].map((kind) => unitText(CHART_SERIES[kind], tuk)), ['мс', '%', 'Вт']);
  assert.deepEqual(['latency', 'dropRate', 'power'].map((kind) => unitText(CHART_SERIES[kind])), ['ms', '%', 'W']);
});
