// The ping module and dashboard: target sources, the collector hand-over (an empty list too),
// results, regions, the catch-up, and the table's pure rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createPingModule, routerTargets } from '../../frontend/js/ping/ping-module.js';
import { createPingDashboard } from '../../frontend/js/ping/ping-dashboard.js';
import { classifyPingRegion } from '../../frontend/js/ping/ping-region.js';
import { gapBreak, latencyClass, pinnedColour, sortRows, summaryOf, trendOf } from '../../frontend/js/ping/ping-dashboard.js';
import { translate } from '../../frontend/js/i18n/translate.js';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';
import { EventBus } from '../../frontend/js/core/event-bus.js';

const t = (key, options) => translate(TABLES, ['en'], key, options);
const HOUR = 3_600_000;
const NOW = 1_700_000_000_000;

function setUp({ cache = null, router = null, customs = [], pinned = [], online = true } = {}) {
  const calls = [];
  const logs = [];
  const bus = new EventBus();
  const state = { customs: [...customs], pinned: [...pinned], listener: null };
  const answers = {
    load_ping_targets: () => (cache === null ? null : JSON.stringify(cache)),
    router_request: () => (router instanceof Error ? Promise.reject(router) : JSON.stringify(router)),
    save_ping_targets: () => null,
    set_collector_ping_targets: () => null,
    native_ping: (args) => JSON.stringify({ address: args.address, success: args.address !== 'down.example', latencyMs: args.address === 'down.example' ? null : 12 }),
    collector_flush_now: () => null,
    query_ping_samples_cmd: () => '[]',
  };
  const ping = createPingModule({
    invoke: async (name, args) => { calls.push({ name, args }); return answers[name](args); },
    // As the shell does: the handler gets {event, payload}.
    listen: async (name, handler) => { state.listener = (payload) => handler({ event: name, payload }); return () => {}; },
    bus, t, now: () => NOW, setTimeout: (fn) => fn(),
    addLog: (level, text) => logs.push(`${level}: ${text}`),
    config: {
      getCustomPingTargets: () => state.customs, getPinnedPingTargets: () => state.pinned,
      unpinPingTarget: async (key) => { state.pinned = state.pinned.filter((k) => k !== key); },
    },
    live: { isDishOnline: () => online, terminalId: () => 'ut-1' },
    console: { log() {}, warn() {}, error() {} },
  });
  const sent = () => calls.filter((c) => c.name === 'set_collector_ping_targets').map((c) => JSON.parse(c.args.targetsJson));
  return { ping, calls, logs, bus, state, sent, answers };
}

const ROUTER = { getPing: { results: { dish: { latencyMs: 1 }, aws: { value: 0, target: { address: 'ec2.eu-central-1.amazonaws.com', service: 'AWS', location: 'Frankfurt' } } } } };

test('router results as an object become targets in property order', () => {
  assert.deepEqual(routerTargets({ getPing: { results: { dish: { target: { address: '192.0.2.1', service: 'Your Starlink' } } } } }, t),
    [{ key: 'dish', address: '192.0.2.1', service: 'Your Starlink', location: '' }]);
  // A target without a service keeps it empty: the table words it in the language of the moment.
  assert.deepEqual(routerTargets({ get_ping: { results: [{ key: 'x', value: {} }] } }, t), [{ key: 'x', address: 'x', service: '', location: '' }]);
});

test('the targets come from a fresh cache, else the router, else a stale cache, else the fallbacks', async () => {
  const cached = [{ key: 'c', address: '192.0.2.9', service: 'Cached', location: '' }];
  const cases = [
    [{ cache: { timestamp: NOW - 23 * HOUR, targets: cached }, router: ROUTER }, ['c'], /loaded 1 targets from cache \(23h old\)/],
    [{ cache: { timestamp: NOW - 25 * HOUR, targets: cached }, router: ROUTER }, ['dish', 'aws'], /fetched 2 targets from router/],
    [{ cache: { timestamp: NOW - 25 * HOUR, targets: cached }, router: new Error('Connection failed') }, ['c'], /using stale cache/],
    [{ router: new Error('Connection failed'), customs: [{ id: '1', address: '8.8.8.8', label: 'dup' }, { id: '2', address: 'vpn.example', label: '' }] },
      ['google-dns', 'cloudflare-dns', 'vpn.example'], /using fallback targets/],
  ];
  for (const [options, keys, logLine] of cases) {
    const env = setUp(options);
    const targets = await env.ping.loadPingTargets();
    assert.deepEqual(targets.map((x) => x.key), keys);
    assert.match(env.logs.join('\n'), logLine);
    assert.deepEqual(env.sent().at(-1).map((x) => x.key), keys);
    const wroteCache = env.calls.some((c) => c.name === 'save_ping_targets');
    assert.equal(wroteCache, keys.includes('aws'), 'only a router list is cached');
  }
});

test('deleting the last custom target hands an empty list to the collector and drops its rows and pin', async () => {
  const env = setUp({ router: { getPing: { results: {} } }, customs: [{ id: '1', address: 'vpn.example', label: 'VPN' }], pinned: ['vpn.example'] });
  await env.ping.loadPingTargets();
  env.ping.startPingListener();
  assert.deepEqual(env.sent().at(-1), [{ key: 'vpn.example', address: 'vpn.example', service: 'VPN', location: 'Custom' }]);
  await env.state.listener(JSON.stringify([{ key: 'vpn.example', address: 'vpn.example', service: 'VPN', location: 'Custom', latencyMs: 20, success: true, timestamp: NOW }]));
  assert.equal(env.ping.getPingResults().size, 1);
  env.state.customs = [];
  env.bus.emit('ping:targets-changed');
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.deepEqual(env.sent().at(-1), [], 'the collector stops pinging');
  assert.equal(env.ping.getPingResults().size, 0);
  assert.equal(env.ping.histories().size, 0);
  assert.deepEqual(env.state.pinned, []);
});

test('collector results set latency, drop rate and history; a non-array payload is ignored', async () => {
  const env = setUp({ cache: { timestamp: NOW, targets: [{ key: 'a', address: 'a.example' }] } });
  env.ping.startPingListener();
  await env.state.listener('{"not":"a list"}');
  assert.equal(env.ping.getPingResults().size, 0);
  await env.state.listener([{ key: 'a', address: 'a.example', service: null, location: null, latencyMs: null, success: false, timestamp: NOW - 5 }]);
  const result = env.ping.getPingResults().get('a');
  assert.deepEqual(result, { key: 'a', service: '', location: '', address: 'a.example', latencyMs: null, dropRate: 1, timestamp: NOW - 5 });
  assert.deepEqual(env.ping.histories().get('a'), [{ latencyMs: null, timestamp: NOW - 5 }]);
});

test('a manual round pings every target once; offline it does nothing', async () => {
  const targets = [{ key: 'u', address: 'up.example', service: 'Up', location: 'Seattle, Washington' }, { key: 'd', address: 'down.example', service: 'Down', location: '' }];
  const offline = setUp({ cache: { timestamp: NOW, targets }, online: false });
  assert.equal(await offline.ping.runPingRound(), false);
  const env = setUp({ cache: { timestamp: NOW, targets } });
  await env.ping.loadPingTargets();
  assert.equal(await env.ping.runPingRound(), true);
  assert.equal(env.calls.filter((c) => c.name === 'native_ping').length, 2);
  assert.equal(env.ping.getPingResults().get('d').dropRate, 1);
  assert.deepEqual(env.ping.regional()['US-West'], [{ timestamp: NOW, avgLatency: 12, count: 1 }]);
  assert.match(env.logs.at(-1), /Ping: 1\/2 reachable, best 12ms/);
});

test('the catch-up rebuilds history from stored samples; finding none changes nothing', async () => {
  const env = setUp({ cache: { timestamp: NOW, targets: [] } });
  await env.state.listener?.([]);
  env.ping.state.histories.set('keep', [{ latencyMs: 1, timestamp: 1 }]);
  await env.ping.catchUpPingHistory('ut-1');
  assert.ok(env.ping.histories().has('keep'));
  env.answers.query_ping_samples_cmd = () => JSON.stringify([
    { timestamp: NOW - 120_000, address: 'a.example', targetKey: 'a', service: 'S', location: 'London', latencyMs: 30, success: true },
    { timestamp: NOW - 60_000, address: 'a.example', targetKey: 'a', service: 'S', location: 'London', latencyMs: null, success: false },
  ]);
  await env.ping.catchUpPingHistory('ut-1');
  assert.ok(!env.ping.histories().has('keep'));
  assert.deepEqual(env.ping.histories().get('a').map((h) => h.latencyMs), [30, null]);
  assert.equal(env.ping.getPingResults().get('a').dropRate, 1);
  assert.deepEqual(env.ping.regional().EU, [{ timestamp: NOW - 120_000, avgLatency: 30, count: 1 }]);
});

test('regions: a cloud code wins, then the more specific place name', () => {
  const cases = [
    [{ address: 'ec2.eu-central-1.amazonaws.com', location: 'Virginia' }, 'EU'],
    [{ address: 'x', location: 'Seattle, Washington' }, 'US-West'],
    [{ address: 'x', location: 'Seattle, WA' }, 'US-West'],
    [{ address: 'x', location: 'Washington, DC' }, 'US-East'],
    [{ address: 'x', service: 'Tokyo edge' }, 'Asia-Pacific'],
    [{ address: 'x.sa-east-1.example', location: 'London' }, 'Other'],
    [{ address: 'x', location: 'Nairobi' }, 'Other'],
  ];
  for (const [target, region] of cases) assert.equal(classifyPingRegion(target), region, JSON.stringify(target));
});

test('table rules: unanswered rows sort last both ways, trends, best skips the terminal, gaps break lines', () => {
  const rows = [{ latencyMs: null, service: 'n' }, { latencyMs: 30, service: 'b' }, { latencyMs: 10, service: 'a' }];
  assert.deepEqual(sortRows(rows, 'latencyMs', true).map((r) => r.service), ['a', 'b', 'n']);
  assert.deepEqual(sortRows(rows, 'latencyMs', false).map((r) => r.service), ['b', 'a', 'n']);
  const h = (...values) => values.map((latencyMs, i) => ({ latencyMs, timestamp: i }));
  assert.deepEqual([h(40, 46), h(40, 45), h(50, null, 40), h(40)].map(trendOf), ['rising', 'stable', 'falling', 'stable']);
  const results = new Map([['d', { service: 'Your Starlink', latencyMs: 2 }], ['r', { service: 'STARLINK ROUTER', latencyMs: 4 }]]);
  const sum = summaryOf(results);
  assert.equal(sum.best, null);
  assert.equal(sum.avg, 3);
  assert.deepEqual(gapBreak([{ x: 0, y: 1 }, { x: 95_000, y: 2 }], 90_000), [{ x: 0, y: 1 }, { x: 1, y: null }, { x: 95_000, y: 2 }]);
  assert.equal(gapBreak([{ x: 0, y: 1 }, { x: 120_000, y: 2 }], 150_000).length, 2);
  assert.deepEqual([3, 6].map(pinnedColour), ['#ec4899', '#06b6d4']);
  // Each class's accessible label, English and German, from the table.
  const de = (key) => translate(TABLES, ['de', 'en'], key);
  const labels = [null, 49.9, 50, 199.9, 200].map((ms) => latencyClass(ms).name).map((name) => `ping.latencyClass.${name}`);
  assert.deepEqual(labels.map((key) => t(key)), ['Unreachable', 'Good', 'Fair', 'Slow', 'Poor']);
  assert.deepEqual(labels.map(de), ['Nicht erreichbar', 'Gut', 'Mäßig', 'Langsam', 'Schlecht']);
});

test('the Service column words a target without a service, and a custom target\'s place, in the language drawn', async () => {
  const { JSDOM } = await import('jsdom');
  const { document } = new JSDOM('<table><tbody id="ping-table-body"></tbody></table>').window;
  let chain = ['en'];
  const say = (key, options) => translate(TABLES, chain, key, options);
  const env = setUp({ router: { getPing: { results: [{ key: 'x', value: { target: { address: 'x.example' } } }] } },
    customs: [{ id: '1', address: 'vpn.example', label: 'VPN' }] });
  const ping = createPingModule({ invoke: async (name, args) => env.answers[name](args), listen: async () => () => {},
    bus: env.bus, t: say, now: () => NOW, setTimeout: (fn) => fn(), config: {
      getCustomPingTargets: () => env.state.customs, getPinnedPingTargets: () => [], unpinPingTarget: async () => {},
    }, live: { isDishOnline: () => true, terminalId: () => 'ut-1' }, console: { log() {}, warn() {}, error() {} } });
  await ping.loadPingTargets();
  await ping.runPingRound();
  const dashboard = createPingDashboard({ ping, config: { getCustomPingTargets: () => env.state.customs, getPinnedPingTargets: () => [] },
    t: say, document, locale: () => 'en-GB' });
  const cells = () => [...document.querySelectorAll('.ping-row')].map((row) => `${row.cells[1].textContent.replace(' ●', '')}|${row.cells[2].textContent}`).sort();
  dashboard.redraw({ table: true });
  assert.deepEqual(cells(), ['Unknown|—', 'VPN|Custom']);
  chain = ['ja', 'en'];
  ping.relabelFallbackTargets();
  dashboard.redraw({ table: true });
  assert.deepEqual(cells(), [`${say('common.unknown')}|—`, `VPN|${say('ping.custom')}`].sort());
  assert.notEqual(say('common.unknown'), 'Unknown');
});

test('the built-in targets keep the names a change of language gave them through later rounds, as a fresh start in that language', async () => {
  let chain = ['en'];
  const say = (key, options) => translate(TABLES, chain, key, options);
  // A module on the fallback targets (no cache, no router), in the language of `say` when it loads.
  async function started() {
    const env = setUp({ router: new Error('unreachable'), customs: [{ id: '1', address: 'vpn.example', label: 'VPN' }] });
    const ping = createPingModule({
      invoke: async (name, args) => { env.calls.push({ name, args }); return env.answers[name](args); },
      listen: async (name, handler) => { env.state.listener = (payload) => handler({ event: name, payload }); return () => {}; },
      bus: env.bus, t: say, now: () => NOW, setTimeout: (fn) => fn(),
      config: { getCustomPingTargets: () => env.state.customs, getPinnedPingTargets: () => [], unpinPingTarget: async () => {} },
      live: { isDishOnline: () => true, terminalId: () => null }, console: { log() {}, warn() {}, error() {} },
    });
    await ping.loadPingTargets();
    return { ping, sent: env.sent };
  }
  // A collector round: each target as the collector was last handed it.
  const round = (ping, handed) => ping.onCollectorPing(JSON.stringify(handed.map((x) => ({ ...x, latencyMs: 12, success: true, timestamp: NOW }))));
  const names = (ping) => [...ping.getPingResults().values()].map((r) => `${r.key}|${r.service}|${r.location}`).sort();

  const { ping, sent } = await started();
  const english = sent().at(-1);
  await round(ping, english);
  assert.ok(names(ping).includes('google-dns|Google DNS|Global'));
  chain = ['ko', 'en'];
  await ping.relabelFallbackTargets();
  const handed = sent().at(-1);
  assert.deepEqual(handed.map((x) => x.location), [say('ping.fallback.global'), say('ping.fallback.global'), say('ping.custom')]);
  // A round the collector began before it had the new names, then one after.
  await round(ping, english);
  await round(ping, handed);
  const switched = names(ping);

  const fresh = await started();
  await round(fresh.ping, fresh.sent().at(-1));
  await round(fresh.ping, fresh.sent().at(-1));
  assert.deepEqual(switched, names(fresh.ping));
  assert.ok(switched.every((line) => !/Global|Custom/.test(line)), switched.join('\n'));
});
