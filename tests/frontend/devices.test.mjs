import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFile } from 'node:fs/promises';
import { installDom, key } from './frame/dom-env.mjs';
import { EventBus } from '../../frontend/js/core/event-bus.js';
import { t } from './router-helpers.mjs';

installDom();
const { clientRows, clientUptime, devicesCsv, cpuOf, femOf } = await import('../../frontend/js/devices/device-rows.js');
const { createDevicesView } = await import('../../frontend/js/devices/devices.js');
const XLSX = createRequire(import.meta.url)('xlsx-js-style');
const template = await readFile(new URL('../../frontend/templates/views/devices.html', import.meta.url), 'utf8');

const FORMULA = '=cmd|\' /C calc\'!A0, "quoted"';
const CLIENTS = [
  { role: 'CLIENT', macAddress: 'm3', ipAddress: '192.168.1.23', iface: 'WIFI_2G', signalStrength: 0, associatedTimeS: 59 },
  { role: 'CLIENT', name: 'zeta', mac_address: 'm1', ip_address: '192.168.1.21', iface: 'RAX0', signal_strength: -48, associated_time_s: 90061 },
  { role: 'REPEATER', name: 'mesh', macAddress: 'm9' },
  { role: 'CLIENT', givenName: FORMULA, macAddress: 'm2', iface: 'ETH', rssi: -75, assocTime: 3660 },
  { role: 'CLIENT', macAddress: 'm4', iface: 'RF_5GHZ' },
];

test('client rows: only clients, named first by name, saved names win, band, signal and uptime texts', () => {
  const rows = clientRows(CLIENTS, { m1: { name: 'Alpha' } }, t, 'en');
  assert.deepEqual(rows.map((r) => [r.name, r.routerName, r.ip, r.mac, r.band, r.signalStrength, r.uptime]), [
    [FORMULA, FORMULA, '—', 'm2', 'Ethernet', -75, '1h 1m'],
    ['Alpha', 'zeta', '192.168.1.21', 'm1', '5GHz', -48, '1d 1h'],
    [null, null, '192.168.1.23', 'm3', '2.4GHz', null, '0m'],
    [null, null, '—', 'm4', 'RF_5GHZ', null, '—'],
  ]);
  assert.deepEqual(clientRows(undefined, {}, t), []);
  assert.equal(clientUptime(0, t), '—');
});

test('the CSV neutralises formulas and quotes inner quotes, so a spreadsheet reads text', () => {
  const csv = devicesCsv(clientRows(CLIENTS, {}, t, 'en'), t);
  const sheet = XLSX.read(csv, { type: 'string' }).Sheets.Sheet1;
  assert.deepEqual(['A1', 'E1'].map((c) => sheet[c].v), ['Name', 'Signal (dBm)']);
  assert.equal(sheet.A2.t, 's');
  assert.equal(sheet.A2.f, undefined);
  assert.equal(sheet.A2.v, `'${FORMULA}`);
  assert.equal(sheet.A4.v, 'Unknown Device');
  assert.equal(sheet.E4, undefined, 'no signal gives an empty field');
  assert.equal(sheet.E3.v, -48);
});

test('dish CPU and FEM from the hardware version', () => {
  const cases = [['rev4_panda_prod2', 'Catapult', 'Panda'], ['rev3_proto2', 'Catson', '—'], ['mini1_prod1', 'Catapult', '—'],
    ['hp1_proto1_bamboo', 'Catson', 'Bamboo'], ['v9', '—', '—'], ['', '—', '—']];
  for (const [hw, cpu, fem] of cases) assert.deepEqual([cpuOf(hw), femOf(hw)], [cpu, fem], hw);
});

function view({ download } = {}) {
  document.body.innerHTML = template;
  const store = { devices: {}, clientDevices: { m1: { name: 'Alpha' } } };
  const usage = [];
  const downloads = [];
  const banners = [];
  const alerts = [];
  const bus = new EventBus();
  bus.on('action:banner', (b) => banners.push(b));
  const config = {
    getDevices: () => store.devices,
    getClientDevices: () => store.clientDevices,
    setClientDeviceName: async (mac, name) => { store.clientDevices[mac] = { name }; },
    setDeviceName: async (id, name, hardware) => { store.devices[id] = { ...store.devices[id], name, hardware }; },
    setDeviceHardware: async (id, hardware) => { store.devices[id] = { name: null, ...store.devices[id], hardware }; },
  };
  const glance = [];
  const v = createDevicesView({
    t, config, bus, now: () => 1234,
    invoke: async (name, args) => { glance.push([name, args]); },
    countUsage: (n) => usage.push(n),
    download: download ?? ((blob, name) => downloads.push([blob, name])),
    alertDialog: async (m) => { alerts.push(m); },
    locale: () => 'en',
  });
  const state = (clients = CLIENTS, id = 'ut01000000-00000000-00abcdef', hw = 'rev4_panda_prod2') => ({
    router: { clients }, device: { id, hardwareVersion: hw }, countryCode: 'DE', mobilityClass: 'MOBILITY_CLASS_PORTABLE',
    ethSpeedMbps: 1000, alignment: { tiltAngleDeg: 25.25 }, bootcount: 0,
  });
  return { v, store, usage, downloads, banners, alerts, state, glance };
}

const text = (id) => document.getElementById(id).textContent;
const names = () => [...document.querySelectorAll('.device-name')].map((n) => n.textContent);

test('refresh draws the count, the table and the dish panel', () => {
  const { v, state, store } = view();
  v.refresh(state());
  assert.equal(text('device-count'), '4 devices online');
  assert.deepEqual(names(), [FORMULA, 'Alpha', 'Unknown Device', 'Unknown Device']);
  assert.equal(document.querySelector('.device-row [data-mac]').closest('td').dataset.privacy, 'sensitive');
  assert.deepEqual(['terminal-type', 'terminal-id', 'terminal-cpu', 'terminal-fem', 'terminal-mobility', 'terminal-ethernet', 'terminal-tilt', 'terminal-boots'].map(text),
    ['Standard', 'ut01000000-00000000-...', 'Catapult', 'Panda', 'Portable', '1000 Mbps', '25.3°', '—']);
  assert.deepEqual(store.devices['ut01000000-00000000-00abcdef'], { name: null, hardware: 'rev4_panda_prod2' });
  v.refresh(state([]));
  assert.match(text('devices-table'), /No devices connected.*Connect to the router to see devices/);
  // A router that answers with no clients: there are none; connecting it is not the cause.
  v.refresh({ ...state([]), routerOnline: true });
  assert.equal(text('devices-table'), 'No devices connected');
});

test('renaming: Enter stores and counts, Escape keeps the old name, a live update leaves the box', async () => {
  const { v, state, store, usage } = view();
  v.refresh(state());
  const alpha = () => [...document.querySelectorAll('.device-name')].find((n) => n.dataset.mac === 'm1');
  alpha().click();
  const input = document.querySelector('.device-name-input');
  assert.equal(input.value, 'Alpha');
  assert.equal(input.placeholder, 'zeta');
  document.querySelector('.device-name').click(); // a second rename while one is open does nothing
  assert.equal(document.querySelectorAll('.device-name-input').length, 1);
  v.refresh(state(CLIENTS.slice(0, 2)));
  assert.equal(document.querySelector('.device-name-input'), input, 'the box stays during an update');
  assert.equal(text('device-count'), '2 devices online');
  input.value = 'Escaped';
  key(input, 'Escape');
  assert.equal(alpha().textContent, 'Alpha');
  assert.equal(store.clientDevices.m1.name, 'Alpha');
  alpha().click();
  document.querySelector('.device-name-input').value = '  Beta ';
  key(document.querySelector('.device-name-input'), 'Enter');
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(store.clientDevices.m1.name, 'Beta');
  assert.equal(alpha().textContent, 'Beta');
  assert.equal(alpha().closest('td').dataset.privacy, 'sensitive');
  assert.deepEqual(usage, ['client_device_names_set']);
  assert.equal(v.isEditingDeviceName(), false);
});

test('export: a named download with the CSV, a log line and a banner; nothing to export gives the alert', async () => {
  const { v, state, downloads, banners, alerts } = view();
  v.refresh(state());
  assert.equal(await v.exportDevices(), true);
  const [[blob, name]] = downloads;
  assert.equal(name, 'palox-devices-1234.csv');
  assert.equal(blob.type, 'text/csv');
  // The toast names the file the user looks for in Downloads.
  assert.deepEqual(banners, [{ text: 'Saved to Downloads: palox-devices-1234.csv', type: 'success' }]);
  assert.equal(await v.exportDevices([]), false);
  assert.deepEqual(alerts, ['No devices to export']);
});

test('export: a file that could not be saved is shown as a failure, not as exported', async () => {
  const { v, state, banners } = view({ download: async () => { throw 'Read-only file system'; } });
  v.refresh(state());
  assert.equal(await v.exportDevices(), false);
  assert.deepEqual(banners, [{ text: 'Export failed: Read-only file system', type: 'error' }]);
});

test('the dish name box stores the name and sends it to the glance card', async () => {
  const { v, state, store, glance, usage } = view();
  v.refresh(state());
  const box = document.getElementById('terminal-name-input');
  box.value = ' Roof dish ';
  box.dispatchEvent(new window.FocusEvent('blur'));
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(store.devices['ut01000000-00000000-00abcdef'].name, 'Roof dish');
  assert.deepEqual(glance, [['set_glance_identity', { terminalName: 'Roof dish' }]]);
  assert.deepEqual(usage, ['device_names_set']);
});
