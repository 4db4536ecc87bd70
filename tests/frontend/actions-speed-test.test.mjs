// The live view's speed test: one test at a time, its result or its failure in the banner and
// the activity log, and the 60 s after which a late result is no longer shown.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createSpeedTest, speedTestProgress } from '../../frontend/js/live/speed-test.js';

function setup({ routerOnline = true, reachable = true, request = async () => '{}', recording = false } = {}) {
  const calls = [];
  const logs = [];
  const banners = [];
  const errors = [];
  const states = [];
  const timers = [];
  const full = [];
  const speedTest = createSpeedTest({
    invoke: async (name, args) => {
      calls.push([name, args]);
      if (name === 'is_router_reachable') return reachable;
      return request(name, args);
    },
    t: (key, params) => (params ? `${key} ${JSON.stringify(params)}` : key),
    addLog: (level, text) => logs.push([level, text]),
    showBanner: (type, text) => banners.push([type, text]),
    isRecording: () => recording,
    isRouterOnline: () => routerOnline,
    onStateChange: (state) => { states.push(state.testing); full.push(state); },
    clock: { setTimeout: (fn, ms) => timers.push({ fn, ms }) && timers.length, clearTimeout: () => {} },
    console: { error: (...args) => errors.push(args.map(String).join(' ')) },
  });
  return { speedTest, calls, logs, banners, errors, states, timers, full };
}

const requests = (calls) => calls.filter(([name]) => name === 'router_request');

test('pressing twice starts one test; its result is shown once, formatted', async () => {
  const { speedTest, calls, logs, banners } = setup();
  await Promise.all([speedTest.start(), speedTest.start()]);
  assert.deepEqual(requests(calls), [['router_request', { command: 'start_speedtest' }]]);
  assert.deepEqual(banners[0], ['info', 'log.speedTestStarted']);
  assert.equal(speedTest.onResult({ download: 187.654, upload: 14.33, latency: 27.6 }), true);
  const text = 'session.speedTestResult {"down":"187.7","up":"14.3","latency":"28"}';
  assert.deepEqual(banners.at(-1), ['success', text]);
  assert.deepEqual(logs.at(-1), ['success', text]);
  assert.equal(speedTest.onResult({ download: 1, upload: 1, latency: 1 }), false);
  assert.equal(banners.filter(([type]) => type === 'success').length, 1);
});

test('a recording session logs the result itself; the banner still shows it', async () => {
  const { speedTest, logs, banners } = setup({ recording: true });
  await speedTest.start();
  speedTest.onResult({ download: 10, upload: 2, latency: 30 });
  assert.equal(logs.some(([level]) => level === 'success'), false);
  assert.equal(banners.at(-1)[0], 'success');
});

test('a result arriving after the 60 s wait is not shown', async () => {
  const { speedTest, banners, timers } = setup();
  await speedTest.start();
  assert.equal(timers[0].ms, 60_000);
  timers[0].fn();
  assert.equal(speedTest.isTesting(), false);
  assert.equal(speedTest.onResult({ download: 10, upload: 2, latency: 30 }), false);
  assert.equal(banners.some(([type]) => type === 'success'), false);
});

test('failures: an unreachable router skips the test, a failing request clears it', async () => {
  const skipped = setup({ routerOnline: false, reachable: false });
  assert.equal(await skipped.speedTest.start(), false);
  assert.deepEqual(requests(skipped.calls), []);
  assert.deepEqual(skipped.banners, [['error', 'log.speedTestRouterUnavailable']]);

  const failing = setup({ request: async () => { throw 'Request failed: router busy'; } });
  assert.equal(await failing.speedTest.start(), false);
  assert.equal(failing.speedTest.isTesting(), false);
  assert.deepEqual(failing.logs.at(-1), ['error', 'log.speedTestFailed {"error":"Request failed: router busy"}']);
  assert.deepEqual(failing.errors, ['[Index] Speed test failed: Request failed: router busy']);
  assert.deepEqual(failing.states, [true, false]);
});

test('the router\'s figures of the running test are read while it runs; the result stays afterwards', async () => {
  const answers = [
    { getSpeedtestStatus: { status: { running: false } } },
    { getSpeedtestStatus: { status: { running: true, down: { throughputsMbps: [40.5, 92.25] } } } },
    { getSpeedtestStatus: { status: { running: true, down: { throughputsMbps: [180] }, up: { throughputsMbps: [12.5] } } } },
  ];
  const { speedTest, calls, timers, full } = setup({
    request: async (name, args) => (args.command === 'get_speedtest_status' ? JSON.stringify(answers.shift()) : '{}'),
  });
  await speedTest.start();
  const poll = async () => {
    const timer = timers.filter((tm) => tm.ms === 1_500).at(-1);
    await timer.fn();
  };
  await poll();
  assert.equal(full.at(-1).progress, null, 'no figure before the router runs the test');
  await poll();
  assert.deepEqual(full.at(-1).progress, { direction: 'down', mbps: 92.25 });
  await poll();
  assert.deepEqual(full.at(-1).progress, { direction: 'up', mbps: 12.5 });
  speedTest.onResult({ download: 192.75, upload: 19.25, latency: 27 });
  const { testing, progress, result } = full.at(-1);
  assert.deepEqual({ testing, progress, result }, { testing: false, progress: null, result: { down: '192.8', up: '19.3' } });
  const polled = calls.filter(([, args]) => args?.command === 'get_speedtest_status').length;
  await timers.filter((tm) => tm.ms === 1_500).at(-1).fn();
  assert.equal(calls.filter(([, args]) => args?.command === 'get_speedtest_status').length, polled, 'no reading after the result');
});

test('progress figures of a status answer', () => {
  const cases = [
    [{ getSpeedtestStatus: { status: { running: true, down: { throughputsMbps: [10, 'x', 20] } } } }, { direction: 'down', mbps: 20 }],
    [{ get_speedtest_status: { running: true, up: { throughputs_mbps: [5] }, down: { throughputs_mbps: [90] } } }, { direction: 'up', mbps: 5 }],
    [{ getSpeedtestStatus: { status: { running: false, down: { throughputsMbps: [10] } } } }, null],
    ['{not json', null],
  ];
  for (const [answer, want] of cases) assert.deepEqual(speedTestProgress(typeof answer === 'string' ? answer : JSON.stringify(answer)), want);
});
