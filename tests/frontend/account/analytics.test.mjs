// Usage analytics against a local fake of the account service: the document's shape, the
// period bookkeeping, the breaker, and errors that must never push a flush over the limit.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import { EventEmitter } from 'node:events';
import { EventBus } from '../../../frontend/js/core/event-bus.js';
import {
  createAnalytics, COUNTERS, FIRST_FLUSH_MS, FLUSH_EVERY_MS, RETRY_MS, fallbackHash, fitDocument, osDisplayName,
} from '../../../frontend/js/account/analytics.js';
import { startFakeAccountService, uploadInvoke, manualTimers } from './fake-account-service.mjs';

const service = await startFakeAccountService();
after(() => service.close());

const DOCUMENT_KEYS = ['session_id', 'app_version', 'edition', 'os', 'arch', 'errors', 'counters', 'views_opened',
  'view_durations', 'engagement', 'connection', 'snapshots', 'period_start', 'period_end'];

class FakeWindow extends EventEmitter {
  addEventListener(name, fn) { this.on(name, fn); }
  removeEventListener(name, fn) { this.off(name, fn); }
  fire(name, event = {}) { this.emit(name, event); }
}

function setup({ secrets = [] } = {}) {
  const clock = { t: Date.UTC(2026, 0, 10, 12, 0, 0) };
  const timers = manualTimers();
  const target = new FakeWindow();
  const bus = new EventBus();
  const warnings = [];
  const analytics = createAnalytics({
    invoke: uploadInvoke(service),
    target,
    timers,
    now: () => clock.t,
    randomUUID: () => 'uuid-1',
    subtle: webcrypto.subtle,
    appInfo: async () => ({ version: '1.4.0', osType: 'linux', arch: 'x86_64' }),
    secrets: async () => secrets,
    console: { log() {}, warn: (...a) => warnings.push(a.map(String).join(' ')), error() {} },
    navigatorLanguage: () => 'en-GB',
  });
  const config = { appearance: { theme: 'light' }, uiScale: 110, customPingTargets: [{}, {}], devices: { a: {} } };
  const start = () => analytics.start({ getConfig: () => config, saveConfig: async () => true, eventBus: bus, edition: 'pro' });
  return { clock, timers, target, bus, analytics, warnings, start };
}

const sent = () => service.requests.map((r) => JSON.parse(r.body));
const settle = () => new Promise((r) => setTimeout(r, 0));

test('nothing is sent before start; the first flush carries the document in its order', async () => {
  service.requests.length = 0;
  service.answer(200);
  const s = setup();
  s.analytics.count('speed_test_run');
  assert.equal(await s.analytics.flush(), false);
  assert.equal(service.requests.length, 0);

  s.start();
  await settle();
  assert.deepEqual(s.timers.delays(), [FIRST_FLUSH_MS, FLUSH_EVERY_MS]);
  s.analytics.count('speed_test_run');
  s.analytics.count('not_a_counter');
  s.bus.emit('session-bar:record', {});
  s.bus.emit('view:change', { view: 'network' });
  s.clock.t += 4_000;
  s.bus.emit('view:change', { view: 'live' });
  s.analytics.recordPoll(true, false);
  s.analytics.recordPoll(false, true);
  s.analytics.recordPoll(true, true);
  s.clock.t += 1_000;
  await s.timers.fire(FIRST_FLUSH_MS);

  assert.equal(service.requests.length, 1);
  const req = service.requests[0];
  assert.equal(req.path, '/analytics/ingest');
  const doc = JSON.parse(req.body);
  assert.deepEqual(Object.keys(doc), DOCUMENT_KEYS);
  assert.equal(doc.session_id, 'uuid-1');
  assert.equal(doc.app_version, '1.4.0');
  assert.equal(doc.edition, 'pro');
  assert.equal(doc.os, 'Linux');
  assert.equal(doc.arch, 'x86_64');
  assert.deepEqual(Object.keys(doc.counters), COUNTERS);
  assert.equal(doc.counters.speed_test_run, 1);
  assert.equal(doc.counters.session_started, 1);
  assert.deepEqual(doc.views_opened, { network: 1, live: 1 });
  assert.deepEqual(doc.view_durations, { network: 4, live: 1 });
  assert.deepEqual(doc.engagement, { active_duration_seconds: 5, window_focus_events: 0 });
  assert.deepEqual(doc.connection, { dish_online_percent: 67, dish_reconnects: 1, router_connected: true });
  assert.equal(doc.snapshots.theme, 'light');
  assert.equal(doc.snapshots.ui_scale, 110);
  assert.equal(doc.snapshots.locale, 'en-GB');
  assert.equal(doc.snapshots.custom_ping_target_count, 2);
  assert.equal(doc.snapshots.known_terminal_count, 1);
  assert.equal(doc.period_start, '2026-01-10T12:00:00.000Z');
  assert.equal(doc.period_end, '2026-01-10T12:00:05.000Z');
  await s.analytics.stop();
});

test('after a success the next period starts then, from zero, with its own focused time', async () => {
  service.requests.length = 0;
  service.answer(200);
  const s = setup();
  s.start();
  s.clock.t += FLUSH_EVERY_MS;
  s.analytics.count('iperf_run');
  await s.timers.fire(FLUSH_EVERY_MS);
  const successAt = new Date(s.clock.t).toISOString();
  s.clock.t += FLUSH_EVERY_MS;
  await s.timers.fire(FLUSH_EVERY_MS);
  const [first, second] = sent();
  assert.equal(first.engagement.active_duration_seconds, 1800);
  assert.equal(second.engagement.active_duration_seconds, 1800);
  assert.equal(first.counters.iperf_run, 1);
  assert.equal(second.counters.iperf_run, 0);
  assert.equal(second.period_start, successAt);
  assert.equal(second.connection.dish_online_percent, null);
  await s.analytics.stop();
});

test('a failing service trips the breaker after three flushes; a success before that resets the count', async () => {
  service.requests.length = 0;
  const s = setup();
  s.start();
  service.answer(500);
  await s.timers.fire(FIRST_FLUSH_MS);
  assert.deepEqual(s.timers.delays(), [RETRY_MS[0], FLUSH_EVERY_MS]);
  await s.timers.fire(RETRY_MS[0]);
  assert.deepEqual(s.timers.delays(), [RETRY_MS[1], FLUSH_EVERY_MS]);
  service.answer(200);
  await s.timers.fire(RETRY_MS[1]);
  assert.equal(service.requests.length, 3);
  // The period simply grew over the failures: one document holds everything.
  service.answer(500);
  for (let i = 0; i < 2; i += 1) await s.analytics.flush();
  assert.equal(s.analytics.isBreakerOpen(), false, 'two failures after a success do not open it');
  await s.analytics.flush();
  assert.equal(s.analytics.isBreakerOpen(), true);
  assert.ok(s.warnings.includes('[Analytics] Circuit breaker open — stopping retries for this session'));
  const before = service.requests.length;
  service.answer(200);
  await s.timers.fire(FLUSH_EVERY_MS);
  await s.analytics.flush();
  assert.equal(service.requests.length, before, 'an open breaker sends nothing');
  await s.analytics.stop();
  s.start();
  assert.equal(s.analytics.isBreakerOpen(), false);
  assert.equal(await s.analytics.flush(), true);
  assert.equal(service.requests.length, before + 1);
  await s.analytics.stop();
});

function bigError(i) {
  const err = new Error(`Request to 8.8.${i}.8 failed for /home/alice/secret-project with key=abc${i}`);
  err.name = 'TypeError';
  const line = `    at handler${i} (http://127.0.0.1:4567/js/app.js?token=deadbeefcafe:12:5) /home/alice/.config/palox aa:bb:cc:dd:ee:0${i % 10}\n`;
  err.stack = `TypeError: boom ${i}\n${line.repeat(Math.ceil(8192 / line.length))}`.slice(0, 8192);
  return err;
}

test('twenty errors with 8 KB stacks still flush within the limit, cleaned', async () => {
  service.requests.length = 0;
  service.answer(200);
  const s = setup({ secrets: ['openweather-KEY-0123'] });
  s.start();
  await settle();
  for (let i = 0; i < 20; i += 1) await s.analytics.captureError(bigError(i));
  await s.analytics.captureError(new Error('weather said openweather-KEY-0123 was refused'));
  await s.timers.fire(FIRST_FLUSH_MS);
  assert.equal(service.requests.length, 1);
  const req = service.requests[0];
  assert.ok(req.bytes <= 65_536, `${req.bytes} bytes`);
  const doc = JSON.parse(req.body);
  assert.equal(doc.errors.length, 20, 'the 21st distinct error is dropped');
  for (const text of ['alice', '8.8.', '127.0.0.1', 'deadbeef', 'aa:bb:cc', 'abc1', 'openweather-KEY']) {
    assert.equal(req.body.includes(text), false, `${text} was sent`);
  }
  assert.match(doc.errors[0].stack_hash, /^[0-9a-f]{64}$/);
  assert.equal(doc.errors[0].error_type, 'TypeError');
  assert.equal(s.warnings.length, 0);
  await s.analytics.stop();
});

test('errors: repeats are counted while fewer than twenty are held, then everything is ignored', async () => {
  const s = setup();
  s.start();
  const first = new Error('same');
  first.stack = 'Error: same\n    at x (app.js:1:1)';
  await s.analytics.captureError(first);
  await s.analytics.captureError(first);
  await s.analytics.captureError('a thrown text');
  let doc = s.analytics.peekDocument();
  assert.equal(doc.errors[0].occurrence_count, 2);
  assert.deepEqual([doc.errors[1].error_type, doc.errors[1].stack_hash, doc.errors[1].message], ['Error', 'no_stack', 'a thrown text']);
  for (let i = 0; i < 18; i += 1) await s.analytics.captureError(bigError(i));
  await s.analytics.captureError(first);
  s.target.fire('error', { error: bigError(30) });
  await settle();
  doc = s.analytics.peekDocument();
  assert.equal(doc.errors.length, 20);
  assert.equal(doc.errors[0].occurrence_count, 2);
  await s.analytics.stop();
});

test('stop flushes once and removes every listener; counting while stopped is ignored', async () => {
  service.requests.length = 0;
  service.answer(200);
  const s = setup();
  s.start();
  s.analytics.count('dns_run');
  const stopped = s.analytics.stop();
  assert.equal(s.target.eventNames().length, 0);
  assert.deepEqual(s.timers.delays(), []);
  await stopped;
  assert.equal(sent()[0].counters.dns_run, 1);
  s.bus.emit('session-bar:record', {});
  s.analytics.count('dns_run');
  assert.equal(s.analytics.peekDocument(), null);
});

test('helpers: the fallback hash, OS names, and a document cut to fit', () => {
  assert.equal(fallbackHash('a'), 'fallback_61');
  assert.equal(fallbackHash('abc'), `fallback_${(96354).toString(16)}`);
  const cases = [['windows', 'Windows'], ['MacOS', 'macOS'], ['linux', 'Linux'], ['freebsd', 'freebsd'], [null, 'unknown'], ['', 'unknown']];
  for (const [type, want] of cases) assert.equal(osDisplayName(type), want);
  const errors = Array.from({ length: 20 }, (_, i) => ({ error_type: 'Error', message: 'm'.repeat(1024), stack_hash: String(i),
    stack_trace: 'é'.repeat(8192), occurrence_count: 1, timestamp: 't' }));
  const text = fitDocument({ session_id: 's', errors, counters: {} });
  assert.ok(new TextEncoder().encode(text).length <= 65_536);
  assert.equal(JSON.parse(text).errors.length, 20);
});
