// Session exports and summaries: CSV quoting, offline rows and line breaks, file names, the workbook read
// back with the same spreadsheet library, and the one averaging rule of the summaries.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import en from '../../frontend/js/i18n/tables/en/index.js';
import { translate } from '../../frontend/js/i18n/translate.js';
import { buildCsv, buildJsonDocument, buildWorkbookSheets, toWorkbook, createSessionExports } from '../../frontend/js/session/session-exports.js';
import { exportFileName, summariseSamples, interimSummary, durationText, savedSamples } from '../../frontend/js/session/session-format.js';

const XLSX = createRequire(import.meta.url)('xlsx-js-style');
const t = (key, options) => translate({ en }, ['en'], key, options);

const T0 = Date.UTC(2026, 2, 5, 10, 0, 0);
const online = (i, extra = {}) => ({
  timestamp: T0 + i * 1000, download: 100 + i, upload: 10.5, latency: 30, dropRate: 0.25, power: 55, satellites: 12,
  gps: { lat: 51.5, lon: -0.12, alt: 20 }, weather: { temp: 11.2, description: 'light rain, windy' }, ...extra,
});
const offline = (i) => ({ timestamp: T0 + i * 1000, download: null, upload: null, latency: null, dropRate: null, power: null, satellites: null, gps: null, weather: null });

// RFC 4180 reading of the writer's output, enough for these rows.
function parseCsv(text) {
  const rows = [];
  let row = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { cell += '"'; i++; } else if (c === '"') quoted = false; else cell += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(cell); cell = ''; } else if (c === '\n') { row.push(cell.replace(/\r$/, '')); rows.push(row); row = []; cell = ''; } else cell += c;
  }
  if (cell !== '' || row.length) rows.push([...row, cell]);
  return rows;
}

test('CSV keeps a weather text with a comma in its column and writes offline rows as zeros, as the workbook does', () => {
  const samples = [online(0), offline(1), online(2, { weather: { temp: 9, description: '=HYPERLINK("x")' } })];
  const text = buildCsv({ samples, t });
  assert.ok(!text.includes('\r'), 'lines end in a line feed alone');
  assert.ok(!text.endsWith('\n'), 'no break after the last line');
  assert.equal(text.split('\n').length, 4);
  const rows = parseCsv(text);
  assert.deepEqual(rows[0], ['Timestamp', 'Time', 'Download (Mbps)', 'Upload (Mbps)', 'Latency (ms)', 'Drop Rate (%)', 'Power (W)',
    'Satellites', 'Latitude', 'Longitude', 'Altitude (m)', 'Weather Temp', 'Weather Desc']);
  assert.ok(rows.every((r) => r.length === 13), 'every row has 13 cells');
  assert.deepEqual(rows[1], [String(T0), '2026-03-05T10:00:00.000Z', '100.00', '10.50', '30', '0.25', '55', '12',
    '51.500000', '-0.120000', '20.0', '11.2', 'light rain, windy']);
  assert.deepEqual(rows[2].slice(2), ['0.00', '0.00', '0', '0.00', '0', '0', '', '', '', '', '']);
  const sheet = buildWorkbookSheets({ name: 'x', samples, markers: [], summary: null, t, locale: 'en-GB' })[0].rows;
  assert.deepEqual(rows[2].slice(2, 8).map(Number), sheet[2].slice(1, 7).map((c) => c.v), 'the same figures as the workbook');
  assert.equal(rows[3][12], `'=HYPERLINK("x")`, 'a formula is shown as text');
});

test('file names keep only plain characters, cut to 50', () => {
  const cases = [
    ['Drive: A→B café', 'Drive__A_B_caf_-42.csv'],
    ['', 'session-42.csv'],
    ['x'.repeat(60), `${'x'.repeat(50)}-42.csv`],
  ];
  for (const [name, want] of cases) assert.equal(exportFileName(name, 42, '.csv'), want, name);
});

test('summaries skip missing values like the store does', () => {
  const cases = [
    { samples: [], want: null },
    { samples: [online(0, { latency: 0 }), offline(1), online(2, { download: 300, latency: 40, power: null })],
      want: { duration: 2000, dataPoints: 3, avgDownload: 200, peakDownload: 300, avgLatency: 20, bestLatency: 40, avgPower: 55, peakPower: 55 } },
    { samples: [offline(0), offline(1)], want: { duration: 1000, dataPoints: 2, avgDownload: 0, peakDownload: 0, avgLatency: 0, bestLatency: 0, avgPower: 0 } },
  ];
  for (const { samples, want } of cases) {
    const got = summariseSamples(samples);
    if (want === null) assert.equal(got, null);
    else for (const [key, value] of Object.entries(want)) assert.equal(got[key], value, key);
  }
  const interim = interimSummary([online(0), offline(1)]);
  assert.equal(interim.avgDown, 100, 'an offline sample does not pull the interim mean down');
  assert.equal(interim.dataPoints, 2);
});

test('the workbook reads back with its sheets, marker rows and fills', () => {
  const samples = [online(0), online(1), online(2), offline(3)];
  const markers = [
    { label: 'Tunnel In', timestamp: T0 + 900, colorName: 'amber', time: '10:00:00', gps: { lat: 51.5, lon: 0, alt: null } },
    { label: 'Note', timestamp: T0 + 1100, colorName: 'purple', time: '10:00:01', gps: null },
  ];
  const summary = summariseSamples(samples);
  const book = toWorkbook(XLSX, buildWorkbookSheets({ name: 'Drive', samples, markers, summary, t }));
  const back = XLSX.read(XLSX.write(book, { type: 'buffer', bookType: 'xlsx', cellStyles: true }), { type: 'buffer', cellStyles: true });
  assert.deepEqual(back.SheetNames, ['Vozedudoz', 'Markers', 'Summary']);
  const data = XLSX.utils.sheet_to_json(back.Sheets.Vozedudoz, { header: 1 });
  assert.equal(data[2][7], 'Note', 'the later of two markers on one row wins');
  assert.equal(data[1][7], '');
  assert.equal(data[4][1], 0, 'a missing number is 0 in the sheet');
  const marks = XLSX.utils.sheet_to_json(back.Sheets.Markers, { header: 1 });
  assert.deepEqual(marks.slice(1).map((r) => [r[1], r[3]]), [['Tunnel In', 3], ['Note', 3]]);
  assert.equal(marks[1][5], '', 'a zero longitude is left empty');
  // Figures are number cells, shown with their decimals.
  const summaryRow = XLSX.utils.sheet_to_json(back.Sheets.Summary, { header: 1 })[1];
  assert.deepEqual(summaryRow.slice(0, 5), ['Drive', 3000, '00:00:03', 4, 101]);
  for (const [ref, format] of [['E2', '0.00'], ['I2', '0'], ['K2', '0.00'], ['N2', '0']]) {
    assert.equal(back.Sheets.Summary[ref].t, 'n', ref);
    assert.equal(back.Sheets.Summary[ref].z, format, ref);
  }

  const styled = buildWorkbookSheets({ name: 'Drive', samples, markers, summary: null, t });
  assert.equal(styled.length, 2, 'no summary sheet without a summary');
  assert.deepEqual(styled[0].rows[2][0].s.fill.fgColor, { rgb: 'A855F7' });
  assert.equal(styled[0].rows[2][12].s.font.color.rgb, 'FFFFFF');
});

test('exports without samples only warn; JSON carries name, duration and data', async () => {
  const logs = [];
  const files = [];
  let session = { name: '', samples: [], markers: [], summary: null };
  const exports = createSessionExports({
    getSession: () => session, t, addLog: (level, text) => logs.push([level, text]), now: () => 7,
    download: (name, content, type) => files.push({ name, content, type }), getXlsx: async () => null,
  });
  assert.equal(await exports.exportJson(), false);
  assert.equal(await exports.exportCsv(), false);
  assert.deepEqual(logs, [['warn', 'No session data to export'], ['warn', 'No session data to export']]);
  assert.equal(files.length, 0);

  session = { name: '', samples: [online(0)], markers: [], summary: null };
  assert.equal(await exports.exportJson(), true);
  const doc = JSON.parse(files[0].content);
  assert.equal(files[0].name, 'session-7.json');
  assert.equal(doc.name, 'Untitled Session');
  assert.equal(doc.duration, 0);
  assert.equal(doc.data.length, 1);
  assert.equal(JSON.parse(buildJsonDocument({ name: 'n', samples: [], markers: [], summary: { duration: 5 }, now: 0, t })).duration, 5);
});

test('an export says it is done only once its file is saved, and shows a failed save as one', async () => {
  const session = { name: 'Roof', samples: [online(0)], markers: [], summary: null };
  for (const kind of ['exportJson', 'exportCsv', 'exportSpreadsheet']) {
    const logs = [];
    const banners = [];
    const usage = [];
    let save;
    const exports = createSessionExports({
      getSession: () => session, t, addLog: (level, text) => logs.push([level, text]), now: () => 7,
      bus: { emit: (event, detail) => banners.push([event, detail]) }, countUsage: (name) => usage.push(name),
      download: () => new Promise((resolve, reject) => { save = { resolve, reject }; }),
      getXlsx: async () => XLSX,
    });
    const pending = exports[kind]();
    await new Promise((r) => setTimeout(r, 0));
    assert.deepEqual(logs, [], `${kind}: nothing is said while the file is being saved`);
    save.reject('Permission denied');
    assert.equal(await pending, false);
    assert.deepEqual(logs, [['error', 'Export failed: Permission denied']], kind);
    assert.deepEqual(banners, [['action:banner', { text: 'Export failed: Permission denied', type: 'error' }]], kind);
    assert.deepEqual(usage, [], kind);

    const again = exports[kind]();
    await new Promise((r) => setTimeout(r, 0));
    save.resolve('Roof-7-2.json');
    assert.equal(await again, true, kind);
    assert.equal(logs[1][0], 'success', kind);
    // The toast names the file as saved (the saver may have added "-2").
    assert.deepEqual(banners[1], ['action:banner', { text: 'Saved to Downloads: Roof-7-2.json', type: 'success' }], kind);
    assert.equal(usage.length, 1, kind);
  }
});

test('durations and saved samples with their nearest positions', () => {
  assert.equal(durationText(90_061_000), '25:01:01');
  const samples = savedSamples(
    [{ timestamp: 0, download: 1 }, { timestamp: 200_000, download: 2 }],
    [{ timestamp: 59_999, lat: 1, lon: 2, alt: null }, { timestamp: 140_000, lat: 3, lon: 4 }],
  );
  assert.deepEqual(samples[0].gps, { lat: 1, lon: 2, alt: null }, '59,999 ms away is attached');
  assert.equal(samples[1].gps, null, '60,000 ms away is not');
});

// Every entry of the workbook's zip carries the export's local time, not the zero date 1980-00-00.
test('the workbook\'s zip entries carry a valid date', async () => {
  const files = [];
  const at = new Date(2026, 11, 17, 21, 45, 30).getTime();
  const exports = createSessionExports({
    getSession: () => ({ name: 'Roof', samples: [online(0)], markers: [], summary: summariseSamples([online(0)]) }), t,
    addLog: () => {}, now: () => at, download: async (name, content) => { files.push(content); return name; }, getXlsx: async () => XLSX,
  });
  assert.equal(await exports.exportSpreadsheet(), true);
  const bytes = Buffer.from(files[0].buffer ?? files[0], files[0].byteOffset ?? 0, files[0].byteLength);
  const stamps = [];
  for (const [signature, timeAt] of [[0x04034b50, 10], [0x02014b50, 12]]) {
    for (let i = 0; i + 4 <= bytes.length; i++) {
      if (bytes.readUInt32LE(i) !== signature) continue;
      const time = bytes.readUInt16LE(i + timeAt);
      const day = bytes.readUInt16LE(i + timeAt + 2);
      stamps.push([1980 + (day >> 9), (day >> 5) & 15, day & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2]);
    }
  }
  assert.ok(stamps.length >= 10, `local headers and directory entries (${stamps.length})`);
  for (const stamp of stamps) assert.deepEqual(stamp, [2026, 12, 17, 21, 45, 30]);
  assert.equal(XLSX.read(bytes, { type: 'buffer' }).SheetNames.length, 3, 'the workbook still reads');
});
