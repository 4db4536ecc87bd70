// The report payload: assessment rules, summary tiles, durations and dates, events, the
// speed-test sources and the 76 captions, checked against the back end's own list of keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import en from '../../frontend/js/i18n/tables/en/index.js';
import de from '../../frontend/js/i18n/tables/de/index.js';
import ja from '../../frontend/js/i18n/tables/ja/index.js';
import uk from '../../frontend/js/i18n/tables/uk/index.js';
import { translate } from '../../frontend/js/i18n/translate.js';
import { SITE_BASE } from '../../frontend/js/settings/site.js';
import {
  LABEL_KEYS, buildAssessment, buildEvents, buildGpsSummary, buildLabels, buildReportPayload, buildSpeedTestTable, buildSummaryTiles, gatherSpeedTests,
  peakDropDuration, sessionFigures, offlineMs,
} from '../../frontend/js/report/report-payload.js';
import { compactDuration, clockDuration, dateRange, hoursMinutes, timeOfDay } from '../../frontend/js/report/report-utils.js';
import { skipUnless } from '../e2e/needs.mjs';

const repo = fileURLToPath(new URL('../../', import.meta.url));
const PALOX_CMD = process.env.PALOX_CMD ?? join(repo, process.env.BUILD_DIR ?? 'build', 'palox-cmd');
const skip = skipUnless([[PALOX_CMD, 'palox-cmd (build/palox-cmd, or PALOX_CMD)']]);

const t = (key, options) => translate({ en }, ['en'], key, options);
const ctx = { t, locale: 'en-GB' };
const T0 = new Date(2026, 2, 5, 10, 0, 0).getTime();

const sample = (i, extra = {}) => ({
  timestamp: T0 + i * 1000, download: 100, upload: 10, latency: 32, dropRate: 0, power: 50, satellites: 12, gps: null, ...extra,
});
const fixedSummary = { avgLatency: 32, bestLatency: 25, avgDropRate: 0.3, peakDropRate: 0, avgPower: 50, peakPower: 60 };
const healthySnapshot = {
  obstruction: { fractionObstructed: 0.2, timeObstructed: 0, validS: 3600 },
  alignment: { boresightAzimuthDeg: 180.4, desiredBoresightAzimuthDeg: 180, boresightElevationDeg: 60.1, desiredBoresightElevationDeg: 60 },
  gps: { valid: true, satellites: 12 },
};
// A track of about 2 km north.
const moving = (i) => sample(i, { gps: { lat: 51.5 + i * 0.002, lon: -0.1, alt: 30 } });

function assess({ samples = [sample(0), sample(1), sample(2)], markers = [], summary = fixedSummary, snapshot = healthySnapshot,
  speedTests = [], reportType = 'installation' } = {}) {
  const figures = sessionFigures({ samples, markers });
  return buildAssessment({ samples, markers, summary, snapshot, speedTests, options: { reportType }, figures }, ctx);
}
const row = (assessment, label) => assessment.rows.find((r) => r.label === label);

test('assessment verdicts and rows by case', () => {
  const cases = [
    {
      name: 'healthy fixed installation passes every criterion',
      input: {},
      verdict: 'pass',
      check: (a) => {
        assert.deepEqual(a.rows.map((r) => r.resultClass), ['pass', 'pass', 'pass', 'pass', 'pass']);
        assert.equal(row(a, 'Dish alignment').measured, 'Δ 0.4° az · Δ 0.1° el');
        assert.equal(row(a, 'Obstruction').note, "Dish's own sky map, 1 h 0 m observed");
      },
    },
    {
      name: 'one outage flags the event log only',
      input: { markers: [{ type: 'outage', timestamp: T0 + 1000 }] },
      verdict: 'observations',
      check: (a) => {
        assert.equal(row(a, 'Event log during soak').result, 'Needs attention');
        // Gone from the marker at 1 s until the reading at 2 s: half of the 2 s session.
        assert.equal(row(a, 'Event log during soak').measured, '1 outages · 50.0% uptime');
        assert.equal(row(a, 'Latency to Starlink point of presence').resultClass, 'pass');
      },
    },
    {
      name: 'a moving session records latency with the mobile note',
      input: { samples: [0, 1, 2, 3, 4].map(moving), summary: { ...fixedSummary, avgLatency: 80 } },
      verdict: 'pass',
      check: (a) => {
        const latency = row(a, 'Latency to Starlink point of presence');
        assert.equal(latency.resultClass, 'info');
        assert.equal(latency.note, 'Mobile session, brief spikes at heading changes are expected');
        assert.match(a.verdictDetail, /under way/);
      },
    },
    {
      name: 'a survey has no throughput row and the survey note',
      input: { reportType: 'survey', speedTests: [{ timestamp: T0, download: 200, upload: 20, latency: 30 }] },
      verdict: 'pass',
      check: (a) => {
        assert.equal(row(a, 'Measured throughput'), undefined);
        assert.match(a.note, /site survey/);
      },
    },
    {
      name: 'installation with speed tests records throughput',
      input: { speedTests: [{ timestamp: T0, download: 150.4, upload: 20, latency: 30 }, { timestamp: T0, download: 154, upload: 22, latency: 0 }] },
      verdict: 'pass',
      check: (a) => {
        const tp = row(a, 'Measured throughput');
        assert.equal(tp.result, 'Recorded');
        assert.equal(tp.measured, '152 ↓ / 21 ↑ Mbps avg');
        assert.equal(tp.note, '2 speed tests during the session');
      },
    },
    {
      name: 'no summary leaves out latency and drop rate',
      input: { summary: null },
      verdict: 'pass',
      check: (a) => assert.deepEqual(a.rows.map((r) => r.label), ['Obstruction', 'Event log during soak', 'Dish alignment']),
    },
    {
      name: 'azimuth 359° against 1° is folded at north and passes',
      input: { snapshot: { alignment: { boresightAzimuthDeg: 359, desiredBoresightAzimuthDeg: 1 } } },
      verdict: 'pass',
      check: (a) => assert.equal(row(a, 'Dish alignment').measured, 'Δ 2.0° az · Δ 0.0° el'),
    },
    {
      name: 'an alignment 3° off is flagged',
      input: { snapshot: { alignment: { boresightAzimuthDeg: 93, desiredBoresightAzimuthDeg: 90, boresightElevationDeg: 60, desiredBoresightElevationDeg: 60 } } },
      verdict: 'observations',
      check: (a) => assert.equal(row(a, 'Dish alignment').measured, 'Δ 3.0° az · Δ 0.0° el'),
    },
    {
      name: 'a single-sample peak drop carries the single-sample note',
      input: { samples: [sample(0), sample(1, { dropRate: 4.2 }), sample(2)], summary: { ...fixedSummary, peakDropRate: 4.2 } },
      verdict: 'pass',
      check: (a) => {
        const drop = row(a, 'Drop rate');
        assert.equal(drop.measured, '0.30% avg · 4.2% peak (1 s)');
        assert.equal(drop.note, 'Peak was a single one-second sample');
      },
    },
    {
      name: 'obstruction over 1 % is flagged with its obstructed time',
      input: { snapshot: { obstruction: { fractionObstructed: 2.5, timeObstructed: 192, validS: 600 } } },
      verdict: 'observations',
      check: (a) => assert.equal(row(a, 'Obstruction').measured, '2.5% · 00:03:12'),
    },
  ];
  for (const c of cases) {
    const a = assess(c.input);
    assert.equal(a.verdict, c.verdict, c.name);
    c.check(a);
  }
});

test('peak drop duration counts per-cent samples as they are, below 1 % too', () => {
  const drops = (values) => values.map((dropRate, i) => sample(i, { dropRate }));
  const cases = [
    [drops([0, 3, 3, 0, 3]), 3, 2],
    [drops([0.5, 0.5, 0.5, 0]), 0.5, 3],
    [drops([0.2, 0.9, 0.9]), 0.9, 2],
    [drops([1, 1, 0]), 1, 2],
    [drops([0, 2, 0]), 3, 0],
    [drops([0, null, 0]), 0, 0],
  ];
  for (const [samples, peak, seconds] of cases) assert.equal(peakDropDuration(samples, peak), seconds, `peak ${peak}`);
});

test('uptime agrees with the outages: a stored session without offline rows, stacked outages, a late return', () => {
  const second = (i) => T0 + i * 1000;
  const every = (n, gaps = []) => Array.from({ length: n }, (_, i) => i).filter((i) => !gaps.includes(i)).map((i) => sample(i));
  const cases = [
    ['no outage', every(11), [], '100.0', 0],
    ['one outage of 3 s in 10 s, no offline rows kept', every(11, [4, 5, 6]), [{ type: 'outage', timestamp: second(3.5) }], '65.0', 1],
    ['two markers in the same outage count its time once', every(11, [4, 5, 6]), [{ type: 'outage', timestamp: second(3.5) }, { type: 'outage', timestamp: second(4) }], '65.0', 2],
    ['an outage that never ended runs to the end', every(6), [{ type: 'outage', timestamp: second(4) }], '80.0', 1],
    ['a short outage still keeps it under 100 %', every(1001), [{ type: 'outage', timestamp: second(500.5) }], '99.9', 1],
  ];
  for (const [name, samples, markers, uptime, outages] of cases) {
    const figures = sessionFigures({ samples, markers });
    assert.deepEqual([figures.uptime, figures.outages], [uptime, outages], name);
  }
});

test('summary tiles with and without a summary and speed tests', () => {
  const samples = [sample(0, { dropRate: 3 }), sample(1, { dropRate: 3 }), sample(2, { download: null, satellites: 0 })];
  const figures = sessionFigures({ samples, markers: [] });
  const tiles = buildSummaryTiles({
    samples, summary: { ...fixedSummary, peakDropRate: 3 }, snapshot: { gps: { valid: false } },
    speedTests: [{ download: 250.2, upload: 30, latency: 28 }], figures,
  }, ctx);
  assert.equal(tiles.hasTests, true);
  assert.deepEqual(tiles.capability.map((x) => [x.value, x.meta]), [['250', 'from 1 test: 250'], ['30', 'from 1 test: 30'], ['28', 'during speed tests']]);
  assert.equal(tiles.experience[1].meta, 'peak 3.0% for 2 s');
  assert.equal(tiles.experience[2].value, '66.7');
  assert.equal(tiles.equipment[1].meta, 'no fix · GPS unavailable');
  assert.equal(tiles.equipment[2].meta, 'not recorded this session');

  const bare = buildSummaryTiles({ samples, summary: null, snapshot: null, speedTests: [], figures }, ctx);
  assert.equal(bare.hasTests, false);
  assert.deepEqual(bare.capability, []);
  assert.deepEqual(bare.experience.map((x) => x.value), ['—', '—', '66.7']);
  assert.equal(bare.equipment[0].value, '—');
  assert.equal(bare.experience[1].meta, 'no drops recorded');
});

test('report durations write the units of the report language', () => {
  const cases = [
    ['en', en, '1h 0m 5s', '2 h 5 m', '45 m'],
    ['de', de, '1 h 0 min 5 s', '2 h 5 min', '45 min'],
    ['ja', ja, '1時間 0分 5秒', '2時間 5分', '45分'],
  ];
  for (const [language, table, compact, long, short] of cases) {
    const tl = (key, options) => translate({ [language]: table, en }, [language, 'en'], key, options);
    assert.deepEqual([compactDuration(3_605_000, tl), hoursMinutes(7500, tl), hoursMinutes(2700, tl)], [compact, long, short], language);
  }
  const tde = (key, options) => translate({ de, en }, ['de', 'en'], key, options);
  const a = buildAssessment({ samples: [], summary: null, snapshot: { obstruction: { fractionObstructed: 0.2, timeObstructed: 0, validS: 3600 } }, speedTests: [], options: {}, figures: { moving: false, points: [] } }, { t: tde });
  assert.equal(a.rows.find((r) => r.label === tde('reports.pdf.assess.criterion.obstruction')).note, 'Eigene Himmelskarte der Antenne, 1 h 0 min beobachtet');
});

test('durations, one-sample sessions and date ranges over midnight', () => {
  assert.deepEqual(['00:00:00', '01:00:05', '100:00:00'], [0, 3_605_999, 360_000_000].map(clockDuration));
  assert.deepEqual(['0s', '1h 0m 5s', '3m 20s', '45s'], [0, 3_605_000, 200_000, 45_000].map((ms) => compactDuration(ms, t)));
  const one = buildReportPayload({ sessionName: 'One', samples: [sample(0)], options: {} }, ctx);
  assert.equal(one.duration, '00:00:00');
  assert.equal(one.durationCompact, '0s');
  assert.match(one.summary.experienceLabel, /over the 1-second soak/);
  const short = buildReportPayload({ sessionName: 'Short', samples: Array.from({ length: 20 }, (_, i) => sample(i)), options: {} }, ctx);
  assert.match(short.summary.experienceLabel, /over the 19-second soak/);
  assert.match(short.assessment.verdictDetail, /^Measured over a 19-second session/);
  const long = buildReportPayload({ sessionName: 'Long', samples: [sample(0), sample(150)], options: {} }, ctx);
  assert.match(long.assessment.verdictDetail, /^Measured over a 3-minute session/);
  assert.match(one.dateRange, /10:00 – 10:00/);
  const evening = new Date(2026, 2, 5, 23, 50).getTime();
  const range = dateRange(evening, evening + 20 * 60_000, 'en-GB');
  assert.equal(range, '5 Mar 2026 – 6 Mar 2026');
  assert.equal(timeOfDay(new Date(2026, 2, 6, 0, 5, 9).getTime(), 'en-US'), '00:05:09', 'midnight is hour 00 in every locale');
});

test('report units in the report language: tiles, latency row, events, speed tests and distance', () => {
  const tuk = (key, options) => translate({ uk, en }, ['uk', 'en'], key, options);
  const uctx = { t: tuk, locale: 'uk' };
  const samples = [0, 1, 2, 3, 4].map(moving);
  const figures = sessionFigures({ samples, markers: [] });
  const speedTests = [{ timestamp: T0 + 1000, download: 250.4, upload: 30, latency: 28 }];
  const tiles = buildSummaryTiles({ samples, summary: fixedSummary, snapshot: healthySnapshot, speedTests, figures }, uctx);
  assert.deepEqual([tiles.capability[0].unit, tiles.capability[2].unit, tiles.experience[0].unit], ['Мбіт/с', 'мс', 'мс']);
  const latency = buildAssessment({ samples, markers: [], summary: fixedSummary, snapshot: healthySnapshot, speedTests, options: {}, figures }, uctx)
    .rows.find((r) => r.label === tuk('reports.pdf.assess.criterion.latency'));
  assert.ok(latency.measured.startsWith('32 мс ') && latency.measured.includes(' · 25 мс '), latency.measured);
  const events = buildEvents({ samples, markers: [{ type: 'note', timestamp: T0 }, { type: 'speed-test', timestamp: T0 + 1000 }], speedTests }, uctx);
  assert.deepEqual(events.map((e) => e.details), ['100 Мбіт/с, 32мс', '↓250 ↑30 Мбіт/с 28мс']);
  const table = buildSpeedTestTable(speedTests, uctx).speedTests[0];
  assert.deepEqual([table.download, table.upload, table.latency], ['250.4 Мбіт/с', '30.0 Мбіт/с', '28 мс']);
  const gps = buildGpsSummary(figures, uctx);
  assert.match(gps.distance, /^\d+\.\d\d км$/);
  assert.equal(gps.altitudeRange, '30 м – 30 м');
});

test('figures that cannot be misread in the report language: coordinate pairs, grouped speed tests, the English article', () => {
  const tde = (key, options) => translate({ de, en }, ['de', 'en'], key, options);
  const samples = [0, 1, 2, 3, 4].map((i) => sample(i, { gps: { lat: 48.1351, lon: 11.582, alt: 520 } }));
  const speedTests = [{ timestamp: T0 + 1000, download: 152.2, upload: 1234.6, latency: 28 }, { timestamp: T0 + 2000, download: 1235, upload: 30, latency: 30 }];
  const markers = [{ type: 'note', timestamp: T0, gps: { lat: 48.1351, lon: 11.582 } }];
  const cases = [
    // [context, start position, event location, download tile meta, upload tile value, average download]
    [ctx, '48.135100, 11.582000', '48.1351, 11.5820', 'from 2 tests: 152; 1,235', '632', '694'],
    [{ t: tde, locale: 'de' }, '48,135100; 11,582000', '48,1351; 11,5820', 'aus 2 Tests: 152, 1.235', '632', '694'],
  ];
  for (const [c, start, at, meta, up, avg] of cases) {
    const payload = buildReportPayload({ sessionName: 'S', samples, markers, speedTests, options: {} }, c);
    assert.equal(payload.gpsSummary.startPosition, start, c.locale);
    assert.equal(payload.events[0].location, at, c.locale);
    assert.equal(payload.summary.capability[0].meta, meta, c.locale);
    assert.equal(payload.summary.capability[1].value, up, c.locale);
    assert.equal(payload.speedAvgDownload, avg, c.locale);
  }
  const big = [{ download: 1500.4, upload: 2500, latency: 20 }];
  const tiles = buildSummaryTiles({ samples, summary: fixedSummary, snapshot: null, speedTests: big, figures: sessionFigures({ samples, markers: [] }) }, ctx);
  assert.deepEqual(tiles.capability.map((x) => x.value), ['1,500', '2,500', '20']);
  assert.equal(buildSpeedTestTable(big, ctx).speedAvgUpload, '2,500');
  // "an" before a number said with a vowel first, in English only.
  const lengths = [[9, 'an 8-second'], [12, 'an 11-second'], [13, 'a 12-second'], [19, 'an 18-second'], [60 * 11 + 1, 'an 11-minute'],
    [60 * 80 + 1, 'an 80-minute'], [60 * 100 + 1, 'a 100-minute'], [60 * 800 + 1, 'an 800-minute']];
  for (const [count, want] of lengths) {
    const run = Array.from({ length: count }, (_, i) => sample(i));
    const text = buildReportPayload({ sessionName: 'L', samples: run, options: {} }, ctx).assessment.verdictDetail;
    assert.ok(text.startsWith(`Measured over ${want} session`), `${count}: ${text}`);
  }
});

test('event rows: nearest sample, missing figures stay missing, speed tests, outages, unknown types', () => {
  const samples = [sample(0), sample(10, { download: null, latency: null }), sample(20, { latency: 41.6 })];
  const markers = [
    { type: 'note', timestamp: T0 + 9000, label: 'n', gps: { lat: 51.123456, lon: -0.5 } },
    { type: 'note', timestamp: T0 + 19_000 },
    { type: 'outage', timestamp: T0 + 10_000 },
    { type: 'speed-test', timestamp: T0 + 20_000, label: 'queued' },
    { type: 'speed-test', timestamp: T0 + 200_000, label: '' },
    { type: 'tunnel-in', timestamp: T0 },
  ];
  const events = buildEvents({ samples, markers, speedTests: [{ timestamp: T0 + 15_000, download: 250.4, upload: 30, latency: 28 }] }, ctx);
  assert.deepEqual(events.map((e) => e.details), ['— Mbps, —ms', '100 Mbps, 42ms', 'Connection lost', '↓250 ↑30 Mbps 28ms', '—', '100 Mbps, 32ms']);
  assert.equal(events[0].location, '51.1235, -0.5000');
  assert.equal(events[1].location, '—');
  assert.deepEqual(events.map((e) => e.label), ['Note', 'Note', 'Outage', 'Speed Test', 'Speed Test', 'Tunnel in']);
});

test('speed tests come from strict labels, else the store, else loose labels', async () => {
  const calls = [];
  const invoke = async (name, args) => {
    calls.push([name, args]);
    return JSON.stringify([{ timestamp: T0 + 10_000, durationMs: 10_000, downloadPeak: 999, uploadPeak: 99 }]);
  };
  const strict = await gatherSpeedTests({
    samples: [], markers: [{ type: 'speed-test', timestamp: T0, label: '↓250 ↑30 Mbps 28ms' }], sessionId: 's1', invoke,
  });
  assert.deepEqual(strict, [{ timestamp: T0, download: 250, upload: 30, latency: 28 }]);
  assert.equal(calls.length, 0);

  const samples = [sample(0, { download: 5, upload: 1 }), sample(2, { download: 50, upload: 3 }), sample(5, { download: 200, upload: 20, latency: 40 }), sample(8, { download: 1, latency: 0 })];
  const stored = await gatherSpeedTests({ samples, markers: [], sessionId: 's1', invoke });
  assert.deepEqual(calls, [['get_session_speed_tests', { sessionId: 's1' }]]);
  assert.deepEqual(stored, [{ timestamp: T0 + 2000, download: 200, upload: 20, latency: 32 }]);

  const loose = await gatherSpeedTests({
    samples, markers: [{ type: 'speed-test', timestamp: T0 + 9000, label: 'DL: 180 UL: 18' }], sessionId: null, invoke,
  });
  assert.deepEqual(loose, [{ timestamp: T0 + 9000, download: 200, upload: 20, latency: 32 }]);
});

test('the labels are the 76 captions the back end reads, all filled', { skip }, () => {
  const backEnd = JSON.parse(execFileSync(PALOX_CMD, ['--report-labels'], { encoding: 'utf8' }));
  assert.equal(backEnd.length, 76);
  assert.deepEqual(LABEL_KEYS.map(([field]) => field), backEnd);
  const labels = buildLabels(t);
  for (const key of backEnd) assert.ok(typeof labels[key] === 'string' && labels[key] !== '' && !labels[key].startsWith('reports.'), key);
  assert.equal(labels.executiveSummary, 'Measurements');
  assert.equal(labels.obsDelta, 'Δ');
});

test('payload cover fields, prepared fields and image flags', () => {
  const p = buildReportPayload({
    sessionName: 'Roof', samples: [0, 1, 2, 3].map(moving), markers: [], summary: fixedSummary, snapshot: healthySnapshot,
    options: { reportType: 'diagnostic', preparedByName: '  ', preparedByCompany: ' Acme ', preparedForCustomer: 'Jo', preparedForRef: 'J-1', reportedIssue: ' slow ', findings: '' },
    location: null,
  }, ctx);
  assert.equal(p.reportTypeLabel, 'Diagnostic Visit');
  assert.deepEqual(p.preparedBy, { primary: 'Acme', secondary: null });
  assert.deepEqual(p.preparedFor, { primary: 'Jo', secondary: 'J-1' });
  assert.equal(p.assessment.reportedIssue, 'slow');
  assert.equal(p.assessment.findings, null);
  assert.equal(p.location, 'GPS data available');
  assert.match(p.reportRef, /^PTP-20260305-100000$/);
  assert.equal(p.gpsSummary.distance, '0.67 km');
  assert.equal(p.gpsSummary.altitudeRange, '30 m – 30 m');
  assert.deepEqual([p.hasGps, p.hasPing, p.hasSpeedTests, p.hasChartLatency, p.hasRouteMap], [true, false, false, false, false]);
  assert.equal(p.coverVerdict.label, 'All verification criteria met');
  assert.equal(p.methodology.referenceLine, `Report reference ${p.reportRef}`);
  assert.equal(p.methodology.productLine, `Palox Vozedudoz Pro · ${new URL(SITE_BASE).host}`);
});

test('the report cover and methodology name the program\'s own web address, the maker\'s domain of its identifier', async () => {
  const { readFile } = await import('node:fs/promises');
  const build = await readFile(join(repo, 'src/config/CMakeLists.txt'), 'utf8');
  const [, identifier] = build.match(/set\(PALOX_PRO_IDENTIFIER "([^"]+)"/);
  const makerDomain = identifier.split('.').slice(0, -1).reverse().join('.');
  const host = new URL(SITE_BASE).host;
  assert.equal(host, makerDomain);
  const p = buildReportPayload({ sessionName: 'Roof', samples: [0, 1].map(moving), markers: [], summary: fixedSummary }, ctx);
  assert.ok(p.methodology.productLine.endsWith(` · ${host}`));
  // The cover's line is the template's own text (the build writes its setting's host into it):
  // the payload carries no address for it.
  assert.equal('webAddress' in p, false);
  const template = await readFile(join(repo, 'resources/report/main.typ'), 'utf8');
  assert.deepEqual(template.match(/^#let web-address = .*$/gm), [`#let web-address = "${host}"`]);
  assert.doesNotMatch(template, /\.example|d\.web_address/);
});

test('offline time runs from each outage marker or offline sample to the next reading, overlaps counted once', () => {
  const s = (timestamp, download) => ({ timestamp, download });
  const samples = [s(0, 5), s(10, null), s(20, null), s(30, 5), s(40, 5), s(50, 5)];
  const outage = (timestamp) => ({ type: 'outage', timestamp });
  // 10..30 from the offline samples (the marker at 15 lies inside it), 35..40, and 45 to the end.
  assert.equal(offlineMs(samples, [outage(15), outage(35), outage(45), { type: 'note', timestamp: 1 }], 50), 20 + 5 + 5);
  assert.equal(offlineMs(samples.slice(-3), [], 50), 0);
  assert.equal(offlineMs([s(0, null), s(10, null)], [], 10), 10);
});
