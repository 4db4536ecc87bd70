// Map services and their token, the strip card's position handling and hint, the modal's
// fields and the route map's segments, colours, colour legend and live points.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EventBus } from '../../frontend/js/core/event-bus.js';
import { installTileTokenInjection, isUnderBase, mapServices, TILE_ENDPOINT_KEY } from '../../frontend/js/geo/map-services.js';
import { createLocationMaps, HINT_DELAY_MS } from '../../frontend/js/geo/location-maps.js';
import { litBars, modalFields } from '../../frontend/js/geo/location-modal.js';
import { readGpsUpdate } from '../../frontend/js/geo/position.js';
import { createRouteMap, performanceScore, routeColour, routeSegments, COLOURS } from '../../frontend/js/geo/route-map.js';
import { drawRouteLegend, legendRows } from '../../frontend/js/geo/route-legend.js';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';
import { flatten } from '../../tools/i18n-check/checks.mjs';
import { JSDOM } from 'jsdom';

const storage = (entries = {}) => ({ getItem: (k) => entries[k] ?? null });

test('the tile token goes only to the tile service\'s origin and path', async () => {
  const cases = [
    ['https://tiles.example/planet/1/0/0.mvt', 'https://tiles.example', true],
    ['https://tiles.example.evil/planet/1/0/0.mvt', 'https://tiles.example', false],
    ['https://tiles.example:8443/planet/1.mvt', 'https://tiles.example', false],
    ['http://tiles.example/planet/1.mvt', 'https://tiles.example', false],
    ['https://cdn.example/tiles/planet/1.mvt', 'https://cdn.example/tiles', true],
    ['https://cdn.example/tilesX/planet/1.mvt', 'https://cdn.example/tiles', false],
    ['https://cdn.example/tiles', 'https://cdn.example/tiles', true],
    ['https://tiles.example/x', '', false],
  ];
  for (const [url, base, expected] of cases) assert.equal(isUnderBase(url, base), expected, `${url} under ${base}`);

  const sent = [];
  const target = { fetch: async (input, init = {}) => { sent.push([String(input), init.headers?.get?.('X-Palox-Tiles') ?? null]); return {}; } };
  installTileTokenInjection(() => ({ tileBaseUrl: 'https://tiles.example', tileToken: 'ab'.repeat(16) }), target);
  installTileTokenInjection(() => ({ tileBaseUrl: 'https://other', tileToken: 'zz' }), target);  // once only
  await target.fetch('https://tiles.example/planet/1/0/0.mvt');
  await target.fetch('https://tiles.example.evil/planet/1/0/0.mvt', {});
  assert.deepEqual(sent, [['https://tiles.example/planet/1/0/0.mvt', 'ab'.repeat(16)], ['https://tiles.example.evil/planet/1/0/0.mvt', null]]);
});

test('map service settings and the local-storage override', () => {
  const record = { mapServices: { tileBaseUrl: 'https://t.example/', tileToken: 'k', rasterBaseUrl: 'https://r.example' } };
  assert.deepEqual(
    [mapServices(record, storage()).tileBaseUrl, mapServices(record, storage()).tileToken, mapServices(record, storage()).rasterBaseUrl],
    ['https://t.example', 'k', 'https://r.example'],
  );
  const override = storage({ [TILE_ENDPOINT_KEY]: JSON.stringify({ url: 'http://127.0.0.1:5/' }) });
  assert.equal(mapServices(record, override).tileBaseUrl, 'http://127.0.0.1:5');
  assert.equal(mapServices(record, override).tileToken, '');
  assert.equal(mapServices(null, storage()).tileBaseUrl, '');
});

test('both forms of gps:update are read', () => {
  assert.deepEqual(readGpsUpdate({ lat: 1, lon: 2, alt: 0, accuracy: 3, satellites: 4, source: 'gpsd' }),
    { lat: 1, lon: 2, alt: 0, accuracy: 3, satellites: 4, source: 'gpsd', dish: false });
  const dish = JSON.stringify({ dishGetLocation: { lla: { lat: 48.1, lon: 11.5, alt: 519 }, sigmaM: 4.2 } });
  assert.deepEqual(readGpsUpdate(dish), { lat: 48.1, lon: 11.5, alt: 519, accuracy: 4.2, satellites: null, source: 'starlink', dish: true });
  assert.equal(readGpsUpdate({ get_location: { lla: { lat: null, lon: 1 } } }), null);
  assert.equal(readGpsUpdate('not json'), null);
});

function mapsHarness({ saved = null, promptDismissed = false } = {}) {
  const bus = new EventBus();
  const calls = [];
  const events = [];
  let location = { lat: saved?.lat ?? null, lon: saved?.lon ?? null, alt: null, source: saved?.source ?? null, promptDismissed };
  let saves = 0;
  const timers = [];
  const config = {
    getSavedPosition: () => (location.lat === null ? null : { ...location }),
    getLocation: () => location,
    setSavedPosition: (p) => { location = { ...location, ...p }; },
    saveConfig: () => { saves += 1; return Promise.resolve(true); },
    getActiveGpsSource: () => ({ type: 'nmea_tcp', name: 'Boat' }),
  };
  const card = { updates: [], sources: [], update(p) { this.updates.push(p); }, setSource(type, name) { this.sources.push([type, name]); }, getMapTrigger: () => null };
  for (const name of ['gps:hint-show', 'gps:hint-hide']) bus.on(name, (p) => events.push([name, p]));
  let weather = 0;
  const maps = createLocationMaps({
    bus, config, t: (k) => k, invoke: async (...a) => { calls.push(a); }, getServices: () => ({ docsBaseUrl: 'https://docs.example' }),
    refreshWeather: () => { weather += 1; }, L: () => null, setTimer: (fn, ms) => { timers.push([fn, ms]); return timers.length; },
    clearTimer: (id) => { timers[id - 1] = null; }, doc: null, console: { debug() {} },
  });
  maps.initLocationMaps({ locationCard: card });
  const fireHint = () => { const entry = timers.find((tm) => tm && tm[1] === HINT_DELAY_MS); entry?.[0](); };
  return { bus, maps, card, calls, events, fireHint, location: () => location, saves: () => saves, weather: () => weather };
}

test('GPS positions are saved unless the saved location is manual, and only when they moved', () => {
  const cases = [
    [null, { lat: 51.5, lon: -0.12 }, { lat: 51.5, lon: -0.12, source: 'gps' }, 1],
    [{ lat: 51.5, lon: -0.12, source: 'gps' }, { lat: 51.5005, lon: -0.1204 }, { lat: 51.5, lon: -0.12 }, 0],
    [{ lat: 51.5, lon: -0.12, source: 'gps' }, { lat: 51.5008, lon: -0.1204 }, { lat: 51.5008, lon: -0.1204 }, 1],
    [{ lat: 10, lon: 10, source: 'manual' }, { lat: 51.5, lon: -0.12 }, { lat: 10, lon: 10, source: 'manual' }, 0],
  ];
  for (const [saved, position, expected, saves] of cases) {
    const h = mapsHarness({ saved });
    h.bus.emit('gps:update', { ...position, alt: 0, source: 'nmea_tcp' });
    for (const [key, value] of Object.entries(expected)) assert.equal(h.location()[key], value, `${JSON.stringify(saved)} ${key}`);
    assert.equal(h.saves(), saves);
    assert.deepEqual(h.card.updates.at(-1), { lat: position.lat, lon: position.lon, alt: 0 });
    assert.deepEqual(h.card.sources.at(-1), ['nmea_tcp', 'Boat']);
  }
  const dish = mapsHarness();
  dish.bus.emit('gps:update', { getLocation: { lla: { lat: 48.1, lon: 11.5, alt: 519 } } });
  assert.deepEqual(dish.card.sources.at(-1), ['starlink', null]);
});

test('the hint: a saved location is shown, else the prompt, and a first position hides it', () => {
  const prompt = mapsHarness();
  prompt.fireHint();
  assert.equal(prompt.events[0][0], 'gps:hint-show');
  assert.equal(prompt.events[0][1].isLocationPrompt, true);
  assert.equal(prompt.maps.currentGpsHint().linkText, 'location.promptAction');
  prompt.bus.emit('gps:update', { lat: 1, lon: 2 });
  assert.equal(prompt.events.at(-1)[0], 'gps:hint-hide');
  assert.equal(prompt.maps.currentGpsHint(), null);

  const help = mapsHarness({ promptDismissed: true });
  help.fireHint();
  assert.equal(help.events[0][1].url, 'https://docs.example/en/docs/troubleshooting/gps-location/');

  const saved = mapsHarness({ saved: { lat: 10, lon: 20, source: 'manual' } });
  saved.fireHint();
  assert.deepEqual(saved.events, []);
  assert.deepEqual(saved.calls, [['set_collector_manual_gps', { lat: 10, lon: 20 }]]);
  assert.deepEqual(saved.card.sources.at(-1), ['manual', null]);

  const early = mapsHarness();
  early.bus.emit('gps:update', { lat: 1, lon: 2 });
  early.fireHint();
  assert.deepEqual(early.events, []);
});

test('modal fields and satellite bars', () => {
  const t = (k) => ({ 'utils.units.m': 'м' }[k] ?? k);
  assert.deepEqual(modalFields(null, null, {}, t).latitude, '\u2014');
  const gps = modalFields({ lat: 51.5, lon: -0.12, alt: 0, accuracy: 4.6, source: 'gps' }, { accuracy: 4.6 }, { satellites: 7, gpsValid: false }, t);
  assert.deepEqual([gps.latitude, gps.altitude, gps.accuracy, gps.gpsBadge, gps.otherBadge, gps.satellites],
    ['51.500000\u00B0', '0 м', '\u00B15 м', 'location.noFix', null, 7]);
  const manual = modalFields({ lat: 1, lon: 2, alt: null, source: 'manual' }, null, {}, t);
  assert.deepEqual([manual.altitude, manual.accuracy, manual.gpsBadge, manual.otherBadge], ['\u2014', '\u2014', null, 'location.manualBadge']);
  assert.deepEqual([0, 7, 13, 14, 40].map(litBars), [0, 3, 6, 6, 6]);
});

const sample = (timestamp, gps, extra = {}) => ({ timestamp, gps, latency: 20, dropRate: 0, download: 100, upload: 10, ...extra });

test('route segments break at gaps and missing positions', () => {
  const cases = [
    [[sample(0, { lat: 1, lon: 1 }), sample(9_000, { lat: 1, lon: 2 })], [[2, false]]],
    [[sample(0, { lat: 1, lon: 1 }), sample(12_000, { lat: 1, lon: 2 })], [[1, true], [1, false]]],
    [[sample(0, { lat: 1, lon: 1 }), sample(1_000, null), sample(2_000, { lat: 0, lon: 0 }), sample(3_000, null)], [[1, true], [1, false]]],
    [[sample(0, null)], []],
  ];
  for (const [samples, expected] of cases) {
    assert.deepEqual(routeSegments(samples).map((s) => [s.samples.length, s.gapAfter]), expected);
  }
});

test('route colours by metric', () => {
  const s = { latency: 120, dropRate: 3 };
  assert.equal(performanceScore(s), 40);
  assert.equal(routeColour(s, 'performance'), COLOURS.orange);
  assert.equal(routeColour(s, 'latency'), COLOURS.red);
  assert.equal(routeColour(s, 'dropRate'), COLOURS.orange);
  assert.equal(routeColour({}, 'other'), COLOURS.green);
  assert.equal(routeColour({ dropRate: 0 }, 'dropRate'), COLOURS.green);
});

test('the colour legend lists the route\'s four colours of each metric, green to red, with texts of the English table', () => {
  // One sample per colour, green to red, for each metric.
  const graded = {
    performance: [{ latency: 10, dropRate: 0 }, { latency: 60, dropRate: 3 }, { latency: 120, dropRate: 3 }, { latency: 120, dropRate: 6 }],
    latency: [{ latency: 30 }, { latency: 50 }, { latency: 100 }, { latency: 101 }],
    dropRate: [{ dropRate: 0 }, { dropRate: 2 }, { dropRate: 5 }, { dropRate: 5.1 }],
  };
  const english = flatten(TABLES.en);
  for (const [metric, samples] of Object.entries(graded)) {
    const rows = legendRows(metric);
    assert.deepEqual(rows.map((r) => r.colour), samples.map((s) => routeColour(s, metric)), metric);
    for (const { labelKey, descriptionKey } of rows) {
      assert.ok(english.has(labelKey) && english.has(descriptionKey), `${labelKey} ${descriptionKey}`);
    }
  }
  assert.deepEqual(legendRows('speed'), legendRows('performance'));

  const { window } = new JSDOM('<div id="route-color-legend" class="route-color-legend hidden"></div>');
  const el = window.document.getElementById('route-color-legend');
  drawRouteLegend(el, 'dropRate', (key) => `T(${key})`);
  assert.equal(el.classList.contains('hidden'), false);
  assert.deepEqual([...el.querySelectorAll('.route-legend-row')].map((row) => [row.querySelector('.route-legend-dot').style.background, row.textContent]), [
    ['rgb(34, 197, 94)', 'T(session.legendDropNone)T(session.legendDropNoneDesc)'],
    ['rgb(234, 179, 8)', 'T(session.legendDropMinor)T(session.legendDropMinorDesc)'],
    ['rgb(249, 115, 22)', 'T(session.legendDropDegraded)T(session.legendDropDegradedDesc)'],
    ['rgb(239, 68, 68)', 'T(session.legendDropSevere)T(session.legendDropSevereDesc)'],
  ]);
  drawRouteLegend(el, 'latency', (key) => key);
  assert.equal(el.querySelectorAll('.route-legend-row').length, 4);
  assert.equal(el.querySelector('.route-legend-desc').getAttribute('data-i18n'), 'session.legendLatencyExcellent');
});

// A Leaflet stand-in that records what the route map draws.
function fakeLeaflet() {
  const drawn = [];
  const layer = (kind, points, options) => {
    const item = {
      kind, points, options,
      addTo() { drawn.push(this); return this; }, bindTooltip() { return this; }, bindPopup(text) { this.popup = text; return this; },
      setStyle(s) { Object.assign(this.options, s); }, setLatLng(p) { this.points = p; }, getLatLngs: () => points, getBounds: () => bounds(points),
    };
    return item;
  };
  const bounds = (points) => Object.assign([...points], { isValid: () => points.length > 0 });
  const map = {
    size: { x: 600, y: 400 }, getSize() { return this.size; },
    view: null, setView(c, z) { this.view = [c, z]; return this; }, fitBounds(b, o) { this.fitted = o; }, removeLayer(l) { drawn.splice(drawn.indexOf(l), 1); },
    getZoom() { return this.view?.[1] ?? 0; }, getBounds: () => ({ contains: () => true }), panTo() {}, invalidateSize() {}, remove() {},
  };
  const L = { map: () => map, circleMarker: (p, o) => layer('circle', p, o), polyline: (p, o) => layer('line', p, o), latLngBounds: bounds };
  return { L, map, drawn };
}

test('drawing a route and following a live one', () => {
  const { L, map, drawn } = fakeLeaflet();
  const doc = { getElementById: () => ({ dataset: {} }) };
  const route = createRouteMap({ t: (k) => k, layerOptions: () => ({}), L: () => L, doc, setTimer: () => {} });
  assert.ok(route.createRouteMap('session-route-map'));
  assert.equal(route.drawRoute([], 'performance'), false);
  assert.equal(route.drawRoute([sample(0, { lat: 5, lon: 5 })]), true);
  assert.deepEqual(map.view, [[5, 5], 15]);
  assert.deepEqual(drawn.map((d) => d.popup?.split('<br>')[0]), ['<b>location.start</b>']);

  route.drawRoute([sample(0, { lat: 1, lon: 1 }), sample(1_000, { lat: 1, lon: 2 }, { latency: 120 }), sample(20_000, { lat: 1, lon: 3 })]);
  const popups = drawn.filter((d) => d.popup).map((d) => d.popup.split('<br>')[0]);
  assert.deepEqual(popups, ['<b>location.connectionLost</b>', '<b>location.connectionRestored</b>', '<b>location.start</b>', '<b>location.end</b>']);
  const coloured = drawn.filter((d) => d.kind === 'line' && d.options.weight === 4);
  assert.deepEqual(coloured.map((d) => d.options.color), [COLOURS.green]);

  route.startLiveRoute('latency');
  route.addLiveRoutePoint(sample(0, { lat: 0, lon: 10 }));  // exactly on the equator: left out
  route.addLiveRoutePoint(sample(0, { lat: 0.5, lon: 10 }));
  route.addLiveRoutePoint(sample(500, { lat: 0.7, lon: 0 }));  // on the prime meridian: left out
  route.addLiveRoutePoint(sample(1_000, { lat: 1, lon: 10 }, { latency: 200 }));
  route.addLiveRoutePoint(sample(2_000, { lat: null, lon: 10 }));
  route.addLiveRoutePoint(sample(2_500, { lat: 2, lon: 10 }));
  const lines = drawn.filter((d) => d.kind === 'line');
  assert.deepEqual(lines.map((d) => d.points), [[[0.5, 10], [1, 10]], [[1, 10], [2, 10]]]);
  assert.deepEqual(lines.map((d) => d.options.color), [COLOURS.green, COLOURS.red]);
  route.stopLiveRoute();
  assert.equal(route.isRecordingRoute(), false);
  assert.deepEqual(drawn.filter((d) => d.popup).map((d) => d.popup.split('<br>')[0]), ['<b>location.start</b>', '<b>location.end</b>']);
});

test('a route map on a tab not shown is not fitted; the highlight still draws and fits once shown', () => {
  const { L, map, drawn } = fakeLeaflet();
  const timers = [];
  const route = createRouteMap({ t: (k) => k, layerOptions: () => ({}), L: () => L, doc: { getElementById: () => ({ dataset: {} }) }, setTimer: (fn) => timers.push(fn) });
  route.createRouteMap('session-route-map');
  const samples = [0, 1_000, 2_000, 3_000].map((ms, i) => sample(ms, { lat: 1, lon: 1 + i }));
  route.drawRoute(samples);
  map.size = { x: 0, y: 0 };
  map.fitted = null;
  route.highlightRouteRange(1_000, 2_000);
  route.clearRouteHighlight();
  for (const fn of timers.splice(0)) fn();
  assert.equal(map.fitted, null, 'no fit into a map without a size');
  map.size = { x: 600, y: 400 };
  route.highlightRouteRange(1_000, 2_000);
  assert.deepEqual(map.fitted, { padding: [30, 30] });
  const highlight = drawn.filter((d) => d.options.color === '#22d3ee');
  assert.equal(highlight.length, 1);
  assert.deepEqual(highlight[0].points, [[1, 2], [1, 3]]);
});

test('the strip map moves only to a new position, and follows its card\'s size as it changes', () => {
  const bus = new EventBus();
  const views = [];
  let sized = 0;
  let resized = null;
  const map = { setView(centre, zoom) { views.push([...centre, zoom]); return this; }, invalidateSize() { sized += 1; } };
  const marker = { addTo() { return this; }, setLatLng() {} };
  class Observer {
    constructor(fn) { resized = fn; }
    observe() {}
  }
  const maps = createLocationMaps({
    bus, config: { getSavedPosition: () => ({ lat: 1, lon: 2, source: 'manual' }), getLocation: () => ({}), getActiveGpsSource: () => null },
    t: (k) => k, invoke: async () => {}, getServices: () => ({}), L: () => ({ map: () => map, circleMarker: () => marker }),
    setTimer: () => 0, clearTimer: () => {}, doc: { defaultView: { ResizeObserver: Observer } }, console: { debug() {} },
  });
  const card = { update() {}, setSource() {}, getMapTrigger: () => ({}) };
  maps.initLocationMaps({ locationCard: card });
  views.length = 0;
  for (const [lat, lon] of [[48.1, 11.5], [48.1, 11.5], [48.1, 11.5], [48.2, 11.5]]) bus.emit('gps:update', { lat, lon, source: 'gpsd' });
  assert.deepEqual(views, [[48.1, 11.5, 10], [48.2, 11.5, 10]]);
  const before = sized;
  resized();
  assert.equal(sized, before + 1, 'a new size of the card not given to the map');
});
