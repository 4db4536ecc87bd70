import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createVozedudoz } from '../../../frontend/js/live/vozedudoz.js';
import { dishStatus, liveUnderTest, settle } from './helpers.mjs';

const dish = (options) => JSON.stringify(dishStatus(options));
const named = (calls, name) => calls.filter(([n]) => n === name);

test('start sends start_collector once with an empty terminal id, then the id the dish names', async () => {
  const h = await liveUnderTest(createVozedudoz);
  await h.live.startLiveVozedudoz();
  assert.deepEqual(named(h.calls, 'start_collector'), [['start_collector', { pollMs: 1000, deviceId: '', routerAbsent: false }]]);
  h.fire('collector:dish', dish());
  h.clock.advance(1000);
  h.fire('collector:dish', dish());
  await settle();
  const starts = named(h.calls, 'start_collector').map(([, a]) => a.deviceId);
  assert.deepEqual(starts, ['', 'ut01000000-00000000-abcdef01']);
});

test('the first event is no reconnect; offline after online shows the banner once, and the return logs the downtime', async () => {
  const h = await liveUnderTest(createVozedudoz);
  h.fire('collector:dish', dish());
  assert.equal(h.reconnects.length, 0);
  assert.deepEqual(h.logLines, []);
  h.clock.advance(1000);
  h.fire('collector:dish', dish());
  h.clock.advance(4000);
  h.fire('collector:dish-offline', '');
  assert.deepEqual(h.logLines.at(-1), ['error', 'log.connectionToTerminalLost']);
  assert.deepEqual(h.announced.at(-1), ['a11y.connectionLost', 'assertive']);
  assert.equal(h.updates.at(-1), null);
  assert.equal(h.live.getVozedudoz().dishOnline, false);
  h.clock.advance(20_000);
  h.fire('collector:dish', dish());
  assert.deepEqual(h.logLines.at(-1), ['success', 'log.connectionRestoredWithDowntime{"seconds":24}']);
  assert.equal(h.reconnects.length, 1);
  assert.deepEqual(h.updates.at(-1), { online: true, latency: 32.6 });
});

test('an offline report within 3 s of a sample keeps the state online until the grace time is over', async () => {
  const h = await liveUnderTest(createVozedudoz);
  h.fire('collector:dish', dish());
  h.clock.advance(1000);
  h.fire('collector:dish-offline', '');
  assert.equal(h.logLines.length, 0);
  assert.deepEqual(h.updates.at(-1), { online: true, latency: 32.6 });
  h.clock.advance(2000);
  assert.deepEqual(h.logLines.at(-1), ['error', 'log.connectionToTerminalLost']);
  assert.equal(h.updates.at(-1), null);
});

test('a sample in the grace time cancels the pending offline check', async () => {
  const h = await liveUnderTest(createVozedudoz);
  h.fire('collector:dish', dish());
  h.clock.advance(1000);
  h.fire('collector:dish-offline', '');
  h.clock.advance(1000);
  h.fire('collector:dish', dish());
  h.clock.advance(5000);
  assert.equal(h.logLines.filter(([level]) => level === 'error').length, 0);
});

test('events closer than 500 ms are merged to the latest', async () => {
  const h = await liveUnderTest(createVozedudoz);
  h.fire('collector:dish', dish({ latency: 10 }));
  h.clock.advance(100);
  h.fire('collector:dish', dish({ latency: 20 }));
  h.clock.advance(100);
  h.fire('collector:dish', dish({ latency: 30 }));
  assert.equal(h.updates.length, 1);
  h.clock.advance(500);
  assert.deepEqual(h.updates.map((u) => u.latency), [10, 30]);
});

test('a gap between events raises a catch-up with its length', async () => {
  const h = await liveUnderTest(createVozedudoz);
  h.fire('collector:dish', dish());
  h.clock.advance(4000);
  h.fire('collector:dish', dish());
  h.clock.advance(75_000);
  h.fire('collector:dish', dish());
  const catchups = h.emitted.filter(([name]) => name === 'vozedudoz:catchup').map(([, p]) => p);
  assert.deepEqual(catchups, [{ gapMs: 75_000 }]);
  assert.deepEqual(h.logLines.at(-1), ['info', 'Backfilling charts after 75s gap']);
});

test('a new terminal id switches terminals once and updates the collector', async () => {
  const h = await liveUnderTest(createVozedudoz);
  h.fire('collector:dish', dish({ id: 'ut-A', hw: 'rev3_proto2' }));
  h.clock.advance(1000);
  h.fire('collector:dish', dish({ id: 'ut-B', hw: 'mini1_prod1' }));
  h.clock.advance(1000);
  h.fire('collector:dish', dish({ id: 'ut-B', hw: 'mini1_prod1' }));
  await settle();
  assert.deepEqual(h.switches, [['ut-B', 'mini1_prod1']]);
  assert.deepEqual(named(h.calls, 'start_collector').map(([, a]) => a.deviceId), ['', 'ut-A', 'ut-B']);
  assert.equal(h.live.getTerminalId(), 'ut-B');
  assert.equal(named(h.calls, 'fetch_public_ip').length, 2);
});

test('unparsable events change nothing; power takes numbers only; router events report presence', async () => {
  const h = await liveUnderTest(createVozedudoz);
  h.fire('collector:dish', '{not json');
  assert.equal(h.updates.length, 0);
  h.fire('collector:power', '"lots"');
  h.fire('collector:power', '38.5');
  assert.equal(h.live.getVozedudoz().power, 38.5);
  h.fire('collector:router', { wifiGetStatus: { ipv4WanAddress: '100.64.0.2/10' } });
  const update = h.emitted.find(([name]) => name === 'vozedudoz:update');
  assert.equal(update[1].routerOnline, true);
  h.fire('collector:router', '{}');
  assert.equal(h.live.getVozedudoz().routerOnline, false);
});

test('self-test is fetched on the first event and after an outage, and its edges are sent on the bus', async () => {
  let answer = { dishGetDiagnostics: { hardwareSelfTest: 'FAILED', hardwareSelfTestCodes: ['GPS'] } };
  const h = await liveUnderTest(createVozedudoz, { answers: { dish_request: ({ command }) => (command === 'get_diagnostics' ? JSON.stringify(answer) : '{}') } });
  h.fire('collector:dish', dish());
  await settle();
  answer = { dishGetDiagnostics: { hardwareSelfTest: 'PASSED' } };
  h.clock.advance(5000);
  h.fire('collector:dish-offline', '');
  h.clock.advance(5000);
  h.fire('collector:dish', dish());
  await settle();
  const edges = h.emitted.filter(([name]) => name === 'self-test:transition').map(([, p]) => p.edge);
  assert.deepEqual(edges, ['fault', 'recovery']);
});

test('public IP: flag and address, cooldown between unforced refreshes', async () => {
  const h = await liveUnderTest(createVozedudoz, { answers: { fetch_public_ip: JSON.stringify({ ip: '203.0.113.9', country: 'gb' }) } });
  await settle();
  assert.equal(h.live.getPublicIpText(), '\u{1F1EC}\u{1F1E7} 203.0.113.9');
  h.clock.advance(1000);
  await h.live.refreshPublicIp(false);
  h.clock.advance(1000);
  await h.live.refreshPublicIp(false);
  assert.equal(named(h.calls, 'fetch_public_ip').length, 1);
  h.clock.advance(30_000);
  await h.live.refreshPublicIp(false);
  assert.equal(named(h.calls, 'fetch_public_ip').length, 2);
});

test('a failing start_collector keeps the listeners', async () => {
  const h = await liveUnderTest(createVozedudoz, { answers: { start_collector: new Error('collector busy') } });
  assert.equal(h.live.isStarted(), true);
  h.fire('collector:dish', dish());
  assert.equal(h.updates.length, 1);
});

test('a page sets the collector\'s page events as it starts, hidden or shown, before the collector is started', async () => {
  const { calls } = await liveUnderTest(createVozedudoz, { visible: false });
  await settle();
  assert.deepEqual(calls.find(([name]) => name === 'set_collector_ui_events'), ['set_collector_ui_events', { enabled: false }]);
  // A page loaded again finds the events muted by the one before it, which was hidden as it went.
  const shown = await liveUnderTest(createVozedudoz, { visible: true });
  await settle();
  const names = shown.calls.map(([name]) => name);
  assert.deepEqual(named(shown.calls, 'set_collector_ui_events'), [['set_collector_ui_events', { enabled: true }]]);
  assert.ok(names.indexOf('set_collector_ui_events') < names.indexOf('start_collector'));
});

test('a dish that never answered: the offline report shows the lost banner, its first reading the restored one', async () => {
  const h = await liveUnderTest(createVozedudoz);
  h.fire('collector:dish-offline', '');
  assert.deepEqual(h.logLines, [['error', 'log.connectionToTerminalLost']]);
  assert.deepEqual(h.announced.at(-1), ['a11y.connectionLost', 'assertive']);
  assert.equal(h.updates.at(-1), null);
  h.clock.advance(5000);
  h.fire('collector:dish-offline', '');
  assert.equal(h.logLines.length, 1, 'the lost form is shown once');
  h.fire('collector:dish', dish());
  assert.deepEqual(h.logLines.at(-1), ['success', 'log.connectionRestored']);
  assert.deepEqual(h.announced.at(-1), ['a11y.connectionRestored', 'polite']);
  assert.equal(h.reconnects.length, 1);
});

test('the splash\'s answers stand in the record until the collector reads the dish; a failed splash shows offline', async () => {
  const h = await liveUnderTest(createVozedudoz);
  const history = JSON.stringify({ dishGetHistory: { current: 2, powerIn: [40, 41.5, 0] } });
  h.live.seedFromSplash({ connection: { dish: true, router: true }, status: dish({ latency: 27 }), history });
  const record = h.live.getVozedudoz();
  assert.equal(record.dishOnline, true);
  assert.equal(record.power, 41.5);
  assert.deepEqual(h.updates, [{ online: true, latency: 27 }]);
  assert.deepEqual(named(h.calls, 'start_collector').map(([, a]) => a.deviceId), [''], 'the collector learns the id from its own reading');
  h.clock.advance(1000);
  h.fire('collector:dish', dish({ latency: 31 }));
  assert.deepEqual(h.logLines, [], 'no restored line for the first reading');
  assert.equal(h.updates.at(-1).latency, 31);

  const failed = await liveUnderTest(createVozedudoz);
  failed.live.seedFromSplash({ connection: { dish: false, router: false, failedAt: 'dish' } });
  assert.deepEqual(failed.logLines, [['error', 'log.connectionToTerminalLost']]);
  assert.deepEqual(failed.updates, [null]);
});

test('a change of language words the last reading again, without counting, recording or asking anything', async () => {
  let language = 'en';
  const t = (key, values) => `${language}:${key}${values && typeof values === 'object' ? JSON.stringify(values) : ''}`;
  const h = await liveUnderTest(createVozedudoz, { t });
  h.fire('collector:dish', dish());
  await settle();
  const record = h.live.getVozedudoz();
  assert.match(record.device.uptime, /^en:/);
  const updates = h.updates.length;
  const calls = h.calls.length;
  language = 'ja';
  h.bus.emit('i18n:languageChanged', { language });
  assert.match(record.device.uptime, /^ja:/);
  assert.deepEqual(h.retexts, [record]);
  assert.equal(h.updates.length, updates, 'no reading was handed on again');
  assert.equal(h.calls.length, calls, 'nothing was asked of the back end');
});

test('a change of language with the dish gone keeps the page offline: the last answer is worded, not taken as new', async () => {
  let language = 'en';
  const t = (key, values) => `${language}:${key}${values && typeof values === 'object' ? JSON.stringify(values) : ''}`;
  const h = await liveUnderTest(createVozedudoz, { t });
  h.fire('collector:dish', dish());
  h.clock.advance(4000);
  h.fire('collector:dish-offline', '');
  const record = h.live.getVozedudoz();
  assert.equal(record.dishOnline, false);
  const updates = h.updates.length;
  language = 'ja';
  h.bus.emit('i18n:languageChanged', { language });
  assert.equal(record.dishOnline, false, 'still offline after the redraw');
  assert.match(record.device.uptime, /^ja:/, 'the texts are worded again');
  assert.deepEqual(h.retexts, [null], 'the redraw draws an offline page');
  assert.equal(h.updates.length, updates);
  assert.equal(h.live.isDishOnlineWithLatency(), false);
});
