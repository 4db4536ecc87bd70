import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EventBus } from '../../frontend/js/core/event-bus.js';
import {
  RouterHistoryBuffer, RollingWindow, alertBits, averagedStatus, buildSample, chartSeries, findHoles, routerIdentity,
  sampleFromMetricRow, selfTestTemperatures,
} from '../../frontend/js/router/history.js';
import { createRouterView } from '../../frontend/js/router/router-view.js';
import { t } from './router-helpers.mjs';

const NOW = 1_750_000_000_000;

test('a sample stores null for a zero or missing latency, 0 for a missing drop, reads both key styles', () => {
  const s = buildSample({ dishPingLatencyMs: 0, pop_ping_latency_ms: '28.5', pingLatencyMs: 'x', popPingDropRate: 0.01,
    ping_drop_rate_5m: 0.002, alerts: { thermalThrottle: true, poe_vin_undervoltage: true, freshlyFused: false } }, null, NOW);
  assert.deepEqual(
    [s.t, s.dish_latency, s.pop_latency, s.internet_latency, s.pop_ipv6_latency, s.pop_drop, s.dish_drop, s.internet_drop_5m],
    [NOW, null, 28.5, null, null, 0.01, 0, 0.002],
  );
  assert.equal(s.alerts, (1 << 0) | (1 << 15));
  assert.equal(alertBits({ wiredMeshNotUsingWanIface: true }), 1 << 20);
  const snake = buildSample({ dish_ping_drop_rate_5m: 0.03, pop_ipv6_ping_latency_ms: 30 }, null, NOW);
  assert.deepEqual([snake.dish_drop_5m, snake.pop_ipv6_latency], [0.03, 30]);
});

test('radio temperatures come from rf, else an embedded json text, else the answer itself', () => {
  const cases = [
    [{ wifiSelfTest: { rf: { '2ghz_temp_celsius': 51, temp5ghzCelsius: 60 } } }, [51, 60, null]],
    [{ wifiSelfTest: { a: { b: { json: '{"Radio2GhzTemp":48,"Radio5GhzTemp":57,"Radio5GhzHighTemp":59}' } } } }, [48, 57, 59]],
    [{ wifiSelfTest: { json: 'not json', Radio2GhzTemp: 44, radio_5ghz_temp: '52' } }, [44, 52, null]],
    [{ a: { b: { c: { d: { json: '{"Radio2GhzTemp":40}' } } } } }, [null, null, null]],
    [null, [null, null, null]],
  ];
  for (const [answer, want] of cases) {
    const temps = selfTestTemperatures(answer);
    assert.deepEqual([temps.radio_2ghz_temp, temps.radio_5ghz_temp, temps.radio_5ghz_high_temp], want, JSON.stringify(answer));
  }
});

test('the router identity filters the dish id, else falls back to the versions, else there is none', () => {
  const cases = [
    [{ dishId: 'ut01000000-00000000-00abcdef' }, 'ut01000000-00000000-00abcdef'],
    [{ dishId: '../../etc/passwd' }, 'etcpasswd'],
    [{ dish_id: '..\\x:y' }, 'xy'],
    [{ dishId: '../..', deviceInfo: { hardwareVersion: 'v3' } }, null],
    [{ deviceInfo: { hardwareVersion: 'v3', softwareVersion: '2026.06.10.mr80990' } }, 'router-v3-20260610mr80990'],
    [{ device_info: { software_version: '1.2' } }, 'router--12'],
    [{}, null],
  ];
  for (const [status, want] of cases) assert.equal(routerIdentity(status), want, JSON.stringify(status));
});

test('the buffer drops its oldest at capacity, prunes by age, merges by whole second and reads only arrays', () => {
  const buffer = new RouterHistoryBuffer([], 3);
  for (const time of [1000, 2000, 3000, 4000]) buffer.push({ t: time });
  assert.deepEqual(buffer.samples.map((s) => s.t), [2000, 3000, 4000]);
  assert.equal(buffer.merge([{ t: 3400 }, { t: 5000 }, { t: 1400 }]), 2);
  assert.deepEqual(buffer.samples.map((s) => s.t), [3000, 4000, 5000]);
  buffer.prune(1500, 5000);
  assert.deepEqual(buffer.samples.map((s) => s.t), [4000, 5000]);
  for (const text of ['{"t":1}', 'nonsense', '"[]"', '']) assert.equal(RouterHistoryBuffer.fromText(text).size, 0, text);
  assert.deepEqual(RouterHistoryBuffer.fromText('[{"t":2},{"t":1},{"x":3}]').samples, [{ t: 1 }, { t: 2 }]);
});

test('the rolling window restarts after a 25 s gap; averages replace only known latencies', () => {
  const w = new RollingWindow();
  w.add({ t: 0, dish_latency: 2, pop_latency: null });
  w.add({ t: 10_000, dish_latency: 4, pop_latency: null });
  assert.equal(w.average('dish_latency'), 3);
  const avg = averagedStatus({ dishPingLatencyMs: 9, popPingLatencyMs: 30, popPingDropRate: 0.5 }, w);
  assert.deepEqual([avg.dishPingLatencyMs, avg.dish_ping_latency_ms, avg.popPingLatencyMs, avg.popPingDropRate], [3, 3, 30, 0.5]);
  w.add({ t: 36_000, dish_latency: 10 });
  assert.equal(w.average('dish_latency'), 10);
  const status = { dishPingLatencyMs: 1 };
  assert.equal(averagedStatus(status, new RollingWindow()), status);
});

test('holes: between samples a second inside each end, after the newest, never before the floor; empty gives the last hour', () => {
  const tenAm = NOW - 2 * 3_600_000;
  const samples = [{ t: tenAm }, { t: tenAm + 300_000 }, { t: tenAm + 330_000 }, { t: NOW - 60_000 }];
  assert.deepEqual(findHoles(samples, NOW), [[tenAm + 1000, tenAm + 299_000], [tenAm + 331_000, NOW - 61_000]]);
  assert.deepEqual(findHoles([{ t: NOW - 5 * 3_600_000 }], NOW), [[NOW - 8_640_000, NOW]]);
  assert.deepEqual(findHoles([], NOW), [[NOW - 3_600_000, NOW]]);
  assert.deepEqual(findHoles([{ t: NOW - 10_000 }], NOW), []);
});

test('chart series: 300 samples as they are, 8000 averaged to at most 360 points, lines broken at gaps', () => {
  const short = Array.from({ length: 300 }, (_, i) => ({ t: i * 10_000, dish_drop: 0.01 }));
  const drawn = chartSeries(short, 'dish_drop', 100);
  assert.equal(drawn.length, 300);
  assert.deepEqual(drawn[5], { x: 50_000, y: 1 });

  const long = Array.from({ length: 8000 }, (_, i) => ({ t: (i < 4000 ? i : i + 2000) * 10_000, v: i % 2 }));
  const points = chartSeries(long, 'v');
  const real = points.filter((p) => p.y !== null);
  assert.ok(real.length <= 361 && real.length > 280, `${real.length} points`);
  assert.ok(real.slice(0, -1).every((p) => p.y > 0.4 && p.y < 0.6), 'bucket means');
  assert.equal(points.filter((p) => p.y === null).length, 1, 'one break where 20000 s are missing');

  const gap = chartSeries([{ t: 0, k: 1 }, { t: 96_000, k: 2 }, { t: 100_000, k: null }], 'k');
  assert.deepEqual(gap, [{ x: 0, y: 1 }, { x: 1, y: null }, { x: 96_000, y: 2 }, { x: 100_000, y: null }]);
});

test('a metric row becomes a sample with nulls for unknown values', () => {
  const s = sampleFromMetricRow({ timestamp: 5, dishLatency: 1.5, popLatency: null, dishDrop: null, internetDrop: 0.02 });
  assert.deepEqual([s.t, s.dish_latency, s.pop_latency, s.dish_drop, s.internet_drop, s.dish_drop_5m, s.alerts], [5, 1.5, null, 0, 0.02, null, 0]);
});

// ---- the controller against a fake back end ----

function harness({ stored = {}, failLoad = false } = {}) {
  let now = NOW;
  const files = new Map(Object.entries(stored));
  const calls = [];
  const loads = [];
  const record = { rawRouterData: null, routerOnline: true };
  const invoke = async (name, args) => {
    calls.push([name, args]);
    if (name === 'load_router_history') {
      if (failLoad) throw 'Failed to read router history: nope';
      return new Promise((resolve) => loads.push(() => resolve(files.get(args.routerId) ?? '[]')));
    }
    if (name === 'save_router_history') {
      files.set(args.routerId, args.data);
      return null;
    }
    if (name === 'router_request') return JSON.stringify({});
    if (name === 'query_router_metrics_cmd') return JSON.stringify(stored.metrics?.(args) ?? []);
    if (name === 'query_router_snapshots_cmd') return JSON.stringify(stored.snapshots?.(args) ?? []);
    return null;
  };
  const bus = new EventBus();
  const lines = [];
  const log = { log: (...a) => lines.push(a.join(' ')), error: (...a) => lines.push(a.join(' ')), warn: () => {} };
  const view = createRouterView({
    invoke, bus, t, console: log, document: null,
    vozedudoz: { getVozedudoz: () => record, getTerminalId: () => 'ut-dish' },
    clock: { now: () => now, setInterval: () => 0 },
    charts: { loadChart: async () => null },
  });
  view.initRouterView();
  const status = (dishId, latency = 30) => {
    record.rawRouterData = { wifiGetStatus: { dishId, popPingLatencyMs: latency } };
    bus.emit('vozedudoz:update', record);
  };
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return {
    view, calls, files, lines, status, settle, loads,
    advance: (ms) => { now += ms; },
    finishLoads: async () => { while (loads.length > 0) { loads.shift()(); await settle(); } },
  };
}

test('samples that arrive while a history loads are merged into it, not dropped', async () => {
  const old = [{ t: NOW - 60_000, pop_latency: 20 }];
  const h = harness({ stored: { r1: JSON.stringify(old) } });
  h.status('r1');
  h.advance(10_000);
  h.status('r1', 31);
  h.advance(10_000);
  h.status('r1', 32);
  await h.finishLoads();
  assert.deepEqual(h.view.state().buffer.samples.map((s) => s.pop_latency), [20, 31, 32]);
  await h.view.save();
  assert.deepEqual(JSON.parse(h.files.get('r1')).map((s) => s.pop_latency), [20, 31, 32]);
});

test('a router change saves the leaving buffer first, then loads the new router\'s history', async () => {
  const h = harness();
  h.status('r1');
  await h.finishLoads();
  h.advance(10_000);
  h.status('r1', 41);
  h.advance(10_000);
  h.status('r2', 50);
  await h.settle();
  assert.deepEqual(JSON.parse(h.files.get('r1')).map((s) => s.pop_latency), [41], 'no samples lost at the switch');
  await h.finishLoads();
  assert.equal(h.view.state().routerId, 'r2');
  assert.equal(h.view.state().buffer.size, 0);
});

test('a router change during a load saves that router\'s waiting samples and loads the newest router', async () => {
  const h = harness();
  h.status('r1');
  h.advance(5000);
  h.status('r1', 33);
  h.status('r2', 60);
  h.advance(5000);
  h.status('r2', 61);
  await h.finishLoads();
  assert.deepEqual(JSON.parse(h.files.get('r1')).map((s) => s.pop_latency), [33]);
  assert.equal(h.view.state().routerId, 'r2');
  assert.deepEqual(h.view.state().buffer.samples.map((s) => s.pop_latency), [61]);
  assert.deepEqual(h.calls.filter(([n]) => n === 'load_router_history').map(([, a]) => a.routerId), ['r1', 'r2']);
});

test('saving happens only when the newest sample changed; a failed load logs and starts empty', async () => {
  const h = harness();
  h.status('r1');
  await h.finishLoads();
  h.status('r1');
  await h.view.save();
  await h.view.save();
  assert.equal(h.calls.filter(([n]) => n === 'save_router_history').length, 1);

  const failing = harness({ failLoad: true });
  failing.status('r9');
  await failing.settle();
  await failing.settle();
  assert.equal(failing.view.state().buffer.size, 0);
  assert.ok(failing.lines.some((l) => l.startsWith('[Router] Failed to load history buffer:')));
});

test('backfill fills holes from metric rows, else from snapshots, and merges them', async () => {
  const metrics = ({ fromTs }) => (fromTs < NOW - 3_000_000 ? [] : [{ timestamp: NOW - 1_000_000, popLatency: 25, dishDrop: null }]);
  const snapshots = () => [
    { timestamp: NOW - 3_200_000, routerJson: JSON.stringify({ wifiGetStatus: { popPingLatencyMs: 27 } }) },
    { timestamp: NOW - 3_100_000, routerJson: '{broken' },
  ];
  const h = harness({ stored: { r1: JSON.stringify([{ t: NOW - 3_500_000, pop_latency: 20 }, { t: NOW - 3_000_000, pop_latency: 21 }]), metrics, snapshots } });
  h.status('r1');
  await h.finishLoads();
  assert.equal(await h.view.backfillRouterTrends(), 2);
  assert.deepEqual(h.view.state().buffer.samples.map((s) => s.pop_latency), [20, 27, 21, 25]);
  assert.ok(h.lines.includes('[Router] Trends backfill: merged 2 sample(s) across 2 hole(s), buffer now 4'), h.lines.join('\n'));
  const queried = h.calls.filter(([n]) => n === 'query_router_metrics_cmd').map(([, a]) => [a.deviceId, a.fromTs, a.toTs]);
  assert.deepEqual(queried, [['ut-dish', NOW - 3_499_000, NOW - 3_001_000], ['ut-dish', NOW - 2_999_000, NOW]]);
});

test('the view shown again soon after it was hidden asks again for the details it dropped', async () => {
  const h = harness();
  h.status('r1');
  await h.finishLoads();
  const asked = () => h.calls.filter(([n, a]) => n === 'router_request' && a.command !== 'wifi_self_test').map(([, a]) => a.command).sort();
  await h.view.activateRouterView();
  assert.deepEqual(asked(), ['get_device_info', 'get_network_interfaces', 'wifi_get_config']);
  h.view.deactivateRouterView();
  h.advance(20_000);
  h.calls.length = 0;
  await h.view.activateRouterView();
  assert.deepEqual(asked(), ['get_device_info', 'get_network_interfaces', 'wifi_get_config']);
});
