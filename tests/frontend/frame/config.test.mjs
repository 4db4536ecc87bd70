import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { installShell, captureConsole } from './dom-env.mjs';

const shell = installShell();
const config = await import('../../../frontend/js/config/config.js');
const lists = await import('../../../frontend/js/config/config-lists.js');
const { DEFAULT_MARKERS, markerColour, markerColourSheetHex } = await import('../../../frontend/js/config/defaults.js');

const written = () => JSON.parse(shell.files.get('config.json'));
const quiet = (fn) => captureConsole(fn);

async function loadWith(content) {
  shell.files.clear();
  if (content !== undefined) shell.files.set('config.json', typeof content === 'string' ? content : JSON.stringify(content));
  let record;
  const lines = await quiet(async () => { record = await config.loadConfig(); });
  return { record, lines };
}

beforeEach(() => {
  config.forgetConfig();
  shell.calls.length = 0;
  for (const key of Object.keys(shell.failures)) delete shell.failures[key];
});

test('no file: the defaults are written in one whole-file write', async () => {
  const { lines } = await loadWith(undefined);
  assert.equal(written().version, 26);
  assert.equal(written().markers.length, 10);
  assert.ok(lines.some(([, t]) => t === 'No config found, using defaults'));
  const names = shell.calls.map(([name, args]) => [name, args.path ?? `${args.oldPath}->${args.newPath}`]);
  assert.deepEqual(names.slice(-2), [
    ['plugin:fs|mkdir', ''],
    ['plugin:fs|write_text_file', 'config.json'],
  ]);
  assert.deepEqual(shell.calls.find(([n]) => n === 'plugin:fs|read_text_file')[1],
    { path: 'config.json', options: { baseDir: 'AppData' } });
  assert.equal(shell.files.has('config.json.bad'), false);
});

test('golden file: a fresh config.json has the fixed key order and two-space indentation', async () => {
  await loadWith(undefined);
  const golden = await readFile(new URL('fixtures/config-default.json', import.meta.url), 'utf8');
  assert.equal(shell.files.get('config.json'), golden.replace(/\n$/, ''));
  await quiet(async () => {
    await lists.setReportSettings({ preparedByName: 'A' });
    await lists.setReportMeta('sess_1', { title: 'T' });
  });
  assert.deepEqual(Object.keys(written()).slice(-3), ['location', 'report', 'reportMeta']);
});

test('a truncated or non-object file is kept as config.json.bad before the defaults replace it', async () => {
  for (const broken of ['{"version": 26, "language": "de", "mark', 'null', '[1,2]']) {
    const { record } = await loadWith(broken);
    assert.equal(shell.files.get('config.json.bad'), broken);
    assert.equal(record.version, 26);
    assert.equal(written().language, null);
    config.forgetConfig();
  }
});

test('a failed write is reported as false and logged; the previous file stays whole', async () => {
  await loadWith({ version: 26, language: 'de' });
  shell.failures['plugin:fs|write_text_file'] = 'disk full';
  config.getConfig().language = 'fr';
  let saved;
  const lines = await quiet(async () => { saved = await config.saveConfig(); });
  assert.equal(saved, false);
  assert.ok(lines.some(([l, t]) => l === 'error' && t === '[Config] Failed to save config: disk full'));
  assert.equal(written().language, 'de');
  assert.equal(config.getConfig().language, 'fr');
});

test('version 25 migration: retention days, markers, dropped keys, saved at once', async () => {
  const note = DEFAULT_MARKERS.find((m) => m.id === 'note');
  const old = {
    version: 25,
    retention: { days: 7 },
    markers: [{ ...note, label: 'My note' }, { id: 'drone', label: 'Drone', color: 'pink' }],
    report: { preparedByName: 'A' },
    lastAlertsViewedAt: 123,
    language: null,
    onboarding_language_set: true,
    notifications: { enabled: false, thresholds: { latencyMs: 99 } },
    weather: { manualLat: 51.5, manualLon: -0.1 },
    customPingTargets: [],
    devices: 0,
    session: { scheduledSpeedTests: { enabled: true } },
    uiScale: 120,
  };
  const { record } = await loadWith(old);
  assert.deepEqual(record.retention, { backgroundDays: 7, sessionDays: 0 });
  assert.deepEqual(record.markers.map((m) => m.id), [...DEFAULT_MARKERS.map((m) => m.id), 'drone']);
  assert.equal(record.markers.find((m) => m.id === 'note').label, 'Note');
  assert.equal('report' in record, false);
  assert.equal(record.lastAlertsViewedAt, 0);
  assert.equal(record.language_set, true);
  assert.equal(record.notifications.enabled, false);
  assert.equal(record.notifications.thresholds.latencyMs, 99);
  assert.equal(record.notifications.thresholds.downloadMbps, 10);
  assert.deepEqual(record.location, { lat: 51.5, lon: -0.1, alt: null, source: 'manual', promptDismissed: false });
  assert.deepEqual(record.session.scheduledSpeedTests, { enabled: true, intervalMinutes: 30 });
  assert.deepEqual(record.devices, {});
  assert.equal(record.uiScale, 120);
  assert.equal(written().version, 26);
  assert.deepEqual(DEFAULT_MARKERS.find((m) => m.id === 'note').label, 'Note', 'defaults untouched');
});

test('a version-26 file is used unchanged; getters answer the fallbacks', async () => {
  const { record, lines } = await loadWith({ version: 26, retention: { days: 9 }, weather: { tempUnit: '' } });
  assert.equal('polling' in record, false);
  assert.equal(config.getVozedudozPollMs(), 1000);
  assert.equal(config.getRouterPollMs(), 10000);
  assert.deepEqual(config.getRetentionDays(), { backgroundDays: 9, sessionDays: 0 });
  assert.deepEqual(config.getWeatherUnits(), { tempUnit: 'C', windUnit: 'ms' });
  assert.equal(config.getTheme(), 'dark');
  assert.equal(config.getNetworkSettings().connectTimeoutSecs, 5);
  assert.equal(config.getIperfServers().length, 3);
  assert.deepEqual(config.getReportSettings(), { preparedByName: '', preparedByCompany: '', lastReportType: 'installation' });
  assert.equal(config.getSavedPosition(), null);
  assert.ok(lines.some(([, t]) => t.startsWith('Config loaded:')));
  assert.equal(shell.calls.some(([n]) => n === 'plugin:fs|write_text_file'), false);
});

test('getters work before loading, from the defaults, and in-memory setters then do nothing', () => {
  assert.equal(config.getConfig(), null);
  assert.equal(config.getTheme(), 'dark');
  assert.equal(config.getMarkers().length, 10);
  assert.equal(config.getUiScale(), 100);
  config.getMarkers().pop();
  assert.equal(config.getMarkers().length, 10, 'a getter hands out a copy of the defaults');
  config.setUiScale(120);
  assert.equal(config.getUiScale(), 100);
});

test('in-memory setters: clamping, merges, retention legacy key, position and GPS source', async () => {
  await loadWith({ version: 26, retention: { days: 3 } });
  for (const [input, stored] of [[200, 150], [50, 80], [110, 110]]) {
    config.setUiScale(input);
    assert.equal(config.getConfig().uiScale, stored);
  }
  config.setRetentionDays({ backgroundDays: 14 });
  assert.deepEqual(config.getConfig().retention, { backgroundDays: 14 });
  config.setSessionSettings({ scheduledSpeedTests: { intervalMinutes: 45 } });
  config.setSessionSettings({ gpsPollingMs: 2000 });
  assert.deepEqual(config.getConfig().session, { gpsPollingMs: 2000, scheduledSpeedTests: { enabled: false, intervalMinutes: 45 } });
  config.setNotificationSettings({ latency: { high: false } });
  assert.deepEqual(config.getConfig().notifications.latency, { high: false });
  assert.equal(config.getConfig().notifications.thresholds.latencyMs, 150);
  config.setSavedPosition({ lat: 1, lon: 2, alt: 3, source: 'gps' });
  assert.deepEqual(config.getSavedPosition(), { lat: 1, lon: 2, alt: 3, source: 'gps' });
  config.setGpsSources([{ id: 's1', type: 'gpsd' }]);
  config.setActiveGpsSourceId('s1');
  assert.deepEqual(config.getActiveGpsSource(), { id: 's1', type: 'gpsd' });
  config.setTheme('light');
  assert.equal(config.getTheme(), 'light');
});

test('notification seeding: missing gets the defaults; unseeded is saved unchanged; seeded is left', async () => {
  await loadWith({ version: 26 });
  assert.ok(await config.seedNotifications());
  assert.equal(written().notifications._seeded, true);
  await loadWith({ version: 26, notifications: { _seeded: false, enabled: false } });
  assert.ok(await config.seedNotifications());
  assert.equal(written().notifications.enabled, false);
  assert.equal(written().notifications._seeded, false);
  shell.calls.length = 0;
  await loadWith({ version: 26, notifications: { _seeded: true } });
  assert.equal(await config.seedNotifications(), false);
});

test('markers: ids from labels, errors, update drops labelKey, reset', async () => {
  await loadWith(undefined);
  await quiet(async () => {
    assert.equal((await lists.addMarker({ label: 'Fuel Stop!', color: 'pink' })).id, 'fuel-stop');
    await assert.rejects(lists.addMarker({ label: 'Fuel Stop!' }), { message: 'Marker with ID "fuel-stop" already exists' });
    await assert.rejects(lists.updateMarker('nope', {}), { message: 'Marker with ID "nope" not found' });
    await assert.rejects(lists.updateMarker('fuel-stop', { id: 'note' }), { message: 'Marker with ID "note" already exists' });
    await assert.rejects(lists.deleteMarker('nope'), { message: 'Marker with ID "nope" not found' });
    const updated = await lists.updateMarker('note', { label: 'Remark' });
    assert.equal(updated.labelKey, undefined);
    assert.equal(written().markers.find((m) => m.id === 'note').label, 'Remark');
    await lists.resetMarkers();
  });
  assert.deepEqual(written().markers, DEFAULT_MARKERS);
});

test('marker labels in other scripts give usable, distinct, stable ids', async () => {
  const cases = ['トンネル', '山', 'Café', 'Tunnel トンネル', 'Tunnel 山', '⛽', 'Привал'];
  const ids = cases.map((label) => lists.markerIdFromLabel(label));
  for (const id of ids) assert.match(id, /^[a-z0-9-]*[a-z0-9][a-z0-9-]*$/, id);
  assert.equal(new Set(ids).size, cases.length);
  assert.equal(lists.markerIdFromLabel('トンネル'), ids[0]);
  assert.equal(lists.markerIdFromLabel('Fuel Stop!'), 'fuel-stop');
  assert.equal(lists.markerIdFromLabel('   '), '');
  await loadWith(undefined);
  await quiet(async () => {
    await lists.addMarker({ label: 'トンネル' });
    await assert.rejects(lists.addMarker({ label: 'トンネル' }), /already exists/);
    await assert.rejects(lists.addMarker({ label: '  ' }), { message: 'Marker label is required' });
  });
  assert.equal(written().markers.length, 11);
});

test('ping targets: trimmed address, duplicates, not found, pins; a failed add changes nothing', async () => {
  await loadWith({ version: 26 });
  let target;
  await quiet(async () => {
    target = await lists.addCustomPingTarget({ address: ' 8.8.8.8 ', label: ' dns ' });
    await assert.rejects(lists.addCustomPingTarget({ address: '8.8.8.8' }), { message: 'Target "8.8.8.8" already exists' });
    await assert.rejects(lists.addCustomPingTarget({ address: '  ' }), { message: 'Address is required' });
    await assert.rejects(lists.updateCustomPingTarget('x', {}), { message: 'Target with ID "x" not found' });
    const second = await lists.addCustomPingTarget({ address: '1.1.1.1' });
    assert.notEqual(second.id, target.id);
    await assert.rejects(lists.updateCustomPingTarget(second.id, { address: '8.8.8.8' }), /already exists/);
    assert.equal(await lists.togglePinnedPingTarget('google'), true);
    assert.equal(await lists.togglePinnedPingTarget('google'), false);
    await lists.pinPingTarget('a');
    await lists.pinPingTarget('a');
  });
  assert.deepEqual(target, { id: target.id, address: '8.8.8.8', label: 'dns' });
  assert.deepEqual(written().pinnedPingTargets, ['a']);
  assert.equal(written().customPingTargets.length, 2);
  assert.equal('markers' in config.getConfig(), false, 'failed edits left the record as it was');
});

test('iperf servers and history: port checks, trimming, ten newest entries', async () => {
  await loadWith({ version: 26 });
  await quiet(async () => {
    await assert.rejects(lists.addIperfServer({ name: 'x', server: '' , port: 1 }), { message: 'Name, server, and port are required' });
    for (const port of ['0', '65536', 'abc']) {
      await assert.rejects(lists.addIperfServer({ name: 'x', server: 'h', port }), { message: 'Port must be between 1 and 65535' });
    }
    const server = await lists.addIperfServer({ name: ' Lab ', server: ' 127.0.0.1 ', port: '5201' });
    assert.deepEqual({ ...server, id: 'id' }, { id: 'id', name: 'Lab', server: '127.0.0.1', port: 5201, isDefault: false });
    await assert.rejects(lists.updateIperfServer('none', {}), { message: 'Server with ID "none" not found' });
    await assert.rejects(lists.updateIperfServer(server.id, { port: 70000 }), /Port must be/);
    for (let i = 1; i <= 11; i += 1) await lists.addIperfHistory({ server: `s${i}`, port: 1, download: 0, duration: 5 });
  });
  const history = written().iperfHistory;
  assert.equal(history.length, 10);
  assert.equal(history[0].server, 's11');
  assert.equal(history.at(-1).server, 's2');
  assert.equal(history[0].download, null);
  assert.equal(written().iperfServers.length, 4);
});

test('devices, switches and load-when-needed setters', async () => {
  shell.files.clear();
  shell.files.set('config.json', JSON.stringify({ version: 26 }));
  await quiet(async () => {
    await lists.setDeviceHardware('ut-1', 'rev3');
    await lists.setDeviceHardware('ut-1', 'rev4');
    await lists.setDeviceName('ut-1', 'Roof');
    await lists.setClientDeviceName('aa:bb', '<script>');
    await lists.setMinimiseToTray(true);
  });
  assert.deepEqual(written().devices, { 'ut-1': { name: 'Roof', hardware: 'rev3' } });
  assert.deepEqual(written().clientDevices, { 'aa:bb': { name: '<script>' } });
  assert.equal(written().minimiseToTray, true);
  config.forgetConfig();
  assert.equal(await lists.setNetworkSettings({ dishAddress: '127.0.0.1:9200' }), false);
  await loadWith({ version: 26 });
  await quiet(async () => {
    await lists.setNetworkSettings({ dishAddress: '127.0.0.1:9200' });
    await lists.setReportMeta('sess_1', { title: 'A' });
    await lists.setReportMeta('sess_1', { site: 'B' });
  });
  assert.equal(written().network.dishAddress, '127.0.0.1:9200');
  assert.equal(written().network.requestTimeoutSecs, 10);
  assert.deepEqual(written().reportMeta, { sess_1: { title: 'A', site: 'B' } });
});

test('saves run one after another and the last one holds every change', async () => {
  await loadWith({ version: 26 });
  config.getConfig().language = 'de';
  const first = config.saveConfig();
  config.getConfig().language = 'pl';
  const second = config.saveConfig();
  await quiet(async () => assert.deepEqual(await Promise.all([first, second]), [true, true]));
  assert.equal(written().language, 'pl');
});

test('marker colours: classes, hex, fallback and sheet hex', () => {
  assert.deepEqual(markerColour('emerald'), { name: 'emerald', className: 'bg-emerald-500', textClass: 'text-emerald-500', hex: '#10b981' });
  assert.equal(markerColour('nope').className, 'bg-gray-500');
  assert.equal(markerColour('nope').hex, '#6b7280');
  assert.equal(markerColourSheetHex('emerald'), '10B981');
});
