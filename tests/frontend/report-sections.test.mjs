// Report sections from the snapshot, the stored checks, the device information and the ping
// results: masking, filtering of placeholders, map counts, diagnostics texts and regions.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import en from '../../frontend/js/i18n/tables/en/index.js';
import hu from '../../frontend/js/i18n/tables/hu/index.js';
import uk from '../../frontend/js/i18n/tables/uk/index.js';
import { translate } from '../../frontend/js/i18n/translate.js';
import {
  buildDiagnosticsSection, buildEquipmentCards, buildObstructionSection, buildPingRegions, maskWanIp, obstructionSummary,
} from '../../frontend/js/report/report-sections.js';
import { classifyRegion } from '../../frontend/js/report/report-utils.js';

const t = (key, options) => translate({ en }, ['en'], key, options);
const ctx = { t, locale: 'en-GB' };

test('WAN addresses hide their host part, compressed IPv6 by its expanded form', () => {
  const cases = [
    ['203.0.113.7', '203.0.113.•••'],
    ['2001:db8:1:2:3:4:5:6', '2001:db8:1:2:••••'],
    ['2001:db8::1', '2001:db8:0:0:••••'],
    ['2001:db8:1::', '2001:db8:1:0:••••'],
    ['::1', '0:0:0:0:••••'],
    ['fe80::1:2:3:4%eth0', 'fe80:0:0:0:••••'],
    ['router.local', 'router.local'],
  ];
  for (const [address, masked] of cases) assert.equal(maskWanIp(address), masked, address);
});

test('device cards leave out placeholders and zeros and title-case the classes', () => {
  const deviceInfo = {
    dish: {
      id: 'ut01', hardwareVersion: 'UNKNOWN', softwareVersion: '—', uptime: '2d 3h', bootcount: 0, country: 'GB',
      classOfService: 'LOCAL_MOBILITY', mobilityClass: 'unknown', ethSpeedMbps: 1000,
    },
    router: { id: 'UNKNOWN', hardwareVersion: 'UNKNOWN', softwareVersion: '—', networkName: '', wanIp: '—', uptime: 'UNKNOWN', clients: 0 },
  };
  const cards = buildEquipmentCards({ snapshot: null, deviceInfo, summary: null, samples: [] }, ctx);
  assert.deepEqual(cards.dish.serial, { label: 'Serial', value: 'ut01', muted: false });
  assert.deepEqual(cards.dish.rows.map((r) => [r.label, r.value]), [['Uptime', '2d 3h'], ['Country', 'GB'], ['Service class', 'Local_mobility'], ['Ethernet', '1000 Mbps']]);
  assert.equal(cards.router, null);
  for (const card of [cards.dish, cards.power]) {
    for (const r of card.rows) assert.ok(r.value !== 'UNKNOWN' && r.value !== '—' && r.value !== '', `${r.label}: ${r.value}`);
  }
  assert.deepEqual(cards.power.rows.map((r) => [r.value, r.muted]), [['— W', false], ['— W', false], ['Not reported', true], ['Not reported', true]]);
  assert.equal(cards.weather, null);

  const fromSnapshot = buildEquipmentCards({
    snapshot: { device: { router: { id: 'rt1', wanIp: '2001:db8::1', clients: 3 } } }, deviceInfo,
    summary: { avgPower: 51.4, peakPower: 70 }, samples: [{ satellites: 10 }, { satellites: null }, { satellites: 14 }],
    weather: { tempMin: 4, tempMax: 4, humidityAvg: 80.4, windAvg: 3.26, conditions: ['light rain'] },
  }, ctx);
  assert.equal(fromSnapshot.dish, null);
  assert.deepEqual(fromSnapshot.router.rows.map((r) => r.value), ['2001:db8:0:0:••••', '3']);
  assert.deepEqual(fromSnapshot.power.rows.map((r) => r.value), ['51 W', '70 W', '8.0', '0 – 14']);
  assert.deepEqual(fromSnapshot.weather.rows.map((r) => r.value), ['4.0 °C', '80 %', '3.3 m/s', 'Light Rain']);
});

test('obstruction map counts: null and negative cells are unmapped', () => {
  const s = obstructionSummary({ obstruction: { snrData: [0.9, 0.7, 0.5, 0.3, 0.1, -1, null] } });
  assert.deepEqual([s.clear, s.partial, s.obstructed, s.unmapped], [2, 2, 1, 2]);
  assert.ok(Math.abs(s.mean - 0.5) < 1e-9);

  const empty = buildObstructionSection({ obstruction: { snrData: [-1, -1, null], fractionObstructed: 0.3, validS: 7500, timeObstructed: 42 } }, ctx);
  assert.equal(empty.snr, 'mean — · min —');
  assert.deepEqual(empty.coverage, ['0 clear', '0 partial', '0 obstructed']);
  assert.deepEqual([empty.headlinePct, empty.verdictWord, empty.observationTime, empty.timeObstructed], ['0.3%', 'Excellent', '2 h 5 m', '42 s']);
  assert.equal(empty.alignment.state, 'N/A · GPS unavailable');
  const thu = (key, options) => translate({ hu, en }, ['hu', 'en'], key, options);
  const hungarian = buildObstructionSection({ obstruction: { snrData: [1], validS: 7500, timeObstructed: 42 } }, { t: thu, locale: 'hu' });
  assert.deepEqual([hungarian.observationTime, hungarian.timeObstructed], ['2 ó 5 p', '42 mp']);
  assert.match(empty.gpsNote, /lost GPS fix/);

  assert.equal(buildObstructionSection({ obstruction: { fractionObstructed: 1 } }, ctx), null);

  const aligned = buildObstructionSection({
    obstruction: { snrData: [1], fractionObstructed: 3 },
    alignment: { boresightAzimuthDeg: 359, desiredBoresightAzimuthDeg: 1, boresightElevationDeg: 62, desiredBoresightElevationDeg: 59, attitudeEstimationState: 'ATTITUDE_ESTIMATION_STATE_FILTER_CONVERGED' },
    gps: { valid: true, satellites: 1 },
    snrAboveNoiseFloor: false,
  }, ctx);
  assert.deepEqual([aligned.alignment.azDeltaText, aligned.alignment.azDeltaClass, aligned.alignment.elDeltaClass], ['2.0°', 'pass', 'flag']);
  assert.equal(aligned.alignment.state, 'Filter Converged · GPS valid, 1 satellite');
  assert.equal(aligned.snrState, 'At or below noise floor in places');
  assert.equal(aligned.gpsNote, null);
  assert.equal(aligned.verdictWord, 'Fair');
});

test('diagnostics texts of ping, DNS and traceroute rows', () => {
  const ts = new Date(2026, 2, 5, 14, 7, 9).getTime();
  const rows = [
    { timestamp: ts, tool: 'ping', target: '1.1.1.1', paramsJson: '{"packets":10}',
      resultJson: JSON.stringify({ verdict: 'local-network', device: { avgMs: 25.04, minMs: 20, maxMs: 31.26, lossPct: 2 }, router: { avgMs: 20, minMs: 18, maxMs: 22, lossPct: 0 } }) },
    { timestamp: ts, tool: 'ping', target: '8.8.8.8', paramsJson: 'not json', resultJson: JSON.stringify({ verdict: 'odd', device: { avgMs: 9, samples: 1 } }) },
    { timestamp: ts, tool: 'dns', target: 'example.org', paramsJson: '{}', resultJson: JSON.stringify({ queryTimeMs: 0, duration: 12.6, records: [1, 2] }) },
    { timestamp: ts, tool: 'trace', target: 'example.org', resultJson: JSON.stringify({ rawOutput: ' 1  gw\n 2  a\n14  end\nnot 99 a hop' }) },
    { timestamp: ts, tool: 'iperf', target: 'x', resultJson: '{}' },
    { timestamp: ts, tool: 'ping', target: 'broken', resultJson: '{' },
  ];
  const d = buildDiagnosticsSection(rows, ctx);
  assert.equal(d.pings.length, 2);
  const [first, second] = d.pings;
  assert.equal(first.title, 'Ping · 1.1.1.1');
  assert.equal(first.meta, '14:07:09 · 10 packets');
  assert.equal(first.verdictClass, 'flag');
  assert.ok(first.verdictText.startsWith('▲ Local network slower.'));
  assert.deepEqual(first.rows.map((r) => [r.device, r.router, r.delta]), [
    ['25.0 ms', '20.0 ms', '+5.0 ms'], ['20.0 / 31.3 ms', '18.0 / 22.0 ms', '—'], ['2.0%', '0.0%', '+2.0 pp']]);
  assert.equal(second.meta, '14:07:09 · 1 packet');
  assert.ok(second.verdictText.startsWith('○ Inconclusive.'));
  assert.deepEqual(second.rows.map((r) => [r.router, r.delta]), [['—', '—'], ['—', '—'], ['—', '—']]);
  assert.deepEqual(d.lines, [
    { label: 'DNS · example.org ·  via system default', value: '2 records · 13 ms · 14:07:09' },
    { label: 'Traceroute · example.org', value: '14 hops · 14:07:09' },
  ]);
  assert.equal(buildDiagnosticsSection([{ tool: 'iperf', resultJson: '{}' }], ctx), null);
  assert.equal(buildDiagnosticsSection([], ctx), null);
});

test('regions of ping targets and the ping summary', () => {
  const cases = [
    [{ address: 'ec2.us-east-2.example', location: 'Frankfurt' }, 'usEast'],
    [{ address: 'x.eu-west-1.amazonaws.com' }, 'europe'],
    [{ address: 'x.ap-south-1.example' }, 'asiaPacific'],
    [{ address: 'x.sa-east-1.example' }, 'other'],
    [{ address: '1.2.3.4', location: 'Seattle' }, 'usWest'],
    [{ address: '1.2.3.4', service: 'Tokyo DNS' }, 'asiaPacific'],
    [{ address: '1.2.3.4', location: 'Nowhere' }, 'other'],
  ];
  for (const [target, region] of cases) assert.equal(classifyRegion(target), region, JSON.stringify(target));

  const none = buildPingRegions({}, ctx);
  assert.deepEqual(none, { pingRegions: [], pingSummary: null });
  const { pingRegions, pingSummary } = buildPingRegions({
    a: { service: 'Cloudflare', address: '1.1.1.1', location: 'London', latencyMs: 30 },
    b: { service: 'Google', address: '8.8.8.8', location: 'Paris', latencyMs: 20.4 },
    c: { service: 'AWS', address: 'x.us-west-2.example', location: '', latencyMs: null },
    d: { service: 'Your Starlink', address: '100.64.0.1', location: '', latencyMs: 18 },
  }, ctx);
  assert.deepEqual(pingRegions, [{ region: 'Europe', avg: '25 ms', best: '20 ms', reachable: '2' }]);
  assert.equal(pingSummary, '2 targets reachable · Best: 20ms (Google) · Starlink: 18ms');
  const noOwn = buildPingRegions({ a: { service: 'Q', address: 'q', location: 'Ohio', latencyMs: 50 } }, ctx);
  assert.equal(noOwn.pingSummary, '1 target reachable · Best: 50ms (Q)');
});

test('diagnostics, ping regions and the dish card write the units of the report language', () => {
  const tuk = (key, options) => translate({ uk, en }, ['uk', 'en'], key, options);
  const uctx = { t: tuk, locale: 'uk' };
  const ping = { tool: 'ping', target: '1.1.1.1', paramsJson: '{}',
    resultJson: JSON.stringify({ verdict: 'healthy', device: { avgMs: 25, minMs: 20, maxMs: 31, lossPct: 0 }, router: { avgMs: 20, minMs: 18, maxMs: 22, lossPct: 0 } }) };
  const dns = { tool: 'dns', target: 'example.org', paramsJson: '{}', resultJson: JSON.stringify({ queryTimeMs: 13, records: [] }) };
  const d = buildDiagnosticsSection([ping, dns], uctx);
  assert.deepEqual(d.pings[0].rows.map((r) => [r.device, r.router, r.delta]), [
    ['25.0 мс', '20.0 мс', '+5.0 мс'], ['20.0 / 31.0 мс', '18.0 / 22.0 мс', '—'], ['0.0%', '0.0%', '0.0 в. п.']]);
  assert.match(d.lines[0].value, / · 13 мс · /);
  const { pingRegions, pingSummary } = buildPingRegions({ a: { service: 'G', address: '8.8.8.8', location: 'Paris', latencyMs: 20.4 } }, uctx);
  assert.deepEqual([pingRegions[0].avg, pingRegions[0].best], ['20 мс', '20 мс']);
  assert.match(pingSummary, / 20мс \(G\)$/);
  const cards = buildEquipmentCards({ deviceInfo: { dish: { id: 'x', ethSpeedMbps: 1000 } }, summary: { avgPower: 41, peakPower: 60 }, samples: [] }, uctx);
  assert.ok(cards.dish.rows.some((r) => r.value === '1000 Мбіт/с'), JSON.stringify(cards.dish.rows));
  assert.deepEqual(cards.power.rows.slice(0, 2).map((r) => r.value), ['41 Вт', '60 Вт']);
  const weather = buildEquipmentCards({ summary: null, samples: [], weather: { windAvg: 3.26 } }, uctx).weather;
  assert.deepEqual(weather.rows.map((r) => r.value), ['3.3 м/с']);
  const state = (value) => buildObstructionSection({ obstruction: { snrData: [1] }, alignment: { attitudeEstimationState: value } }, uctx)
    .alignment.state.split(' · ')[0];
  assert.deepEqual(['ATTITUDE_ESTIMATION_STATE_FILTER_CONVERGED', 'FILTER_RESET', 'FILTER_SOMETHING_NEW'].map(state),
    ['Фільтр збігся', 'Фільтр скинуто', 'Filter Something New']);
});

test('the dish card writes its classes and both uptimes in the report language, from the seconds where they are kept', () => {
  const tuk = (key, options) => translate({ uk, en }, ['uk', 'en'], key, options);
  const row = (card, key) => card.rows.find((r) => r.label === tuk(`reports.pdf.equip.${key}`))?.value;
  const cases = [
    // A snapshot recorded in English keeps its English texts beside the seconds.
    { dish: { classOfService: 'CONSUMER', mobilityClass: 'STATIONARY', uptime: '1d 0h', uptimeSeconds: 90_000 }, router: { uptime: '2h 5m', uptimeSeconds: 7500 },
      want: { serviceClass: 'Споживчий', mobility: 'Стаціонарна', dish: '1\u00a0д 1\u00a0год', router: '2\u00a0год 5\u00a0хв' } },
    { dish: { classOfService: 'business_plus', mobilityClass: 'MOBILE', uptime: '3h 1m' }, router: { uptime: '4m' },
      want: { serviceClass: 'Бізнес Плюс', mobility: tuk('utils.mobility.mobile'), dish: '3h 1m', router: '4m' } },
    { dish: { classOfService: 'LOCAL_MOBILITY', mobilityClass: 'MOBILITY_CLASS_NOMADIC', uptimeSeconds: 0, uptime: '—' }, router: { uptime: 'UNKNOWN' },
      want: { serviceClass: 'Local_mobility', mobility: 'Nomadic', dish: undefined, router: undefined } },
  ];
  for (const { dish, router, want } of cases) {
    const cards = buildEquipmentCards({ deviceInfo: { dish: { id: 'ut1', ...dish }, router: { id: 'rt1', ...router } }, summary: null, samples: [] }, { t: tuk, locale: 'uk' });
    assert.deepEqual({ serviceClass: row(cards.dish, 'serviceClass'), mobility: row(cards.dish, 'mobility'), dish: row(cards.dish, 'uptime'), router: row(cards.router, 'uptime') }, want);
  }
});
