import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createPeaks, createStrip, dropRateColour, gpsFaultNote, powerTexts, raisePeaks, terminalDisplayName } from '../../../frontend/js/live/strip.js';
import { createRecord } from '../../../frontend/js/live/telemetry-record.js';
import {
  actuatorText, bandwidthText, disablementText, healthClass, healthScore, healthStatusKey, snowMeltText, subsystemPills,
} from '../../../frontend/js/live/health.js';
import { formatUptime, prettifyEnum, publicIpText, terminalKind } from '../../../frontend/js/live/values.js';
import { deviceSettingCommands } from '../../../frontend/js/startup/device-settings.js';

const t = (key, fallback) => {
  const unit = { 'utils.time.d': 'd', 'utils.time.h': 'h', 'utils.time.m': 'm' }[key];
  if (unit) return `${fallback.n}${unit}`;
  if (typeof fallback === 'object' && fallback) return `${key}${JSON.stringify(fallback)}`;
  return { 'utils.units.w': 'W', 'utils.units.kwhPerDay': 'kWh/day' }[key] ?? (typeof fallback === 'string' ? fallback : key);
};

test('health score, status and class', async (t2) => {
  const cases = [
    [20, 0, 100, 'live.health.excellent', 'good'],
    [150, 1, 60, 'live.health.fair', 'warning'],
    [70, 0, 90, 'live.health.excellent', 'good'],
    [80, 0.5, 80, 'live.health.good', 'good'],
    [500, 2, 50, 'live.health.fair', 'warning'],
    [500, 5, 30, 'live.health.poor', 'critical'],
    [500, 100, 30, 'live.health.poor', 'critical'],
    [51, 0, 100, 'live.health.excellent', 'good'],
  ];
  for (const [latency, drop, score, key, cls] of cases) {
    await t2.test(`latency ${latency} ms, drop ${drop} %`, () => {
      assert.equal(healthScore(latency, drop), score);
      assert.equal(healthStatusKey(score), key);
      assert.equal(healthClass(score), cls);
    });
  }
  assert.equal(healthStatusKey(24), 'live.health.offline');
});

test('peaks rise, the best latency falls, the power average counts positive values only', () => {
  const peaks = createPeaks();
  const samples = [
    { download: 100, upload: 10, latency: 40, dropRate: 0, power: 40 },
    { download: 80, upload: 12, latency: 0, dropRate: 1.5, power: 0 },
    { download: 120, upload: 9, latency: 25, dropRate: 0.2, power: 60 },
  ];
  for (const sample of samples) raisePeaks(peaks, sample);
  assert.deepEqual(
    { d: peaks.download, u: peaks.upload, l: peaks.latency, r: peaks.dropRate, p: peaks.power },
    { d: 120, u: 12, l: 25, r: 1.5, p: 60 },
  );
  assert.deepEqual(powerTexts(50, peaks, t), { powerDaily: '1.20 kWh/day', powerPeak: '60W', powerAvg: '50W' });
  assert.deepEqual(powerTexts(0, createPeaks(), t), { powerDaily: '0.00 kWh/day', powerPeak: '\u2014', powerAvg: '\u2014' });
  const fresh = createPeaks();
  raisePeaks(fresh, { latency: 0 });
  assert.equal(fresh.latency, Infinity);
});

test('drop-rate colour threshold and the GPS fault note', () => {
  assert.equal(dropRateColour(0.49), 'green');
  assert.equal(dropRateColour(0.5), 'red');
  assert.equal(gpsFaultNote({ status: 'FAILED', codes: ['gps_antenna'] }, t), 'live.gpsHardwareFault');
  assert.equal(gpsFaultNote({ status: 'FAILED', codes: ['RF'] }, t), '');
  assert.equal(gpsFaultNote(null, t), '');
});

test('terminal names: the user\'s own name, the kind, the raw version', async (t2) => {
  const cases = [
    ['mini1_prod2', 'Mini'], ['HP1_AVIATION_x', 'HP Aviation'], ['hp1_proto', 'High Performance'],
    ['rev4_hp', 'High Performance'], ['rev4_prod1', 'Standard'], ['rev3_proto2', 'Standard Actuated'],
    ['rev1_pre', 'Round'], ['', 'Unknown'], ['\u2014', 'Unknown'], ['zz9', 'zz9'],
  ];
  for (const [hw, text] of cases) await t2.test(hw || 'empty', () => assert.equal(terminalKind(hw, t).text, text));
  assert.deepEqual(terminalDisplayName('id1', 'rev4_prod1', { id1: { name: 'Roof' } }, t), { text: 'Roof', key: null });
  assert.equal(terminalDisplayName('id1', 'rev4_prod1', { id1: { name: null } }, t).text, 'Standard');
});

test('texts of the health footer', async (t2) => {
  const cases = [
    ['service OKAY hidden', () => disablementText('OKAY', t), null],
    ['service known', () => disablementText('UNSUPPORTED_VERSION', t), 'Unsupported firmware'],
    ['service other, prettified', () => disablementText('DISABLEMENT_CODE_TOO_MANY_THINGS', t), 'Too Many Things'],
    ['bandwidth none', () => bandwidthText('', t), { text: 'Unrestricted', restricted: false }],
    ['bandwidth code none', () => bandwidthText('DISABLEMENT_CODE_NONE', t), { text: 'Unrestricted', restricted: false }],
    ['bandwidth thermal', () => bandwidthText('DL_THERMAL', t), { text: 'Thermal', restricted: true }],
    ['bandwidth other', () => bandwidthText('UL_SOMETHING', t), { text: 'SOMETHING', restricted: true }],
    ['actuator stuck', () => actuatorText('ACTUATOR_STATE_STUCK', t), { text: 'Stuck', level: 'error' }],
    ['actuator idle', () => actuatorText('IDLE', t), { text: 'Idle', level: null }],
    ['actuator rotating', () => actuatorText('ROTATE', t), { text: 'Rotating', level: 'warning' }],
    ['actuator none', () => actuatorText(null, t), { text: '\u2014', level: null }],
    ['snow melt hidden', () => snowMeltText(null, t), null],
    ['snow melt auto', () => snowMeltText('AUTO', t), { text: 'Auto', good: true }],
    ['snow melt off', () => snowMeltText('ALWAYS_OFF', t), { text: 'Off', good: false }],
    ['pills', () => subsystemPills({ scp: true, newThing: false }, t).map((p) => [p.label, p.ready, p.tooltip === null]), [[t('utils.subsystems.scp'), true, false], ['NEWTHING', false, true]]],
    ['uptime days', () => formatUptime(2 * 86400 + 5 * 3600 + 60, t), '2d 5h'],
    ['uptime hours', () => formatUptime(5 * 3600 + 12 * 60, t), '5h 12m'],
    ['uptime minutes', () => formatUptime(12 * 60 + 59, t), '12m'],
    ['uptime none', () => formatUptime(0, t), '\u2014'],
    ['prettify', () => prettifyEnum('MOBILITY_CLASS_someValue_X'), 'Some Value X'],
    ['public IP without country', () => publicIpText({ ip: '198.51.100.1', country: '' }), '198.51.100.1'],
  ];
  for (const [name, run, expected] of cases) await t2.test(name, () => assert.deepEqual(run(), expected));
});

test('device settings sent at start-up', async (t2) => {
  const base = { minimiseToTray: false, trayTitle: true, network: { bindInterfaceEnabled: false, bindInterface: '', dishAddress: '', routerAddress: '', connectTimeoutSecs: 5, requestTimeoutSecs: 10 } };
  const names = (record) => deviceSettingCommands(record).map(([name]) => name);
  await t2.test('defaults send only the two tray settings', () => assert.deepEqual(names(base), ['set_minimise_to_tray', 'set_tray_title']));
  await t2.test('one address set', () => {
    const commands = deviceSettingCommands({ ...base, network: { ...base.network, dishAddress: '127.0.0.1:9200' } });
    assert.deepEqual(commands.at(-1), ['set_device_addresses', { dishAddress: '127.0.0.1:9200', routerAddress: null }]);
  });
  await t2.test('bind interface defaults to en0', () => {
    const commands = deviceSettingCommands({ ...base, network: { ...base.network, bindInterfaceEnabled: true } });
    assert.deepEqual(commands.at(-1), ['set_bind_interface', { interface: 'en0' }]);
  });
  await t2.test('timeouts: zero takes the default', () => {
    const commands = deviceSettingCommands({ ...base, network: { ...base.network, connectTimeoutSecs: 0, requestTimeoutSecs: 30 } });
    assert.deepEqual(commands.at(-1), ['set_connection_timeouts', { connectSecs: 5, requestSecs: 30 }]);
  });
});

test('an offline refresh draws "—" on every figure and leaves the peaks and the power average alone', () => {
  const card = () => ({ shown: {}, setValue(v) { this.shown.value = v; }, setPeak(v) { this.shown.peak = v; }, setNote() {}, update(v) { Object.assign(this.shown, typeof v === 'object' ? v : { value: v }); }, setAttribute() {} });
  const refs = { download: card(), upload: card(), latency: card(), dropRate: card(), power: card(), satellites: card(), obstruction: card() };
  const strip = createStrip({ t, hooks: { obstructionCardValues: () => ({ percent: 1.3, status: 'Minor' }) } });
  strip.attach(refs);
  const record = Object.assign(createRecord(), { dishOnline: true, download: 120, latency: 30, power: 40, satellites: 14 });
  strip.refresh(record);
  assert.equal(refs.download.shown.value, '120.00');
  record.dishOnline = false;
  strip.refresh(record);
  for (const name of ['download', 'upload', 'latency', 'dropRate', 'power', 'satellites']) assert.equal(refs[name].shown.value, '\u2014', name);
  assert.equal(refs.obstruction.shown.percent, '\u2014');
  assert.deepEqual([strip.getPeaks().download, strip.getPeaks().powerCount], [120, 1]);
});

test('the subsystem pills take their tooltips from the table of the interface language', async () => {
  const { translate } = await import('../../../frontend/js/i18n/translate.js');
  const { TABLES } = await import('../../../frontend/js/i18n/tables/index.js');
  const inUkrainian = (key, values) => translate(TABLES, ['uk', 'en'], key, values);
  const all = { cady: false, scp: true, l1l2: true, xphy: true, aap: true, rf: true };
  const pills = subsystemPills(all, inUkrainian);
  assert.deepEqual(pills.map((p) => p.tooltip), Object.keys(all).map((name) => TABLES.uk.utils.subsystems[`${name}Tooltip`]));
  for (const pill of pills) assert.ok(/[\u0400-\u04ff]/.test(pill.tooltip), pill.tooltip);
});

test('the subsystem pills read the device\'s own names, the same in every language', async () => {
  const { translate } = await import('../../../frontend/js/i18n/translate.js');
  const { TABLES } = await import('../../../frontend/js/i18n/tables/index.js');
  const all = { cady: false, scp: true, l1l2: true, xphy: true, aap: true, rf: true };
  for (const code of Object.keys(TABLES)) {
    const pills = subsystemPills(all, (key, values) => translate(TABLES, [code, 'en'], key, values));
    assert.deepEqual(pills.map((p) => p.label), ['CADY', 'SCP', 'L1L2', 'XPHY', 'AAP', 'RF'], code);
  }
});

test('the actuator at full tilt reads "Full Tilt" in English, from the table', async () => {
  const { translate } = await import('../../../frontend/js/i18n/translate.js');
  const { TABLES } = await import('../../../frontend/js/i18n/tables/index.js');
  const english = (key, values) => translate(TABLES, ['en'], key, values);
  assert.deepEqual(actuatorText('ACTUATOR_STATE_FULL_TILT', english), { text: 'Full Tilt', level: 'warning' });
});

test('the footer\'s Ethernet speed writes the language\'s Mbps', async () => {
  const { translate } = await import('../../../frontend/js/i18n/translate.js');
  const { TABLES } = await import('../../../frontend/js/i18n/tables/index.js');
  const { ethernetText } = await import('../../../frontend/js/live/health.js');
  const inLanguage = (code) => (key, values) => translate(TABLES, [code, 'en'], key, values);
  assert.equal(ethernetText(1000, inLanguage('uk')), '1000 Мбіт/с');
  assert.equal(ethernetText(1000, inLanguage('sv')), `1000 ${TABLES.sv.utils.units.mbps}`);
  assert.equal(ethernetText(0, inLanguage('uk')), '\u2014');
});
