import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  applyDishStatus, applyObstructionMap, applyRouterStatus, createRecord, readSelfTest, selfTestEdge,
} from '../../../frontend/js/live/telemetry-record.js';
import { dishStatus } from './helpers.mjs';

const UNITS = { 'utils.time.d': 'd', 'utils.time.h': 'h', 'utils.time.m': 'm' };
const t = (key, fallback) => (UNITS[key] ? `${fallback.n}${UNITS[key]}` : typeof fallback === 'string' ? fallback : key);

test('a get_status answer fills the record in the shown units', () => {
  const record = applyDishStatus(createRecord(), dishStatus({ drop: 0.0125 }), t);
  assert.equal(record.dishOnline, true);
  assert.equal(record.download, 120.5);
  assert.equal(record.upload, 15.25);
  assert.equal(record.latency, 32.6);
  assert.equal(record.dropRate, 1.25);
  assert.equal(record.satellites, 14);
  assert.equal(record.device.id, 'ut01000000-00000000-abcdef01');
  assert.equal(record.device.softwareVersion, '2024.10.13');
  assert.equal(record.device.uptimeSeconds, 93784);
  assert.equal(record.device.uptime, '1d 2h');
  assert.equal(record.countryCode, 'GB');
  assert.equal(record.mobilityClass, 'STATIONARY');
});

test('snake_case keys, a bare status and lenient numbers are read the same way', () => {
  const record = applyDishStatus(createRecord(), {
    dish_get_status: { pop_ping_latency_ms: '41.5', downlink_throughput_bps: null, gps_stats: { gps_sats: 'x' } },
  }, t);
  assert.equal(record.latency, 41.5);
  assert.equal(record.download, 0);
  assert.equal(record.satellites, 0);
  const bare = applyDishStatus(createRecord(), { popPingLatencyMs: 20, uplinkThroughputBps: Infinity }, t);
  assert.equal(bare.latency, 20);
  assert.equal(bare.upload, 0);
});

test('fields derived from the status', async (t2) => {
  const cases = [
    ['cady false on rev3 stays', { hw: 'rev3_proto2', extra: { readyStates: { cady: false, scp: true } } }, (r) => assert.deepEqual(r.subsystems, { cady: false, scp: true })],
    ['cady false elsewhere is dropped', { hw: 'rev4_prod1', extra: { readyStates: { cady: false, scp: true } } }, (r) => assert.deepEqual(r.subsystems, { scp: true })],
    ['no config: no snow melt', {}, (r) => assert.equal(r.snowMeltMode, null)],
    ['config without mode: AUTO', { extra: { config: {} } }, (r) => assert.equal(r.snowMeltMode, 'AUTO')],
    ['unknown mode: null', { extra: { config: { snowMeltMode: 'PRE_HEAT' } } }, (r) => assert.equal(r.snowMeltMode, null)],
    ['no actuators', { extra: { alignmentStats: { hasActuators: 'HAS_ACTUATORS_NO', actuatorState: 'IDLE' } } }, (r) => assert.equal(r.actuatorState, null)],
    ['top-level actuator state', { extra: { actuatorState: 'ACTUATOR_STATE_STUCK' } }, (r) => assert.equal(r.actuatorState, 'ACTUATOR_STATE_STUCK')],
    ['alerts and the lower-signal flag', { extra: { alerts: { lowerSignalThanPredicted: true, roaming: false } } },
      (r) => { assert.equal(r.lowerSignalThanPredicted, true); assert.deepEqual(r.activeAlerts, ['lowerSignalThanPredicted']); }],
  ];
  for (const [name, options, check] of cases) {
    await t2.test(name, () => check(applyDishStatus(createRecord(), dishStatus(options), t)));
  }
});

test('the obstruction map keeps the statistics and adds the map', () => {
  const record = applyDishStatus(createRecord(), dishStatus({ extra: { obstructionStats: { fractionObstructed: 0.031 } } }), t);
  assert.equal(applyObstructionMap(record, { dishGetObstructionMap: { numRows: 2, numCols: 2, snr: [1, 0, -1, 1] } }), true);
  assert.equal(record.obstruction.numRows, 2);
  assert.deepEqual(record.obstruction.snrData, [1, 0, -1, 1]);
  assert.ok(Math.abs(record.obstruction.fractionObstructed - 3.1) < 1e-9);
  assert.equal(applyObstructionMap(record, { somethingElse: {} }), false);
});

test('router answers set router presence and the router texts', () => {
  const record = createRecord();
  applyRouterStatus(record, {
    wifiGetStatus: {
      deviceInfo: { id: 'Router-01', hardwareVersion: 'v3', softwareVersion: '2024.1.2.mr1' },
      deviceState: { uptimeS: '600' },
      ipv4WanAddress: '100.64.0.2/10',
      dishPingLatencyMs: 1.26,
      config: { networks: [{ basicServiceSets: [{ ssid: '<b>Home</b>' }] }] },
    },
  }, t);
  assert.equal(record.routerOnline, true);
  assert.equal(record.router.wanIp, '100.64.0.2');
  assert.equal(record.router.dishPing, '1.3ms');
  assert.equal(record.router.networkName, '<b>Home</b>');
  assert.equal(record.router.uptime, '10m');
  applyRouterStatus(record, { error: 'unreachable' }, t);
  assert.equal(record.routerOnline, false);
});

test('self-test edges', async (t2) => {
  const failed = (codes) => ({ status: 'FAILED', codes });
  const cases = [
    ['first failure', null, failed(['GPS_FAULT']), 'fault'],
    ['same codes in another order', failed(['A', 'B']), failed(['B', 'A']), null],
    ['other codes', failed(['A']), failed(['A', 'B']), 'fault'],
    ['recovery', failed(['A']), { status: 'PASSED', codes: [] }, 'recovery'],
    ['unknown after failure is no recovery', failed(['A']), { status: null, codes: [] }, null],
    ['passing twice', { status: 'PASSED', codes: [] }, { status: 'PASSED', codes: [] }, null],
  ];
  for (const [name, previous, next, edge] of cases) {
    await t2.test(name, () => assert.equal(selfTestEdge(previous, next), edge));
  }
  assert.deepEqual(readSelfTest({ dishGetDiagnostics: { hardwareSelfTest: 'FAILED', hardwareSelfTestCodes: ['X'] } }), failed(['X']));
});
