// The Geolocation settings section in a page: adding and connecting a source, removing it,
// the place search with its one-per-second rule, saving a hand-set location, and the console.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { installDom } from './frame/dom-env.mjs';
import { EventBus } from '../../frontend/js/core/event-bus.js';
import { createGeolocation } from '../../frontend/js/geo/geolocation.js';
import {
  describeSourceEndpoint, matchesFilter, mountGeolocationSection,
} from '../../frontend/js/settings/geolocation-section.js';

function fakeConfig() {
  const record = { geolocation: { mode: 'single', activeSourceId: null, autoFallback: false, sources: [] }, location: { lat: null, lon: null, alt: null, source: null } };
  let saves = 0;
  return {
    record,
    saves: () => saves,
    getGeolocation: () => record.geolocation,
    getSavedPosition: () => (record.location.lat === null ? null : { ...record.location }),
    setSavedPosition: (p) => { record.location = { ...record.location, ...p }; },
    setGpsSources: (s) => { record.geolocation = { ...record.geolocation, sources: JSON.parse(JSON.stringify(s)) }; },
    setActiveGpsSourceId: (id) => { record.geolocation = { ...record.geolocation, activeSourceId: id }; },
    setGpsAutoFallback: (on) => { record.geolocation = { ...record.geolocation, autoFallback: on }; },
    getActiveGpsSource: () => record.geolocation.sources.find((s) => s.id === record.geolocation.activeSourceId) ?? null,
    saveConfig: async () => { saves += 1; return true; },
  };
}

const flush = () => new Promise((ok) => setTimeout(ok, 0));
let env;

beforeEach(() => {
  installDom();
  const bus = new EventBus();
  const calls = [];
  const invoke = async (name, args) => {
    calls.push([name, args]);
    if (name === 'gps_list_serial_ports') return [{ name: '/dev/ttyUSB0', port_type: 'USB' }];
    return null;
  };
  const geolocation = createGeolocation({ invoke, listen: async () => () => {}, bus, setInterval: () => 1, clearInterval: () => {} });
  const config = fakeConfig();
  const fetches = [];
  let answer = async () => ({ ok: true, status: 200, json: async () => [{ lat: '55.9533', lon: '-3.1883' }] });
  let now = 5_000;
  const container = document.createElement('div');
  document.body.appendChild(container);
  const section = mountGeolocationSection(container, {
    invoke, bus, t: (key, values) => (values ? `${key}:${JSON.stringify(values)}` : key), config, geolocation,
    getServices: () => ({ rasterBaseUrl: 'http://127.0.0.1:9', placeSearchBaseUrl: 'http://search.test' }),
    fetch: async (url, init) => { fetches.push([url, init]); return answer(url, init); },
    L: () => null, now: () => now, console: { error() {}, warn() {}, log() {} }, setInterval: () => 1, clearInterval: () => {},
  });
  const ref = (name) => container.querySelector(`[data-ref="${name}"]`);
  env = { bus, calls, config, container, section, ref, fetches, geolocation, setNow: (v) => { now = v; }, answer: (fn) => { answer = fn; } };
});

function addSource(name, type, fields = {}) {
  const { ref } = env;
  ref('addOpen').click();
  ref('addName').value = name;
  ref('addName').dispatchEvent(new window.Event('input'));
  ref('addType').value = type;
  ref('addType').dispatchEvent(new window.Event('change'));
  for (const [key, value] of Object.entries(fields)) ref('addFields').querySelector(`[data-field="${key}"]`).value = value;
  assert.equal(ref('addSubmit').disabled, false);
  ref('addSubmit').click();
}

test('a source added and connected starts with its fields as the command configuration', async () => {
  addSource('Boat', 'nmea_tcp', { host: '10.0.0.5' });
  await flush();
  const [entry] = env.config.record.geolocation.sources;
  assert.deepEqual([entry.name, entry.type, entry.config], ['Boat', 'nmea_tcp', { host: '10.0.0.5', tcp_port: '10110' }]);
  assert.equal(env.config.record.geolocation.activeSourceId, entry.id);
  assert.match(entry.id, /^gps-\d+-5000$/);
  const card = env.container.querySelector('.geo-source-card');
  assert.ok(card.classList.contains('is-troubled'));  // active but not started yet
  assert.equal(card.querySelector('[data-ref="typeIcon"]').textContent, '\u{1F310}', 'the header shows the type icon');
  assert.deepEqual([...card.querySelectorAll('.geo-arrow')].map((b) => b.getAttribute('aria-label')),
    ['settings.geolocation.sources.moveUp', 'settings.geolocation.sources.moveDown']);
  const chevron = card.querySelector('.geo-chevron');
  const disclosure = () => [chevron.getAttribute('aria-expanded'), card.querySelector('[data-ref="detail"]').classList.contains('hidden')];
  assert.equal(chevron.getAttribute('aria-label'), 'settings.geolocation.sources.details');
  assert.deepEqual(disclosure(), ['false', true]);
  chevron.click();
  assert.deepEqual(disclosure(), ['true', false], 'the chevron says the detail is open');
  chevron.click();
  assert.deepEqual(disclosure(), ['false', true]);
  card.querySelector('[data-action="connect"]').click();
  await flush();
  await flush();
  assert.deepEqual(env.calls.filter(([n]) => n === 'gps_set_source'),
    [['gps_set_source', { config: { source_type: 'nmea_tcp', host: '10.0.0.5', tcp_port: 10110 } }]]);
  assert.ok(env.container.querySelector('.geo-source-card').classList.contains('is-connected'));
  assert.equal(env.ref('livePanel').classList.contains('hidden'), false);

  env.bus.emit('gps:update', { lat: 51.5, lon: -0.12, accuracy: 4, satellites: 8, source: 'nmea_tcp' });
  assert.equal(env.ref('liveLat').textContent, '51.5000\u00B0');
  assert.equal(env.ref('liveAccuracy').textContent, '\u00B14.0utils.units.m');
  assert.match(env.ref('liveLabel').textContent, /connectedTo.*nmea_tcp/);
  assert.equal(env.ref('useGps').classList.contains('hidden'), false);

  env.container.querySelector('.geo-source-card [data-action="remove"]').click();
  await flush();
  await flush();
  assert.ok(env.calls.some(([n]) => n === 'gps_stop_source'));
  assert.deepEqual(env.config.record.geolocation.sources, []);
  assert.equal(env.config.record.geolocation.activeSourceId, null);
  assert.equal(env.ref('livePanel').classList.contains('hidden'), true);
  assert.equal(env.ref('liveLabel').textContent, 'settings.geolocation.position.noSource');
});

test('a port field that is not a number goes out as NaN, which the bridge sends as null', async () => {
  addSource('Radio', 'nmea_udp', { udp_port: 'abc' });
  await flush();
  env.container.querySelector('.geo-source-card [data-action="connect"]').click();
  await flush();
  const [[, { config }]] = env.calls.filter(([n]) => n === 'gps_set_source');
  assert.equal(JSON.stringify(config), '{"source_type":"nmea_udp","udp_port":null,"udp_sender":""}');
});

test('the UDP form pre-fills the port only: the source listens on every address, from any sender unless one is named', () => {
  const { ref } = env;
  ref('addOpen').click();
  ref('addType').value = 'nmea_udp';
  ref('addType').dispatchEvent(new window.Event('change'));
  const fields = [...ref('addFields').querySelectorAll('[data-field]')].map((input) => [input.dataset.field, input.value]);
  assert.deepEqual(fields, [['udp_port', '10110'], ['udp_sender', '']]);
});

test('place search at most once a second, then saving the hand-set location', async () => {
  const events = [];
  env.bus.on('location:manual-set', (p) => events.push(p));
  env.ref('search').value = 'Edinburgh';
  env.ref('searchButton').click();
  env.ref('searchButton').click();
  await flush();
  assert.equal(env.fetches.length, 1);
  assert.equal(env.fetches[0][0], 'http://search.test/search?format=json&q=Edinburgh');
  assert.equal(env.fetches[0][1].headers['User-Agent'], 'palox-vozedudoz/1.0');
  assert.equal(env.ref('lat').textContent, '55.9533\u00B0');
  env.setNow(6_100);
  env.ref('searchButton').click();
  assert.equal(env.fetches.length, 2);
  await flush();

  env.ref('saveLocation').click();
  await flush();
  assert.deepEqual(env.config.record.location, { lat: 55.9533, lon: -3.1883, alt: null, source: 'manual' });
  assert.deepEqual(env.calls.at(-1), ['set_collector_manual_gps', { lat: 55.9533, lon: -3.1883 }]);
  assert.deepEqual(events, [{ lat: 55.9533, lon: -3.1883, alt: null, source: 'manual' }]);
  assert.equal(env.ref('saveLocation').classList.contains('hidden'), true);
});

// Whatever the service answers, a search that finds no place says so, and why, under the field.
test('a failed place search says that it failed and why; a search without a match says so', async () => {
  const reply = (status, json) => async () => ({ ok: status >= 200 && status < 300, status, json });
  const cases = [
    // [the service's answer, the status line]
    [async () => { throw new TypeError('Failed to fetch'); }, 'settings.geolocation.location.searchFailed:{"reason":"common.serviceFailure.unreachable"}'],
    // An answer without the headers a browser needs (a 500 or an HTML page) fails fetch() as no answer
    // does; asked without reading, it comes: the service answered, unreadably.
    [async (url, init) => {
      if (init?.mode === 'no-cors') return { type: 'opaque', ok: false, status: 0 };
      throw new TypeError('Failed to fetch');
    }, 'settings.geolocation.location.searchFailed:{"reason":"common.serviceFailure.unreadable"}'],
    [reply(503, async () => ({ error: 'busy' })), 'settings.geolocation.location.searchFailed:{"reason":"common.serviceFailure.status:{\\"status\\":\\"503\\"}"}'],
    [reply(200, async () => { throw new SyntaxError('Unexpected token <'); }), 'settings.geolocation.location.searchFailed:{"reason":"common.serviceFailure.unreadable"}'],
    [reply(200, async () => ({ lat: '1', lon: '2' })), 'settings.geolocation.location.searchFailed:{"reason":"common.serviceFailure.unreadable"}'],
    [reply(200, async () => [{ name: 'no position' }]), 'settings.geolocation.location.searchFailed:{"reason":"common.serviceFailure.unreadable"}'],
    [async () => { throw new DOMException('timed out', 'TimeoutError'); }, 'settings.geolocation.location.searchFailed:{"reason":"common.serviceFailure.timedOut"}'],
    [reply(200, async () => []), 'settings.geolocation.location.noPlace'],
  ];
  let at = 10_000;
  for (const [answer, line] of cases) {
    env.answer(answer);
    at += 2_000;
    env.setNow(at);
    env.ref('search').value = 'Nowhere';
    env.ref('searchButton').click();
    await flush();
    await flush();
    assert.equal(env.ref('searchStatus').classList.contains('hidden'), false, line);
    assert.equal(env.ref('searchStatus').textContent, line);
    assert.equal(env.ref('lat').textContent, '\u2014', 'the marker stays where it was');
  }
  env.answer(reply(200, async () => [{ lat: '55.9533', lon: '-3.1883' }]));
  env.setNow(at + 2_000);
  env.ref('searchButton').click();
  await flush();
  await flush();
  assert.equal(env.ref('searchStatus').classList.contains('hidden'), true);
  assert.equal(env.ref('lat').textContent, '55.9533\u00B0');
});

test('endpoint summaries and console filters', () => {
  const cases = [
    [{ type: 'serial', config: { port: '/dev/ttyUSB0' } }, '/dev/ttyUSB0'],
    [{ type: 'nmea_tcp', config: { host: 'h', tcp_port: '' } }, 'h:10110'],
    [{ type: 'nmea_tcp', config: {} }, null],
    [{ type: 'nmea_udp', config: { udp_port: 5000 } }, ':5000'],
    [{ type: 'gpsd', config: { host: 'localhost' } }, 'localhost:2947'],
    [{ type: 'starlink', config: {} }, '192.168.100.1:9200'],
    [{ type: 'manual', config: {} }, null],
  ];
  for (const [entry, text] of cases) assert.equal(describeSourceEndpoint(entry), text, entry.type);
  const filters = [
    [{ raw: '$GNRMC,1*00' }, 'RMC', true],
    [{ raw: '$GPGGA,1*00' }, 'RMC', false],
    [{ raw: '{"class":"TPV","lat":1}' }, 'TPV', true],
    [{ raw: '{"class": "TPV"}' }, 'TPV', true],
    [{}, 'GGA', false],
    [{}, 'all', true],
  ];
  for (const [entry, filter, match] of filters) assert.equal(matchesFilter(entry, filter), match, `${entry.raw} ${filter}`);
});
