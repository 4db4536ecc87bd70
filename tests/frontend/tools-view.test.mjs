// The tools view: path statistics and verdicts, error texts and formats, and the view itself
// driven through its template with a scripted back end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import {
  comparePingPaths, formatBytes, formatDuration, friendlyToolError, iperfProgress, parseServerValue, serverValue,
  summarizePingSamples, timeAgo, unbracket,
} from '../../frontend/js/tools/tools-core.js';
import { createTools } from '../../frontend/js/tools/tools.js';
import { translate } from '../../frontend/js/i18n/translate.js';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';

const t = (key, options) => translate(TABLES, ['en'], key, options);
const template = readFileSync(new URL('../../frontend/templates/views/tools.html', import.meta.url), 'utf8');

test('router samples summarise with loss over every sample', () => {
  assert.deepEqual(summarizePingSamples([{ latencyMs: 10 }, { latencyMs: null }, { latencyMs: 20 }, { latencyMs: 30 }]),
    { minMs: 10, avgMs: 20, maxMs: 30, lossPct: 25, samples: 4 });
  assert.deepEqual(summarizePingSamples([]), { minMs: null, avgMs: null, maxMs: null, lossPct: 0, samples: 0 });
});

test('the two paths compare into a verdict, first rule wins', () => {
  const path = (avgMs, lossPct) => ({ avgMs, lossPct, minMs: avgMs, maxMs: avgMs, samples: 10 });
  const cases = [
    [path(55, 0), null, 'router-unavailable'],
    [path(55, 0), path(20, 0), 'healthy'],
    [path(65, 0), path(20, 0), 'inconclusive'],
    [path(80, 0), path(20, 0), 'local-network'],
    [path(30, 4), path(25, 0), 'local-network'],
    [path(30, 20), path(25, 5), 'upstream'],
    [path(null, 100), path(20, 0), 'local-network'],
  ];
  for (const [device, router, verdict] of cases) assert.equal(comparePingPaths(device, router), verdict, JSON.stringify({ device, router }));
});

test('error texts map to readable messages; formats follow their rules', () => {
  const cases = [
    ['', 'An unknown error occurred'],
    ['ping: unknown host nowhere', 'DNS lookup failed — the hostname could not be resolved'],
    ['Invalid address', 'Invalid address format — please check the target address'],
    ['connect: No route to host', 'No route to host — the destination is not reachable from this network'],
    ['something else', 'something else'],
  ];
  for (const [text, shown] of cases) assert.equal(friendlyToolError(text, t), shown);
  assert.deepEqual([0, 450, 1500].map((ms) => formatDuration(ms, t)), ['-', '450ms', '1.5s']);
  const tuk = (key, options) => translate(TABLES, ['uk', 'en'], key, options);
  assert.deepEqual([0, 450, 1500].map((ms) => formatDuration(ms, tuk)), ['-', '450мс', '1.5 с']);
  // The iPerf panel's amounts: binary units, two decimals.
  assert.deepEqual([0, 1023, 1536, 5 * 1024 ** 3].map(formatBytes), ['0 B', '1,023.00 B', '1.50 KB', '5.00 GB']);
  const now = 10 * 86_400_000;
  assert.deepEqual([now - 30_000, now - 5 * 60_000, now - 3 * 3_600_000, now - 30 * 3_600_000, now - 3 * 86_400_000].map((ts) => timeAgo(ts, now, t)),
    ['Just now', '5 min ago', '3h ago', 'Yesterday', '3 days ago']);
  assert.equal(unbracket(' [2001:db8::1] '), '2001:db8::1');
  assert.equal(unbracket('[]'), '[]');
  assert.deepEqual([0, 2000, 17_000, 500_000].map((ms) => iperfProgress(ms, 30)), [0, 0, 50, 95]);
});

test('an own IPv6 server survives its list value', () => {
  const value = serverValue({ server: '2001:db8::1', port: 5201, isDefault: false });
  assert.equal(value, 'custom:2001:db8::1:5201');
  assert.deepEqual(parseServerValue(value), { custom: true, host: '2001:db8::1', port: 5201 });
  assert.deepEqual(parseServerValue('iperf.example:x'), { custom: false, host: 'iperf.example', port: 5201 });
});

// A scripted back end: each command answers from the table (a function of the args, or a value).
// `ticks` collects the callbacks of the running intervals for a test to fire; `saving` holds the
// history writes until the test lets them end.
function setUp({ answers = {}, deviceId = 'PLX-1', history = [], servers = null, ticks = null, saving = null, t: say = t, bus } = {}) {
  const dom = new JSDOM(`<main>${template}</main>`);
  const doc = dom.window.document;
  const calls = [];
  const pending = [];
  const invoke = (name, args) => {
    calls.push({ name, args });
    const answer = answers[name];
    if (answer === 'hold') return new Promise((resolve, reject) => pending.push({ name, resolve, reject }));
    if (answer instanceof Error) return Promise.reject(answer);
    return Promise.resolve(typeof answer === 'function' ? answer(args) : answer);
  };
  const store = { history: [...history], servers: servers ?? [{ id: 'p1', name: 'Public', server: 'iperf.example', port: 5201, isDefault: true }] };
  const gaugeValues = { download: [], upload: [] };
  const tools = createTools({
    invoke, t: say, bus, document: doc,
    live: { deviceId: () => deviceId, download: () => 50, upload: () => 20 },
    config: {
      getIperfServers: () => store.servers, getShowPublicIperfServers: () => true, getIperfHistory: () => store.history,
      addIperfHistory: async (entry) => {
        if (saving) await new Promise((resolve) => saving.push(resolve));
        store.history.unshift({ id: 'h', timestamp: Date.now(), ...entry });
      },
      clearIperfHistory: async () => { store.history = []; },
    },
    createGauge: (box, { metric }) => ({ reset() {}, update: (value) => gaugeValues[metric].push(value), hideMax() {}, applyTheme() {} }),
    setInterval: (fn) => { ticks?.set(ticks.size + 1, fn); return ticks?.size ?? 1; },
    clearInterval: (id) => ticks?.delete(id),
    setTimeout: () => 1,
    console: { warn() {}, error() {}, log() {} },
  });
  tools.initTools(doc.querySelector('main'));
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { doc, tools, calls, pending, flush, store, gaugeValues };
}

test('a ping compares both paths, stores the comparison and ignores a second click meanwhile', async () => {
  const env = setUp({ answers: {
    native_ping_multi: JSON.stringify({ output: 'rtt min/avg/max', min: 10, avg: 60, max: 90, packetLoss: 0, sent: 10 }),
    router_ping_multi: 'hold',
    insert_diagnostic_result_cmd: 1,
  } });
  env.doc.getElementById('ping-target').value = '[2001:db8::1]';
  env.doc.getElementById('btn-run-ping').click();
  env.doc.getElementById('btn-run-trace').click(); // another tab while busy: ignored
  env.doc.getElementById('btn-run-ping').click();
  await env.flush();
  assert.deepEqual(env.calls.map((c) => c.name), ['native_ping_multi', 'router_ping_multi']);
  assert.equal(env.calls[0].args.address, '2001:db8::1');
  const card = () => env.doc.querySelector('#ping-results .tool-card');
  assert.equal(card().dataset.status, 'partial');
  env.pending[0].resolve(JSON.stringify({ reachable: true, samples: [{ seq: 1, latencyMs: 10 }, { seq: 2, latencyMs: null }] }));
  await env.flush();
  await env.flush();
  assert.equal(card().dataset.status, 'complete');
  assert.equal(card().querySelector('.tool-verdict').dataset.verdict, 'upstream', 'the router path lost half its samples');
  assert.match(card().textContent, /seq 2  timeout/);
  const stored = env.calls.find((c) => c.name === 'insert_diagnostic_result_cmd').args;
  assert.equal(stored.tool, 'ping');
  assert.deepEqual(JSON.parse(stored.paramsJson), { packets: 10 });
  assert.equal(JSON.parse(stored.resultJson).verdict, 'upstream');
  assert.equal(env.tools.isBusy(), false);
});

test('a router that cannot be reached leaves the device column only', async () => {
  const env = setUp({ answers: {
    native_ping_multi: new Error('Invalid address'), router_ping_multi: JSON.stringify({ reachable: false, samples: [] }), insert_diagnostic_result_cmd: 1,
  } });
  await env.tools.runPingTest();
  const card = env.doc.querySelector('#ping-results .tool-card');
  assert.equal(card.querySelector('.tool-verdict').dataset.verdict, 'router-unavailable');
  assert.equal(card.querySelectorAll('.tool-stats tr')[0].children.length, 2);
  assert.match(card.textContent, /100\.0%/);
});

test('checks show their results; only a successful DNS lookup is stored, and nothing without a device', async () => {
  const env = setUp({ answers: {
    traceroute_host: ' 1  127.0.0.1  0.05 ms <b>',
    dns_lookup: (args) => JSON.stringify(args.hostname === 'palox.test'
      ? { hostname: 'palox.test', recordType: 'A', server: '127.0.0.1', records: ['Address: 127.0.0.1'], queryTimeMs: 3.25, success: true, error: null, rawOutput: 'x' }
      : { hostname: args.hostname, recordType: 'A', server: null, records: [], queryTimeMs: 1, success: false, error: "server can't find nope: NXDOMAIN", rawOutput: '' }),
    check_port: (args) => JSON.stringify({ host: args.host, port: args.port, open: args.port === 80, connectTimeMs: args.port === 80 ? 0.4 : null, error: args.port === 80 ? null : 'Connection refused' }),
    insert_diagnostic_result_cmd: 1,
  } });
  env.doc.getElementById('trace-target').value = '127.0.0.1';
  await env.tools.runTracerouteTest();
  const trace = env.doc.querySelector('#trace-results .tool-card pre');
  assert.equal(trace.textContent, ' 1  127.0.0.1  0.05 ms <b>', 'shown as text');
  for (const host of ['palox.test', 'nope']) {
    env.doc.getElementById('dns-hostname').value = host;
    await env.tools.runDnsLookup();
  }
  const dnsCards = env.doc.querySelectorAll('#dns-results .tool-card');
  assert.deepEqual([...dnsCards].map((c) => c.dataset.status), ['error', 'complete']);
  assert.match(dnsCards[1].textContent, /Address: 127\.0\.0\.1/);
  assert.deepEqual(env.calls.filter((c) => c.name === 'insert_diagnostic_result_cmd').map((c) => c.args.tool), ['trace', 'dns']);
  env.doc.getElementById('port-host').value = '127.0.0.1';
  for (const port of ['80', '81']) {
    env.doc.getElementById('port-number').value = port;
    await env.tools.runPortCheck();
  }
  const lines = [...env.doc.querySelectorAll('#port-results .tool-port-line')].map((l) => l.textContent);
  assert.deepEqual(lines, ['Port 81 is Closed', 'Port 80 is Open']);
  assert.equal(env.calls.find((c) => c.name === 'check_port').args.timeoutMs, 5000);

  const quiet = setUp({ deviceId: null, answers: { traceroute_host: 'hop' } });
  await quiet.tools.runTracerouteTest();
  assert.equal(quiet.doc.querySelector('#trace-results .tool-card').dataset.status, 'complete');
  assert.ok(!quiet.calls.some((c) => c.name === 'insert_diagnostic_result_cmd'));
});

test('bad form values warn and invoke nothing', async () => {
  const env = setUp();
  const cases = [['port-number', '70000', () => env.tools.runPortCheck(), 'Please enter a valid port number (1–65535)'],
    ['ping-target', '  ', () => env.tools.runPingTest(), 'Please enter a target address'],
    ['dns-hostname', '', () => env.tools.runDnsLookup(), 'Please enter a hostname']];
  for (const [id, value, run, text] of cases) {
    env.doc.getElementById(id).value = value;
    await run();
    const line = env.doc.getElementById(id).closest('.tool-panel').querySelector('[data-ref="inline-action-status"]');
    assert.equal(line.textContent, text);
  }
  assert.deepEqual(env.calls, []);
});

test('an iperf test checks the server, follows the live throughput and lands in the history', async () => {
  const env = setUp({ answers: {
    check_port: JSON.stringify({ open: true }),
    run_iperf: JSON.stringify({ success: true, receiverMbps: 91.5, senderMbps: 95.25, sentBytes: 1024 * 1024, receivedBytes: 2048 }),
  } });
  env.doc.getElementById('iperf-port').value = '7000';
  await env.tools.runIperfTest();
  const run = env.calls.find((c) => c.name === 'run_iperf').args;
  assert.deepEqual(run, { server: 'iperf.example', port: 7000, duration: 30, direction: 'upload' });
  assert.equal(env.store.history[0].upload, 95.25);
  assert.equal(env.store.history[0].download, null);
  assert.deepEqual(env.gaugeValues.upload, [95.25]);
  assert.equal(env.doc.getElementById('iperf-stat-transferred').textContent, '1.00 MB');
  assert.match(env.doc.getElementById('iperf-history').textContent, /iperf\.example:7000.*↑ 95\.25/);
});

test('a missing iperf3 shows the install text and a failed entry; an unreachable server stores nothing', async () => {
  const env = setUp({ answers: { check_port: JSON.stringify({ open: true }), run_iperf: JSON.stringify({ success: false, error: 'iperf3 is not installed.' }) } });
  await env.tools.runIperfTest();
  assert.equal(env.doc.getElementById('iperf-error-title').textContent, 'iPerf3 not installed');
  assert.equal(env.store.history[0].success, false);
  const closed = setUp({ answers: { check_port: JSON.stringify({ open: false, error: 'Connection refused' }) } });
  await closed.tools.runIperfTest();
  assert.equal(closed.doc.getElementById('iperf-error-title').textContent, 'Connection failed');
  assert.ok(!closed.calls.some((c) => c.name === 'run_iperf'));
  assert.deepEqual(closed.store.history, []);
});

test('long durations need an own server', async () => {
  const env = setUp();
  const fiveMinutes = env.doc.querySelector('#iperf-durations [data-duration="300"]');
  assert.ok(fiveMinutes.classList.contains('locked'));
  fiveMinutes.click();
  assert.ok(!fiveMinutes.classList.contains('selected'));
  const own = setUp({ servers: [{ id: 'm', name: 'Mine', server: '2001:db8::1', port: 5201, isDefault: false }], answers: { check_port: JSON.stringify({ open: true }), run_iperf: JSON.stringify({ success: true }) } });
  own.doc.querySelector('#iperf-durations [data-duration="300"]').click();
  await own.tools.runIperfTest();
  assert.deepEqual(own.calls.find((c) => c.name === 'run_iperf').args, { server: '2001:db8::1', port: 5201, duration: 300, direction: 'upload' });
});

test('once the test answers, the gauges and the progress keep its result while the history is saved', async () => {
  const ticks = new Map();
  const saving = [];
  const env = setUp({ ticks, saving, answers: {
    check_port: JSON.stringify({ open: true }),
    run_iperf: 'hold',
  } });
  env.doc.querySelector('#iperf-directions [data-direction="bidirectional"]').click();
  const running = env.tools.runIperfTest();
  await env.flush();
  const tick = () => { for (const fn of ticks.values()) fn(); };
  tick();
  assert.deepEqual([env.gaugeValues.download.at(-1), env.gaugeValues.upload.at(-1)], [50, 20], 'the live dish values while it runs');
  env.pending.find((p) => p.name === 'run_iperf').resolve(JSON.stringify({ success: true, receiverMbps: 940.5, senderMbps: 41.25, sentBytes: 10, receivedBytes: 20 }));
  await env.flush();
  assert.equal(saving.length, 1, 'the history entry is being saved');
  assert.equal(ticks.size, 0, 'no live readings once the test has answered');
  tick();
  assert.deepEqual([env.gaugeValues.download.at(-1), env.gaugeValues.upload.at(-1)], [940.5, 41.25]);
  assert.equal(env.doc.getElementById('iperf-progress-label').textContent, 'Complete');
  saving[0]();
  await running;
  assert.equal(env.doc.getElementById('iperf-progress-label').textContent, 'Complete');
  assert.deepEqual([env.gaugeValues.download.at(-1), env.gaugeValues.upload.at(-1)], [940.5, 41.25]);
  assert.deepEqual([env.store.history[0].download, env.store.history[0].upload], [940.5, 41.25]);
});

test('a change of language words the server list again and keeps the choice', async () => {
  const { EventBus } = await import('../../frontend/js/core/event-bus.js');
  const { LANGUAGE_CHANGED } = await import('../../frontend/js/core/language-change.js');
  let chain = ['en'];
  const bus = new EventBus();
  const env = setUp({ t: (key, options) => translate(TABLES, chain, key, options), bus,
    history: [{ id: 'h1', server: 'iperf.example', port: 5201, download: 91.5, upload: 95.25, duration: 30, timestamp: Date.now() - 120_000 }],
    servers: [{ id: 'm', name: 'Mine', server: 'own.example', port: 5201, isDefault: false }, { id: 'p1', name: 'Public', server: 'iperf.example', port: 5201, isDefault: true }] });
  const select = env.doc.getElementById('iperf-server');
  select.value = [...select.options].find((o) => o.textContent === 'Public').value;
  const chosen = select.value;
  assert.equal(select.options[0].textContent, 'Select server...');
  chain = ['ja', 'en'];
  bus.emit(LANGUAGE_CHANGED, { language: 'ja' });
  assert.equal(select.options[0].textContent, translate(TABLES, chain, 'tools.iperf.selectServer'));
  assert.notEqual(select.options[0].textContent, 'Select server...');
  assert.deepEqual([...select.querySelectorAll('optgroup')].map((g) => g.label),
    [translate(TABLES, chain, 'modals.iperfServers.myServers'), translate(TABLES, chain, 'modals.iperfServers.publicServers')]);
  assert.equal(select.value, chosen);
  // The history's ages and a chosen entry's figures, the entry still marked.
  env.doc.querySelector('.iperf-history-row').click();
  const { bindPage } = await import('../../frontend/js/i18n/bind.js');
  const { setNumberLocale } = await import('../../frontend/js/core/number-text.js');
  const say = (key, options) => translate(TABLES, chain, key, options);
  try {
    chain = ['de', 'en'];
    setNumberLocale('de-DE');
    bindPage(env.doc.body, say, say);
    bus.emit(LANGUAGE_CHANGED, { language: 'de' });
    const row = env.doc.querySelector('.iperf-history-row');
    assert.ok(row.classList.contains('highlighted'));
    assert.match(row.textContent, /91,50/);
    assert.equal(env.doc.getElementById('iperf-stat-duration').textContent, say('tools.iperf.durationSeconds', { n: 30 }));
  } finally {
    setNumberLocale('en-GB');
  }
});

test('a finished test\'s transferred amounts follow a change of language, as a test finished in that language', async () => {
  const { EventBus } = await import('../../frontend/js/core/event-bus.js');
  const { LANGUAGE_CHANGED } = await import('../../frontend/js/core/language-change.js');
  const { setNumberLocale } = await import('../../frontend/js/core/number-text.js');
  let chain = ['en'];
  const say = (key, options) => translate(TABLES, chain, key, options);
  // A two-way test that moved 19.39 GiB up and 1.5 KiB down, finished in the language of `say`.
  async function finished(bus) {
    const env = setUp({ t: say, bus, answers: {
      check_port: JSON.stringify({ open: true }),
      run_iperf: JSON.stringify({ success: true, receiverMbps: 91.5, senderMbps: 95.25, sentBytes: 20_819_345_326, receivedBytes: 1536 }),
    } });
    env.doc.querySelector('#iperf-directions [data-direction="bidirectional"]').click();
    await env.tools.runIperfTest();
    return { env, transferred: () => env.doc.getElementById('iperf-stat-transferred').textContent };
  }
  try {
    const bus = new EventBus();
    const { env, transferred } = await finished(bus);
    assert.equal(transferred(), '19.39 GB / 1.50 KB');
    chain = ['de', 'en'];
    setNumberLocale('de-DE');
    // The change's binding pass, then its event.
    const { bindPage } = await import('../../frontend/js/i18n/bind.js');
    bindPage(env.doc.body, say, say);
    bus.emit(LANGUAGE_CHANGED, { language: 'de' });
    const fresh = await finished(new EventBus());
    assert.equal(transferred(), fresh.transferred());
    assert.equal(transferred(), '19,39 GB / 1,50 KB');
    // The bar words the step it shows, not the template's first one.
    const label = (doc) => doc.getElementById('iperf-progress-label').textContent;
    assert.equal(label(env.doc), label(fresh.env.doc));
    assert.equal(label(env.doc), say('tools.iperf.complete'));
  } finally {
    setNumberLocale('en-GB');
  }
});
