// The constellation view's data side: OMM → TLE, the store, shells, launches, matching and the
// small HUD helpers.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { ommToLines, parseOMMJSON, tleChecksum, tleEpoch, tleExponent } from '../../frontend/js/constellation/omm.js';
import {
  ageClass, ageText, boresightFrom, confidenceOf, createConstellation, needsRefresh, roundTripCheck, shellFor,
} from '../../frontend/js/constellation/constellation-data.js';
import { SPARK_MAX, polarPoint, pushSpark, sparkY } from '../../frontend/js/constellation/hud-canvas.js';
import { confidenceText, matchCells, pickNearest, roundTripBadge, selectedCells } from '../../frontend/js/constellation/starlink-viewer.js';
import { tleFileToOmm } from '../e2e/constellation-service.mjs';
import en from '../../frontend/js/i18n/tables/en/index.js';
import de from '../../frontend/js/i18n/tables/de/index.js';
import fr from '../../frontend/js/i18n/tables/fr/index.js';
import uk from '../../frontend/js/i18n/tables/uk/index.js';
import { translate } from '../../frontend/js/i18n/translate.js';

const satellite = createRequire(import.meta.url)('../../node_modules/satellite.js/dist/satellite.min.js');
const DEG = Math.PI / 180;

const OMM = {
  OBJECT_NAME: 'STARLINK-1007', OBJECT_ID: '2019-074A', EPOCH: '2026-03-20T09:50:04.000', MEAN_MOTION: 15.06391,
  ECCENTRICITY: 0.0001796, INCLINATION: 53.0543, RA_OF_ASC_NODE: 123.4567, ARG_OF_PERICENTER: 88.1234, MEAN_ANOMALY: 271.9,
  EPHEMERIS_TYPE: 0, CLASSIFICATION_TYPE: 'U', NORAD_CAT_ID: 44713, ELEMENT_SET_NO: 999, REV_AT_EPOCH: 35000,
  BSTAR: 0.00028976, MEAN_MOTION_DOT: 0.0000123, MEAN_MOTION_DDOT: 0,
};

test('TLE fields as the classic columns write them', () => {
  const exps = [[0, ' 00000-0'], [undefined, ' 00000-0'], [0.00028976, ' 28976-3'], [-0.00012, '-12000-3'], [0.999999, ' 10000+1'], [1.5e-5, ' 15000-4']];
  for (const [v, want] of exps) assert.equal(tleExponent(v), want, String(v));
  assert.equal(tleEpoch('2026-03-20T09:50:04.000'), '26079.40976852');
  assert.equal(tleEpoch('2026-03-20T10:50:04.000+01:00'), '26079.40976852');
  assert.equal(tleEpoch('2026-01-01T00:00:00Z'), '26001.00000000');
  const [l1, l2] = ommToLines(OMM);
  assert.equal(l1, '1 44713U          26079.40976852  .00001230  00000-0  28976-3 0  9995');
  assert.equal(l2.slice(0, 68), '2 44713  53.0543 123.4567 0001796  88.1234 271.9000 15.0639100035000');
  for (const line of [l1, l2]) {
    assert.equal(line.length, 69);
    assert.equal(Number(line[68]), tleChecksum(line.slice(0, 68)));
  }
  const negative = ommToLines({ ...OMM, MEAN_MOTION_DOT: -0.00001, NORAD_CAT_ID: 123456 })[0];
  assert.equal(negative.slice(0, 7), '1 23456');
  assert.equal(negative.slice(33, 43), '-.00001000');
});

test('entries: supplemental from 799500, launch keys, unconvertible records skipped', () => {
  const entries = parseOMMJSON([
    { ...OMM, NORAD_CAT_ID: 799500, OBJECT_ID: '2026-241B' },
    { ...OMM, NORAD_CAT_ID: 799499, OBJECT_ID: 'TBA', OBJECT_NAME: undefined },
    { ...OMM, NORAD_CAT_ID: undefined },
    { ...OMM, EPOCH: 'not a date' },
    null,
  ]);
  assert.deepEqual(entries.map((e) => [e.norad_id, e.supplemental, e.launch, e.name]), [
    ['799500', true, '2026-241', 'STARLINK-1007'], ['799499', false, null, 'UNKNOWN']]);
  assert.deepEqual(parseOMMJSON({ records: [] }), []);
});

test('the shipped element sets read back through SGP4 into every shell', () => {
  const records = tleFileToOmm(readFileSync(new URL('../../frontend/data/starlink.tle', import.meta.url), 'utf8'));
  assert.ok(records.length >= 1000);
  const text = readFileSync(new URL('../../frontend/data/starlink.tle', import.meta.url), 'utf8').split('\n');
  for (let i = 0; i + 2 < text.length; i += 3) {
    assert.equal(text[i].length, 24);
    for (const line of [text[i + 1], text[i + 2]]) assert.equal(Number(line[68]), tleChecksum(line.slice(0, 68)), line);
  }
  const data = createConstellation({ sat: satellite, now: () => Date.UTC(2026, 11, 15, 12) });
  assert.equal(data.buildStore(parseOMMJSON(records)), records.length);
  const s = data.store.values().next().value;
  assert.ok(s.cartesian && Math.abs(Math.hypot(s.cartesian.x, s.cartesian.y, s.cartesian.z) - 6.37e6) < 3e4);
  assert.ok(s.currentAltKm > 500 && s.currentAltKm < 600, String(s.currentAltKm));
  const counts = data.shellCounts();
  for (const id of ['97', '70', '53', '43', '30']) assert.ok(counts[id] > 0, id);
  assert.deepEqual(data.launchGroups().map((g) => [g.launch, g.ids.length]), [['2026-241', 21], ['2026-240', 22]]);
  const track = data.groundTrack(s.norad_id);
  assert.equal(track.length, 541);
  const gateways = JSON.parse(readFileSync(new URL('../../frontend/data/gateways.json', import.meta.url), 'utf8'));
  assert.equal(data.setStations(gateways), gateways.length);
  for (const g of gateways) assert.match(g.uuid, /^[0-9a-f]{8}$/);
});

test('a failed fetch leaves no satellites and no ages, with its reason; a later failure keeps the set shown', async () => {
  const text = readFileSync(new URL('../../frontend/data/starlink.tle', import.meta.url), 'utf8');
  const log = { log() {}, warn() {} };
  const data = createConstellation({ sat: satellite, now: () => Date.UTC(2026, 11, 15, 12), log });
  const refused = async () => { throw new Error('TLE metadata fetch failed'); };
  assert.deepEqual(await data.loadDataset(refused), []);
  assert.equal(data.bookkeeping(), null);
  assert.equal(data.failure(), 'TLE metadata fetch failed');
  assert.equal(needsRefresh(data.bookkeeping()?.fetchedAt), true, 'the service is asked again at the next check');

  const service = async () => JSON.stringify({ records: tleFileToOmm(text).slice(0, 5), fetchedAt: 1, source: 'palox', freshness: 'fresh' });
  const entries = await data.loadDataset(service);
  assert.equal(entries.length, 5);
  assert.equal(data.failure(), null);
  data.buildStore(entries);
  assert.deepEqual(await data.loadDataset(refused), []);
  assert.equal(data.bookkeeping().source, 'palox', 'a failed refresh changes nothing shown');
  assert.equal(data.failure(), 'TLE metadata fetch failed');
});

test('shell bands by inclination', () => {
  const cases = [[97.6, '97'], [80.01, '97'], [80, '70'], [53.05, '53'], [50.5, '48'], [43, '43'], [36, '38'], [33, '30'], [0, '30']];
  for (const [inc, id] of cases) assert.equal(shellFor(inc), id, String(inc));
});

// A stand-in SGP4 library whose look angles are set per satellite.
function lookStub(looks) {
  return {
    twoline2satrec: (l1) => ({ id: l1, inclo: 53 * DEG }),
    propagate: (satrec) => ({ position: { x: 1, y: 2, z: 3, id: satrec.id } }),
    gstime: () => 0,
    eciToGeodetic: () => ({ longitude: 0.1, latitude: 0.2, height: 550 }),
    degreesLong: (r) => r / DEG,
    degreesLat: (r) => r / DEG,
    eciToEcf: (eci) => eci,
    ecfToLookAngles: (_observer, ecf) => looks[ecf.id],
  };
}
const entry = (id) => ({ name: `S${id}`, norad_id: id, line1: id, line2: id, supplemental: false, launch: null });

test('matching: the 10° horizon, the nearest wins, confidence from distance and crowding', () => {
  const dish = { lat: 51.5, lon: -0.1, alt: 30 };
  const bore = { azimuth: 180, elevation: 60 };
  const at = (az, el, range = 600) => ({ azimuth: az * DEG, elevation: el * DEG, rangeSat: range });
  const run = (looks) => {
    const data = createConstellation({ sat: lookStub(looks), now: () => 1000 });
    data.buildStore(Object.keys(looks).map(entry));
    return data.match(dish, bore);
  };
  let r = run({ a: at(180, 9.9), b: at(180, 10.0) });
  assert.deepEqual(r.visible.map((v) => v.norad_id), ['b']);
  r = run({ a: at(180, 52), b: at(90, 60) });
  assert.equal(r.match.norad_id, 'a');
  assert.equal(r.match.angular_distance_deg, 8);
  assert.equal(r.match.confidence, 'High');
  r = run({ a: at(180, 52), b: at(180, 55), c: at(180, 65), d: at(180, 66) });
  assert.equal(r.match.confidence, 'Medium');
  assert.equal(r.match.norad_id, 'b');
  assert.deepEqual(run({ a: at(180, 60) }).match.norad_id, 'a');
  assert.equal(createConstellation({ sat: lookStub({}) }).match(dish, null).match, null);
  const cases = [[51, 1, 'NoMatch'], [50, 1, 'Low'], [24.9, 9, 'Medium'], [9.9, 3, 'High'], [9.9, 4, 'Medium'], [25, 0, 'Low']];
  for (const [g, k, want] of cases) assert.equal(confidenceOf(g, k), want, `${g} ${k}`);
});

test('boresight only from an online dish with a non-zero direction; round-trip plausibility', () => {
  const alignment = { boresightAzimuthDeg: -90, boresightElevationDeg: 70 };
  assert.deepEqual(boresightFrom({ dishOnline: true, alignment }), { azimuth: 270, elevation: 70, desiredAzimuth: 270, desiredElevation: 70 });
  assert.equal(boresightFrom({ dishOnline: false, alignment }), null);
  assert.equal(boresightFrom({ dishOnline: true, alignment: { boresightAzimuthDeg: 0, boresightElevationDeg: 0 } }), null);
  assert.deepEqual(roundTripCheck(600, 5.6, true), { expectedMs: 7, plausible: false });
  assert.equal(roundTripCheck(600, 5.61, true).plausible, true);
  assert.equal(roundTripCheck(600, 0, true), null);
  assert.equal(roundTripCheck(600, 30, false), null);
});

test('dataset age: refresh from 30 minutes, texts and colours', () => {
  assert.equal(needsRefresh(0, 1_799_999), false);
  assert.equal(needsRefresh(0, 1_800_000), true);
  assert.equal(needsRefresh(undefined, 5), true);
  const ages = [[59_999, '0m', '0 min'], [2_520_000, '42m', '42 min'], [11_100_000, '3h 5m', '3 h 5 min'], [NaN, '—', '—']];
  const english = (key, values) => translate({ en }, ['en'], key, values);
  const german = (key, values) => translate({ de, en }, ['de', 'en'], key, values);
  for (const [ms, want, inGerman] of ages) assert.deepEqual([ageText(ms, english), ageText(ms, german)], [want, inGerman]);
  assert.deepEqual([11_699_999, 11_700_000, 23_399_999, 23_400_000].map(ageClass), ['success', 'warning', 'warning', 'error']);
});

test('sparkline buffers and sky plot geometry', () => {
  const buffers = { latency: [], drops: [], markers: [] };
  for (let i = 0; i < SPARK_MAX; i += 1) pushSpark(buffers, i, null);
  buffers.markers.push({ idx: 0, closer: true }, { idx: 5, closer: false });
  pushSpark(buffers, 1, 0.01);
  assert.equal(buffers.latency.length, SPARK_MAX);
  assert.equal(buffers.latency[0], 1);
  assert.deepEqual(buffers.markers, [{ idx: 4, closer: false }]);
  assert.equal(sparkY(60, 60, 0), 2);
  assert.equal(sparkY(200, 60, 0), 2);
  assert.equal(sparkY(0, 0.1, 40), 78);
  const near = (p, x, y) => Math.abs(p.x - x) < 1e-9 && Math.abs(p.y - y) < 1e-9;
  assert.ok(near(polarPoint(0, 0), 140, 20), 'north at the top');
  assert.ok(near(polarPoint(90, 0), 20, 140), 'east on the left');
  assert.ok(near(polarPoint(123, 90), 140, 140), 'zenith in the centre');
  assert.ok(near(polarPoint(180, -5), 140, 260), 'below the horizon drawn on it');
});

test('a click picks the nearest satellite within 20 px', () => {
  const screen = [{ id: 'a', x: 100, y: 100 }, { id: 'b', x: 110, y: 100 }];
  assert.equal(pickNearest(screen, 108, 100), 'b');
  assert.equal(pickNearest(screen, 100, 119), 'a');
  assert.equal(pickNearest(screen, 100, 121), null);
});

test('the satellite panel words its rows and its round-trip badge in the interface language', () => {
  const say = (tables, order) => (key, values, fallback) => {
    const text = translate(tables, order, key, values);
    return text && text !== key ? text : fallback;
  };
  const english = say({ en }, ['en']);
  const german = say({ de, en }, ['de', 'en']);
  const match = { azimuth_deg: 123.44, elevation_deg: 61.26, slant_range_km: 612.4, slant_range_exact_km: 600, angular_distance_deg: 2.04 };
  const record = { dishOnline: true, latency: 5.6, download: 212.4, upload: 18.2 };
  const labels = (cells) => cells.map(([label]) => label);
  assert.deepEqual(matchCells(match, record, english), [
    ['Az', '123.4°'], ['El', '61.3°'], ['Range', '612 km'], ['Sep', '2.0°'], ['Latency', '6 ms'], ['Down', '212 Mbps'], ['Up', '18 Mbps'],
  ]);
  assert.deepEqual(labels(matchCells(match, record, german)), ['Az.', 'El.', 'Entfernung', 'Abst.', 'Latenz', 'Download', 'Upload']);
  assert.deepEqual(matchCells(match, { dishOnline: false }, german).slice(4).map(([, value]) => value), ['--', '--', '--']);
  const satellite = { currentLat: 48.1234, currentLon: -11.5, currentAltKm: 550.4 };
  assert.deepEqual(selectedCells(satellite, english), [['Lat', '48.12°'], ['Lon', '-11.50°'], ['Alt', '550 km']]);
  assert.deepEqual(labels(selectedCells(satellite, german)), ['Breite', 'Länge', 'Höhe']);
  assert.deepEqual(roundTripBadge(match, record, english), { text: 'RTT?', title: '5.6 ms < 7.0 ms' });
  assert.equal(roundTripBadge(match, { ...record, latency: 30 }, german), null);
  const french = say({ fr, en }, ['fr', 'en']);
  assert.equal(roundTripBadge(match, record, french).text, 'RTT ?');
  assert.deepEqual(['High', 'Medium', 'Low'].map((c) => confidenceText(c, english)), ['High', 'Medium', 'Low']);
  assert.deepEqual(['High', 'Medium', 'Low'].map((c) => confidenceText(c, german)), ['Hoch', 'Mittel', 'Niedrig']);
  // A Cyrillic table's own units, not the English ones.
  const ukrainian = say({ uk, en }, ['uk', 'en']);
  const values = (cells) => cells.map(([, value]) => value);
  assert.deepEqual(values(matchCells(match, record, ukrainian)).slice(2, 5), ['612 км', '2.0°', '6 мс']);
  assert.equal(values(selectedCells(satellite, ukrainian))[2], '550 км');
  assert.equal(roundTripBadge(match, record, ukrainian).title, '5.6 мс < 7.0 мс');
});

test('the dish position and the no-match line are written again by a binding pass in the new language', async () => {
  const { JSDOM } = await import('jsdom');
  const { bindPage } = await import('../../frontend/js/i18n/bind.js');
  const { setNumberLocale } = await import('../../frontend/js/core/number-text.js');
  const { writeDishPosition, writeNoMatch, clearPanelKeys } = await import('../../frontend/js/constellation/panel-texts.js');
  const { document } = new JSDOM('<span id="lat"></span><span id="lon"></span><span id="name"></span><div id="norad"></div>').window;
  const [lat, lon, name, norad] = ['lat', 'lon', 'name', 'norad'].map((id) => document.getElementById(id));
  let chain = ['en'];
  const say = (key, values) => translate({ en, de }, chain, key, values);
  writeDishPosition(lat, lon, { lat: 48.1173, lon: 11.5 });
  writeNoMatch(name, norad, true, say);
  assert.deepEqual([lat.textContent, norad.textContent], ['48.1173', 'Searching...']);
  try {
    chain = ['de', 'en'];
    setNumberLocale('de-DE');
    bindPage(document.body, say, say);
    assert.deepEqual([lat.textContent, lon.textContent], ['48,1173', '11,5000']);
    assert.equal(norad.textContent, say('starlink.searching'));
    assert.notEqual(norad.textContent, 'Searching...');
    // A matched satellite's own name is not overwritten by the key of the earlier state.
    clearPanelKeys(name, norad, 'STARLINK-1007');
    bindPage(document.body, say, say);
    assert.equal(name.textContent, 'STARLINK-1007');
  } finally {
    setNumberLocale('en-GB');
  }
});
