// Hardware insights: the once-a-day schedule per dish, full snapshot on new firmware, nothing
// without consent, switching off stops at once, and what a snapshot may carry.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { createHardwareInsights } from '../../frontend/js/account/hardware-insights.js';
import { TERMINAL_SALT, cleanReport, isSecretKey } from '../../frontend/js/account/hardware-insights-snapshot.js';
import * as filters from '../../frontend/js/account/privacy-filters.js';

const DISH_ID = 'ut01000000-00000000-00abcdef';
const HASH = createHash('sha256').update(TERMINAL_SALT + DISH_ID).digest('hex');
const at = (iso) => Date.parse(iso);

const REPORT = {
  dish: {
    get_status: { dishGetStatus: { deviceInfo: { id: DISH_ID, hardwareVersion: 'rev4_prod1', softwareVersion: 'fw-1' },
      downlinkThroughputBps: 123456.5, popPingLatencyMs: 31.2, alerts: { motorsStuck: false } } },
    get_device_info: { getDeviceInfo: { deviceInfo: { id: DISH_ID, countryCode: 'GB' } } },
  },
  router: {
    wifi_get_config: { wifiGetConfig: { networks: [{ basicServiceSets: [{ ssid: 'Home', auth: { password: 'hunter2-wifi' } }] }],
      apiKey: 'weather-key-123', nested: [{ sharedSecret: { value: 'deep-secret' } }] } },
    get_status: { wifiGetStatus: { deviceInfo: { id: 'Router-0123456789abcdef01' }, pop_ping_drop_rate: 0.01 } },
  },
  schema: { source: 'bundled', dish: 'abc', router: null },
  commands: { dish: { called: ['get_status'] } },
};

// The filters are another module's; these stand-ins blank ids as that module does, so the
// hash placement is visible.
const standInFilters = {
  sanitiseBundle: (v) => structuredClone(v),
  redactForSharing: function blank(v) {
    if (Array.isArray(v)) return v.map(blank);
    if (!v || typeof v !== 'object') return v;
    return Object.fromEntries(Object.entries(v).map(([k, m]) => [k, k === 'id' && typeof m === 'string' ? '[REDACTED]' : blank(m)]));
  },
};

function setup({ enabled = true, submit = () => ({ success: true, error: null }), report = () => REPORT, settings = {} } = {}) {
  const cfg = { hardware_insights: { enabled, consent_asked: true, ...settings } };
  const calls = [];
  const sent = [];
  let saves = 0;
  const clock = { now: at('2026-03-01T12:00:00Z') };
  const invoke = async (name, args) => {
    calls.push(name);
    if (name === 'plugin:app|version') return '1.4.0';
    if (name === 'plugin:os|os_type') return 'linux';
    if (name === 'plugin:os|arch') return 'x86_64';
    if (name === 'collect_firmware_report') return JSON.stringify(await report(args));
    if (name === 'submit_firmware_snapshot') {
      sent.push(JSON.parse(args.payload));
      return JSON.stringify(await submit());
    }
    throw new Error(`unexpected ${name}`);
  };
  const logs = [];
  const quiet = { log() {}, warn: (...a) => logs.push(a.join(' ')), error: (...a) => logs.push(a.join(' ')) };
  const insights = createHardwareInsights({ invoke, now: () => clock.now, loadFilters: async () => standInFilters, console: quiet });
  const deps = {
    getConfig: () => cfg, setConfig: (k, v) => { cfg[k] = v; }, saveConfig: async () => { saves += 1; },
    edition: 'pro', getDishOnline: () => true, getRouterOnline: () => true,
  };
  return { cfg, calls, sent, logs, clock, insights, deps, saves: () => saves };
}

const update = (fwVersion = 'fw-1', terminalId = DISH_ID) => ({ terminalId, hwRevision: 'rev4_prod1', fwVersion, countryCode: 'GB' });
const kinds = (sent) => sent.map((s) => s.snapshot_type);

// Lets the module's awaits (the hash digest among them) run until the condition holds.
async function until(condition, what) {
  for (let i = 0; i < 2000 && !condition(); i += 1) await new Promise((r) => setTimeout(r, 1));
  assert.ok(condition(), what);
}

test('first update sends a full snapshot and stores the day and firmware; later days send heartbeats', async () => {
  const h = setup();
  h.insights.start(h.deps);
  await h.insights.dishUpdate(update());
  assert.deepEqual(kinds(h.sent), ['full']);
  const full = h.sent[0];
  assert.deepEqual(Object.keys(full), ['hw_revision', 'fw_version', 'country_code', 'app_version', 'edition', 'os', 'arch',
    'snapshot_type', 'timestamp', 'schema', 'commands', 'dish', 'router']);
  assert.deepEqual([full.hw_revision, full.fw_version, full.country_code, full.app_version, full.edition, full.os, full.arch],
    ['rev4_prod1', 'fw-1', 'GB', '1.4.0', 'pro', 'Linux', 'x86_64']);
  assert.deepEqual(h.cfg.hardware_insights.lastSnapshotDates, { [DISH_ID]: '2026-03-01' });
  assert.deepEqual(h.cfg.hardware_insights.lastFirmwareVersions, { [DISH_ID]: 'fw-1' });
  assert.equal(h.saves(), 1);

  h.clock.now = at('2026-03-01T20:00:00Z'); // same UTC day, past the hourly throttle
  await h.insights.dishUpdate(update());
  h.clock.now = at('2026-03-02T09:00:00Z');
  await h.insights.dishUpdate(update());
  assert.deepEqual(kinds(h.sent), ['full', 'heartbeat']);
  assert.deepEqual(h.sent[1], {
    hw_revision: 'rev4_prod1', fw_version: 'fw-1', app_version: '1.4.0', snapshot_type: 'heartbeat',
    timestamp: '2026-03-02T09:00:00.000Z', dish: { get_status: { dishGetStatus: { deviceInfo: { id: HASH } } } },
  });
  assert.equal(h.calls.filter((c) => c === 'collect_firmware_report').length, 1, 'a heartbeat never asks the devices');
});

test('the daily gate opens at the UTC midnight after the stored date, the throttle an hour after an attempt', async () => {
  const cases = [
    { accepted: '2026-03-01T23:50:00Z', next: '2026-03-02T00:30:00Z', sends: false },
    { accepted: '2026-03-01T23:50:00Z', next: '2026-03-02T00:50:00Z', sends: true },
    { accepted: '2026-03-01T00:10:00Z', next: '2026-03-01T23:59:00Z', sends: false },
    { accepted: '2026-03-01T00:10:00Z', next: '2026-03-02T00:00:00Z', sends: true },
  ];
  for (const c of cases) {
    const h = setup();
    h.insights.start(h.deps);
    h.clock.now = at(c.accepted);
    await h.insights.dishUpdate(update());
    h.clock.now = at(c.next);
    await h.insights.dishUpdate(update());
    assert.deepEqual(kinds(h.sent), c.sends ? ['full', 'heartbeat'] : ['full'], `${c.accepted} then ${c.next}`);
  }
});

test('a firmware change gives a full snapshot at the next allowed day, after a heartbeat that day', async () => {
  const h = setup();
  h.insights.start(h.deps);
  await h.insights.dishUpdate(update('fw-1'));
  h.clock.now = at('2026-03-02T08:00:00Z');
  await h.insights.dishUpdate(update('fw-1'));
  h.clock.now = at('2026-03-02T12:00:00Z');
  await h.insights.dishUpdate(update('fw-2'));
  h.clock.now = at('2026-03-03T08:00:00Z');
  await h.insights.dishUpdate(update('fw-2'));
  h.clock.now = at('2026-03-04T08:00:00Z');
  await h.insights.dishUpdate(update('fw-2'));
  assert.deepEqual(kinds(h.sent), ['full', 'heartbeat', 'full', 'heartbeat']);
  assert.equal(h.sent[2].fw_version, 'fw-2');
  assert.equal(h.cfg.hardware_insights.lastFirmwareVersions[DISH_ID], 'fw-2');
});

test('nothing is asked or sent without consent or before start', async () => {
  for (const [label, enabled, start] of [['consent off', false, true], ['not started', true, false]]) {
    const h = setup({ enabled });
    if (start) h.insights.start(h.deps);
    await h.insights.dishUpdate(update());
    assert.deepEqual(h.calls.filter((c) => !c.startsWith('plugin:')), [], label);
  }
});

test('switching off while a snapshot is being built sends nothing, and nothing after', async () => {
  for (const how of ['stop', 'setting off']) {
    let release;
    const h = setup({ report: () => new Promise((resolve) => { release = () => resolve(REPORT); }) });
    h.insights.start(h.deps);
    const pending = h.insights.dishUpdate(update());
    await until(() => release, 'the report was asked for');
    if (how === 'stop') h.insights.stop();
    h.cfg.hardware_insights.enabled = false;
    release();
    await pending;
    h.clock.now += 2 * 86_400_000;
    await h.insights.dishUpdate(update());
    assert.deepEqual(h.sent, [], how);
    assert.equal(h.cfg.hardware_insights.lastSnapshotDates, undefined, how);
  }
});

test('a stop forgets the throttle: after a new start the next update tries again', async () => {
  const h = setup({ submit: () => ({ success: false, error: 'Server returned an error (500).' }) });
  h.insights.start(h.deps);
  await h.insights.dishUpdate(update());
  await h.insights.dishUpdate(update());
  assert.equal(h.sent.length, 1, 'the hourly throttle holds a second try back');
  h.insights.stop();
  assert.equal(h.insights.start(h.deps), true);
  assert.equal(h.insights.start(h.deps), false, 'only the first start after a stop counts');
  await h.insights.dishUpdate(update());
  assert.equal(h.sent.length, 2);
});

test('updates while an upload runs are dropped: one upload', async () => {
  let answer;
  const h = setup({ submit: () => new Promise((resolve) => { answer = resolve; }) });
  h.insights.start(h.deps);
  const first = h.insights.dishUpdate(update());
  await until(() => answer, 'the upload started');
  h.clock.now += 1000;
  await h.insights.dishUpdate(update());
  h.clock.now += 4_000_000; // even past the throttle
  await h.insights.dishUpdate(update());
  answer({ success: true, error: null });
  await first;
  assert.equal(h.sent.length, 1);
});

test('a failed or unbuilt upload changes no settings and is tried again after the hour', async () => {
  for (const submit of [() => ({ success: false, error: 'Too many submissions. Please wait and try again.' }),
    () => { throw 'Command submit_firmware_snapshot is not built yet'; }, () => 'not json']) {
    const h = setup({ submit });
    h.insights.start(h.deps);
    await h.insights.dishUpdate(update());
    assert.equal(h.cfg.hardware_insights.lastSnapshotDates, undefined);
    assert.equal(h.saves(), 0);
    assert.equal(h.logs.length, 1);
    h.clock.now += 3_599_000;
    await h.insights.dishUpdate(update());
    h.clock.now += 1_000;
    await h.insights.dishUpdate(update());
    assert.deepEqual(kinds(h.sent), ['full', 'full']);
  }
});

test('a dish without an identifier is kept under "unknown" and its heartbeat has no dish part', async () => {
  const h = setup({ settings: { lastFirmwareVersions: { unknown: 'fw-1' } } });
  h.insights.start(h.deps);
  await h.insights.dishUpdate(update('fw-1', 'unknown'));
  assert.deepEqual(kinds(h.sent), ['heartbeat']);
  assert.equal('dish' in h.sent[0], false);
  assert.deepEqual(h.cfg.hardware_insights.lastSnapshotDates, { unknown: '2026-03-01' });
});

test('a report that cannot be collected logs and sends nothing', async () => {
  const h = setup({ report: () => { throw new Error('DeadlineExceeded'); } });
  h.insights.start(h.deps);
  await h.insights.dishUpdate(update());
  assert.deepEqual(h.sent, []);
  assert.match(h.logs.join('\n'), /\[FirmwareSnapshots\] Failed to collect snapshot: .*DeadlineExceeded/);
});

test('a full snapshot carries the hash for the dish id, no throughput or latency, and no secret at any depth', async () => {
  const h = setup();
  h.insights.start(h.deps);
  await h.insights.dishUpdate(update());
  const [full] = h.sent;
  const body = JSON.stringify(full);
  for (const secret of ['hunter2-wifi', 'weather-key-123', 'deep-secret', DISH_ID, '123456.5', '31.2']) {
    assert.equal(body.includes(secret), false, secret);
  }
  assert.equal(full.dish.get_status.dishGetStatus.deviceInfo.id, HASH);
  assert.equal(full.dish.get_device_info.getDeviceInfo.deviceInfo.id, HASH);
  assert.equal(full.dish.get_status.dishGetStatus.downlinkThroughputBps, '[REDACTED]');
  assert.equal(full.router.get_status.wifiGetStatus.pop_ping_drop_rate, '[REDACTED]');
  assert.equal(full.router.get_status.wifiGetStatus.deviceInfo.id, '[REDACTED]');
  assert.deepEqual(full.schema, REPORT.schema);
  assert.equal(HASH.length, 64);
  assert.equal(TERMINAL_SALT.length, 37);
  assert.ok(TERMINAL_SALT.endsWith(':'));
});

test('secret-like keys in either spelling', () => {
  const table = [['password', true], ['wifiPassphrase', true], ['psk', true], ['api_key', true], ['apiKey', true], ['tileToken', true],
    ['clientSecret', true], ['key', true], ['hardwareVersion', false], ['keyboardLayout', false], ['monkey', false], ['id', false]];
  for (const [key, secret] of table) assert.equal(isSecretKey(key), secret, key);
});

test('with the real privacy filters every id is either redacted or the terminal hash', () => {
  const cleaned = cleanReport(structuredClone(REPORT), filters, HASH);
  const ids = [];
  (function walk(v, key) {
    if (Array.isArray(v)) v.forEach((x) => walk(x, key));
    else if (v && typeof v === 'object') Object.entries(v).forEach(([k, m]) => walk(m, k));
    else if (key === 'id' && typeof v === 'string') ids.push(v);
  }(cleaned));
  assert.ok(ids.length >= 3);
  for (const id of ids) assert.ok(id === '[REDACTED]' || id === HASH, id);
  assert.equal(JSON.stringify(cleaned).includes('hunter2-wifi'), false);
});
