// The page's GPS service: fixes onto the bus, the watchdog, the raw-sentence log, the command
// configuration of saved sources and the auto-fallback.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EventBus } from '../../frontend/js/core/event-bus.js';
import {
  createAutoFallback, createGeolocation, hdopToAccuracy, toGpsSetSourceConfig, toGpsUpdate,
} from '../../frontend/js/geo/geolocation.js';

const quiet = { log() {}, warn() {}, error() {}, debug() {} };

function harness({ failStart = () => false } = {}) {
  let now = 1_000_000;
  let tick = null;
  const calls = [];
  const handlers = {};
  const bus = new EventBus();
  const seen = [];
  for (const name of ['gps:update', 'gps:stale', 'gps:source-disconnected', 'gps:source-started', 'gps:source-stopped']) {
    bus.on(name, (payload) => seen.push([name, payload]));
  }
  const invoke = async (name, args) => {
    calls.push([name, args]);
    if (name === 'gps_set_source' && failStart(args.config)) throw `cannot start ${args.config.source_type}`;
    return null;
  };
  const listen = async (name, handler) => {
    handlers[name] = handler;
    return () => { delete handlers[name]; };
  };
  const geo = createGeolocation({
    invoke, listen, bus, now: () => now, setInterval: (fn) => { tick = fn; return 1; }, clearInterval: () => { tick = null; },
    console: quiet,
  });
  // The shell hands listeners {event, payload}.
  const send = (name, payload) => handlers[name]?.({ event: name, payload });
  return { geo, bus, calls, seen, send, advance: (ms) => { now += ms; tick?.(); }, hasTimer: () => tick !== null };
}

const fix = (extra = {}) => ({
  latitude: 51.5, longitude: -0.12, altitude: 35, speed_knots: 10, heading: 54.7, satellites: 9, fix_quality: 1,
  hdop: 1.23, utc_time: '10:10:10', raw_sentence: '$GPGGA,...', source_type: 'nmea_tcp', ...extra,
});

test('a fix becomes gps:update with the converted members', () => {
  const cases = [
    [{}, { lat: 51.5, lon: -0.12, alt: 35, accuracy: 6.2, satellites: 9, speed: 18.52, heading: 54.7, source: 'nmea_tcp' }],
    [{ altitude: 0, satellites: 0, heading: 0, hdop: null, speed_knots: null }, { alt: null, satellites: null, heading: null, accuracy: null, speed: null }],
    [{ altitude: null, source_type: '' }, { alt: null, source: 'serial' }],
  ];
  for (const [change, expected] of cases) {
    const update = toGpsUpdate(fix(change), 'serial');
    for (const [key, value] of Object.entries(expected)) {
      if (typeof value === 'number') assert.ok(Math.abs(update[key] - value) < 1e-9, `${key}: ${update[key]}`);
      else assert.equal(update[key], value, key);
    }
  }
  assert.equal(hdopToAccuracy(1.23), 6.2);
  assert.equal(hdopToAccuracy(undefined), null);
});

test('start, fixes, log, stale and dropped', async () => {
  const h = harness();
  await h.geo.initGeolocation();
  await h.geo.startGpsSource({ source_type: 'nmea_tcp', host: '127.0.0.1', tcp_port: 10110 });
  assert.deepEqual(h.calls.at(-1), ['gps_set_source', { config: { source_type: 'nmea_tcp', host: '127.0.0.1', tcp_port: 10110 } }]);
  assert.equal(h.geo.getActiveGpsSource(), 'nmea_tcp');

  h.send('gps:external', fix());
  h.send('gps:external', fix({ latitude: null }));  // no position: ignored
  h.send('gps:checksum-error', '$GPGGA,bad*00');
  assert.deepEqual(h.geo.getNmeaLog().map((e) => [e.raw, e.error ?? false]), [['$GPGGA,...', false], ['$GPGGA,bad*00', true]]);
  assert.equal(h.seen.filter(([n]) => n === 'gps:update').length, 1);

  h.advance(9_000);
  assert.equal(h.geo.isGpsStale(), false);
  h.advance(2_000);
  assert.equal(h.geo.isGpsStale(), true);
  assert.deepEqual(h.seen.find(([n]) => n === 'gps:stale')[1], { sourceType: 'nmea_tcp', elapsed: 11_000 });
  h.send('gps:external', fix());
  assert.equal(h.geo.isGpsStale(), false);
  h.advance(31_000);
  assert.deepEqual(h.seen.at(-1), ['gps:source-disconnected', { sourceType: 'nmea_tcp' }]);
  assert.equal(h.geo.getActiveGpsSource(), null);
  assert.equal(h.hasTimer(), false);
  // Fixes that still come are put on the bus.
  h.send('gps:external', fix({ source_type: 'nmea_tcp' }));
  assert.equal(h.seen.at(-1)[0], 'gps:update');
});

test('a source that has never sent a fix is never reported stale or lost', async () => {
  const h = harness();
  await h.geo.initGeolocation();
  await h.geo.startGpsSource({ source_type: 'gpsd' });
  h.advance(12_000);
  assert.equal(h.geo.isGpsStale(), false);
  h.advance(120_000);
  assert.equal(h.geo.getActiveGpsSource(), 'gpsd');
  assert.ok(!h.seen.some(([n]) => n === 'gps:stale' || n === 'gps:source-disconnected'));
  assert.equal(h.hasTimer(), true);
  // Its first fix, then silence: stale, then lost, counted from that fix.
  h.send('gps:external', fix({ source_type: 'gpsd' }));
  h.advance(12_000);
  assert.equal(h.geo.isGpsStale(), true);
  h.advance(20_000);
  assert.deepEqual(h.seen.at(-1), ['gps:source-disconnected', { sourceType: 'gpsd' }]);
});

test('the log keeps the last 200 entries', async () => {
  const h = harness();
  await h.geo.initGeolocation();
  for (let i = 0; i < 201; i += 1) h.send('gps:external', fix({ raw_sentence: `s${i}` }));
  const log = h.geo.getNmeaLog();
  assert.equal(log[0].raw, 's1');
  assert.equal(log.at(-1).raw, 's200');
});

test('a disconnection counts only for the active type; a rejected start changes nothing', async () => {
  const h = harness({ failStart: (config) => config.source_type === 'serial' });
  await h.geo.initGeolocation();
  await h.geo.startGpsSource({ source_type: 'nmea_udp', udp_port: 10110 });
  h.send('gps:source-disconnected', 'serial');
  assert.equal(h.geo.getActiveGpsSource(), 'nmea_udp');
  await assert.rejects(h.geo.startGpsSource({ source_type: 'serial', port: '' }), /cannot start serial/);
  assert.equal(h.geo.getActiveGpsSource(), 'nmea_udp');
  await h.geo.stopGpsSource();
  assert.deepEqual(h.seen.at(-1), ['gps:source-stopped', { sourceType: 'nmea_udp' }]);
  h.send('gps:source-disconnected', 'nmea_udp');  // late, after the stop
  assert.notEqual(h.seen.at(-1)[0], 'gps:source-disconnected');
});

test('saved entries become command configurations with numbers', () => {
  assert.deepEqual(
    toGpsSetSourceConfig({ type: 'nmea_tcp', config: { host: '10.0.0.2', tcp_port: '10110', lat: '', note: '5' } }),
    { source_type: 'nmea_tcp', host: '10.0.0.2', tcp_port: 10110, lat: '', note: '5' },
  );
  assert.ok(Number.isNaN(toGpsSetSourceConfig({ type: 'nmea_udp', config: { udp_port: 'abc' } }).udp_port));
});

test('auto-fallback walks the list after the active source', async () => {
  const sources = [{ id: 'a', name: 'A', type: 'serial', config: {} }, { id: 'b', name: 'B', type: 'gpsd', config: {} },
    { id: 'c', name: 'C', type: 'nmea_udp', config: {} }];
  const cases = [
    [true, new Set(), 'b', ['gpsd']],
    [true, new Set(['gpsd', 'nmea_udp']), 'c', ['gpsd', 'nmea_udp']],
    [false, new Set(), 'a', []],
  ];
  for (const [autoFallback, failing, active, tried] of cases) {
    const settings = { autoFallback, sources, activeSourceId: 'a' };
    const started = [];
    const config = {
      getGeolocation: () => settings,
      setActiveGpsSourceId: (id) => { settings.activeSourceId = id; },
      saveConfig: async () => true,
    };
    const geolocation = { startGpsSource: async (c) => { started.push(c.source_type); if (failing.has(c.source_type)) throw 'x'; } };
    let rendered = 0;
    await createAutoFallback({ geolocation, config, rerender: () => { rendered += 1; }, console: quiet })({ sourceType: 'serial' });
    assert.equal(settings.activeSourceId, active);
    assert.deepEqual(started, tried);
    assert.equal(rendered, 1);
  }
  const one = { autoFallback: true, sources: [sources[0]], activeSourceId: 'a' };
  const started = [];
  await createAutoFallback({
    geolocation: { startGpsSource: async (c) => started.push(c) },
    config: { getGeolocation: () => one, setActiveGpsSourceId() {}, saveConfig: async () => true },
    console: quiet,
  })({ sourceType: 'serial' });
  assert.deepEqual(started, []);
});
