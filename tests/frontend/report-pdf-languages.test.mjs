// A whole report typeset in Ukrainian and in Japanese (build/palox-cmd generate_pdf_report) reads
// in its language: no word of the English report that the language's tables write otherwise, no
// text past the page's edges or over another, table headings inside their columns, bold faces
// for Japanese and a banner title clear of its detail line. pdftotext -bbox gives the words' boxes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { TABLES } from '../../frontend/js/i18n/tables/index.js';
import { SITE_BASE } from '../../frontend/js/settings/site.js';
import { LOCALE_TAGS } from '../../frontend/js/i18n/languages.js';
import { translate } from '../../frontend/js/i18n/translate.js';
import { buildReportPayload } from '../../frontend/js/report/report-payload.js';
import { skipUnless } from '../e2e/needs.mjs';

const repo = fileURLToPath(new URL('../../', import.meta.url));
const PALOX_CMD = process.env.PALOX_CMD ?? join(repo, process.env.BUILD_DIR ?? 'build', 'palox-cmd');
const skip = skipUnless([[PALOX_CMD, 'palox-cmd (build/palox-cmd, or PALOX_CMD)'], ['/usr/bin/pdftotext', 'pdftotext'],
  ['/usr/bin/pdffonts', 'pdffonts'], ['/usr/bin/pdftoppm', 'pdftoppm']]);

// A4 in points and the template's side margins of 15 mm.
const PAGE_W = 595.28;
const MARGIN = (15 / 25.4) * 72;
const CONTENT = [MARGIN, PAGE_W - MARGIN];
const SLACK = 0.5;

// What the session itself says: names, versions, addresses. They stand as they are in every language.
const DATA = {
  sessionName: 'Dach Bergen 7',
  byName: 'Kari Nordmann', byCompany: 'Nordlys AS', customer: 'Hytte Fjellro', job: 'J-2291',
  issue: 'Nettet faller ut om kvelden', findings: 'Kabel skiftet',
  dishId: 'ut01000000-00000000-00a1b2c3', dishHw: 'rev4_prod2', dishSw: '2026.11.0.mr41234',
  routerId: 'Router-010000000000000000ABC123', routerHw: 'v3', routerSw: '2026.10.1', wifi: 'Fjellro-5G', wanIp: '100.64.12.34',
  pingTarget: '1.1.1.1', dnsHost: 'palox.example', dnsServer: '9.9.9.9', recordType: 'A', country: 'NO', sky: 'lett regn',
  // The report reference's prefix and the time zone's short name.
  ref: 'PTP', zone: 'UTC',
};
// The template's own fixed texts: product, web address, map attribution.
const FIXED = ['Palox Vozedudoz Pro', new URL(SITE_BASE).host, 'Map data © OpenStreetMap contributors', 'Starlink'];

const T0 = new Date(2026, 2, 5, 10, 0, 0).getTime();
const N = 120;

function reportInput() {
  // A drive of a few kilometres with a 39-sample drop peak, an outage and two speed tests.
  const samples = Array.from({ length: N }, (_, i) => ({
    timestamp: T0 + i * 1000,
    download: i === 60 ? null : 180 + (i % 9),
    upload: 20 + (i % 4),
    latency: 30 + (i % 11),
    dropRate: i >= 20 && i < 59 ? 3 : 0,
    power: 48 + (i % 5),
    satellites: 10 + (i % 3),
    gps: { lat: 60.39 + i * 0.0003, lon: 5.32, alt: 40 + (i % 6) },
  }));
  const markers = [
    { type: 'session-start', timestamp: T0 },
    { type: 'outage', timestamp: T0 + 60_000, gps: { lat: 60.408, lon: 5.32 } },
    { type: 'speed-test', timestamp: T0 + 70_000 },
    { type: 'note', timestamp: T0 + 90_000 },
  ];
  const speedTests = [
    { timestamp: T0 + 70_000, download: 212.4, upload: 24.1, latency: 31 },
    { timestamp: T0 + 100_000, download: 198.7, upload: 22.6, latency: 35 },
  ];
  const device = {
    // Recorded while the interface was in English: the texts are English, the seconds are not.
    dish: {
      id: DATA.dishId, hardwareVersion: DATA.dishHw, softwareVersion: DATA.dishSw, uptime: '1d 0h', uptimeSeconds: 90_000,
      bootcount: 41, country: DATA.country, classOfService: 'CONSUMER', mobilityClass: 'STATIONARY', ethSpeedMbps: 1000,
    },
    router: {
      id: DATA.routerId, hardwareVersion: DATA.routerHw, softwareVersion: DATA.routerSw, networkName: DATA.wifi, wanIp: DATA.wanIp,
      uptime: '2h 5m', uptimeSeconds: 7500, clients: 3,
    },
  };
  const snapshot = {
    obstruction: {
      snrData: [1, 0.8, 0.5, 0.2, -1, 0.9], numRows: 2, numCols: 3, fractionObstructed: 0.8, minElevationDeg: 25,
      validS: 5400, timeObstructed: 12, patchesValid: 4210,
    },
    alignment: {
      boresightAzimuthDeg: 359, desiredBoresightAzimuthDeg: 1, boresightElevationDeg: 64.2, desiredBoresightElevationDeg: 65,
      tiltAngleDeg: 24.8, attitudeEstimationState: 'FILTER_CONVERGED', attitudeUncertaintyDeg: 0.4,
    },
    gps: { valid: true, satellites: 14 },
    snrAboveNoiseFloor: true,
    device,
    weather: { tempMin: 4.5, tempMax: 7.1, humidityAvg: 81, windAvg: 6.2, conditions: [DATA.sky] },
  };
  const ping = { avgMs: 31.2, minMs: 24.9, maxMs: 48.3, lossPct: 2, samples: 20 };
  const diagnostics = [
    {
      timestamp: T0 + 50_000, tool: 'ping', target: DATA.pingTarget, paramsJson: JSON.stringify({ packets: 20 }),
      resultJson: JSON.stringify({ verdict: 'local-network', target: DATA.pingTarget, device: ping, router: { ...ping, avgMs: 27.4, lossPct: 0 } }),
    },
    {
      timestamp: T0 + 55_000, tool: 'dns', target: DATA.dnsHost, paramsJson: JSON.stringify({ server: DATA.dnsServer, recordType: DATA.recordType }),
      resultJson: JSON.stringify({ hostname: DATA.dnsHost, server: DATA.dnsServer, recordType: DATA.recordType, queryTimeMs: 18, records: ['192.0.2.7'] }),
    },
  ];
  const pingData = {
    one: { key: 'one', service: 'Cloudflare', location: 'Frankfurt', address: '1.1.1.1', latencyMs: 38 },
    two: { key: 'two', service: 'Quad9', location: 'Amsterdam', address: '9.9.9.9', latencyMs: 41 },
  };
  const summary = { avgLatency: 35, bestLatency: 30, avgDropRate: 0.98, peakDropRate: 3, avgPower: 50, peakPower: 52 };
  const options = {
    reportType: 'diagnostic', preparedByName: DATA.byName, preparedByCompany: DATA.byCompany,
    preparedForCustomer: DATA.customer, preparedForRef: DATA.job, reportedIssue: DATA.issue, findings: DATA.findings,
  };
  return {
    sessionName: DATA.sessionName, samples, markers, summary, pingData, options, snapshot, diagnostics, deviceInfo: device,
    location: null, speedTests, now: T0 + 3_600_000,
  };
}

const png = `data:image/png;base64,${readFileSync(join(repo, 'tests/reports/pdf/fixtures/chart-latency.png')).toString('base64')}`;

let root;
const made = {};

function typeset(code, input = reportInput(), folder = code) {
  const t = (key, values) => translate({ [code]: TABLES[code], en: TABLES.en }, [code, 'en'], key, values);
  const payload = buildReportPayload(input, { t, locale: LOCALE_TAGS[code] });
  const downloads = join(root, folder);
  mkdirSync(downloads, { recursive: true });
  const env = { ...process.env, HOME: root, XDG_DATA_HOME: join(root, 'data'), XDG_CACHE_HOME: join(root, 'cache'), XDG_DOWNLOAD_DIR: downloads, PALOX_TEST: '1' };
  const images = { chartLatency: png, chartDropRate: null, chartPower: null, routeMap: png, obstructionFov: png };
  execFileSync(PALOX_CMD, ['generate_pdf_report', JSON.stringify({ payload, images, sessionName: DATA.sessionName })], { env, encoding: 'utf8' });
  const [name] = readdirSync(downloads);
  const pdf = join(downloads, name);
  return { pdf, payload, words: pdfWords(pdf) };
}

const unescape = (s) => s.replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'");

// Every word with its page (from 1) and box, from pdftotext's XHTML.
function pdfWords(pdf) {
  const html = execFileSync('pdftotext', ['-bbox', pdf, '-'], { encoding: 'utf8', maxBuffer: 64 << 20 });
  const words = [];
  let page = 0;
  for (const m of html.matchAll(/<page[^>]*>|<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)) {
    if (m[0].startsWith('<page')) page += 1;
    else words.push({ page, x0: Number(m[1]), y0: Number(m[2]), x1: Number(m[3]), y1: Number(m[4]), text: unescape(m[5]) });
  }
  return words;
}

// The text's words with a word hyphenated at a line's end (a soft hyphen) joined again.
const wholeWords = (words) => words.map((w) => w.text).join(' ').replace(/\u00ad /g, '').split(' ');

// Latin words, lower-cased: the template upper-cases captions and names.
const latinWords = (text) => (String(text).replace(/\{\{\w+\}\}/g, ' ').match(/\p{Script=Latin}+/gu) ?? []).map((w) => w.toLowerCase());

function leaves(node, out = []) {
  if (typeof node === 'string') out.push(node);
  else if (node && typeof node === 'object') for (const v of Object.values(node)) leaves(v, out);
  return out;
}

before(() => {
  if (skip) return;
  root = mkdtempSync(join(tmpdir(), 'palox-report-languages-'));
  for (const code of ['en', 'uk', 'ja']) made[code] = typeset(code);
});

after(() => {
  if (root) rmSync(root, { recursive: true, force: true });
});

test('no word of the English report stands in the Ukrainian or Japanese one where its tables word it otherwise', { skip }, () => {
  const english = new Set(wholeWords(made.en.words).flatMap(latinWords));
  const data = [...Object.values(DATA), ...FIXED].flatMap(latinWords);
  const faults = [];
  for (const code of ['uk', 'ja']) {
    // A Latin word the language's own tables use (Mbps in Japanese, GPS, Wi-Fi) is its own.
    const own = new Set([...leaves(TABLES[code]).flatMap(latinWords), ...data]);
    const left = new Set(wholeWords(made[code].words).flatMap(latinWords).filter((word) => english.has(word) && !own.has(word)));
    if (left.size) faults.push(`${code}: ${[...left].join(', ')}`);
  }
  assert.deepEqual(faults, []);
});

// Lines of one page: words whose boxes share most of their height.
function sameLine(a, b) {
  const overlap = Math.min(a.y1, b.y1) - Math.max(a.y0, b.y0);
  return a.page === b.page && overlap > 0.6 * Math.min(a.y1 - a.y0, b.y1 - b.y0);
}

// Punctuation at a line's end may hang past it (the engine's overhang; a Japanese comma is set
// half as wide as the box the font gives it).
const overhang = (w) => (/[,.;:、。，．]$/.test(w.text) ? 0.5 * (w.y1 - w.y0) : 0);

test('every word stays inside the page\'s side margins and clear of the words beside it', { skip }, () => {
  const faults = [];
  for (const code of ['en', 'uk', 'ja']) {
    const { words } = made[code];
    for (const w of words) {
      if (w.x0 < CONTENT[0] - SLACK || w.x1 - overhang(w) > CONTENT[1] + SLACK) faults.push(`${code} p${w.page}: "${w.text}" at ${w.x0.toFixed(1)}–${w.x1.toFixed(1)}`);
    }
    for (let i = 0; i < words.length; i += 1) {
      for (let j = i + 1; j < words.length; j += 1) {
        const a = words[i];
        const b = words[j];
        if (b.page !== a.page) break;
        const [left, right] = a.x0 <= b.x0 ? [a, b] : [b, a];
        if (sameLine(a, b) && Math.min(left.x1 - overhang(left), right.x1) - right.x0 > SLACK) {
          faults.push(`${code} p${a.page}: "${a.text}" runs into "${b.text}"`);
        }
      }
    }
  }
  assert.deepEqual(faults, []);
});

// The tables' columns as the template sets them (points; null takes the rest, shared equally).
const TABLES_OF_REPORT = [
  { headers: ['headerTime', 'headerType', 'headerDetails', 'headerLocation'], columns: [60, 110, null, 75] },
  { headers: [null, 'headerTime', 'headerDownload', 'headerUpload', 'headerLatency'], columns: [30, 55, null, null, null] },
  { headers: ['headerRegion', 'headerAvg', 'headerBest', 'headerReachable'], columns: [null, 70, 70, 70] },
];

function columnEdges(columns) {
  const width = CONTENT[1] - CONTENT[0];
  const fixedWidth = columns.filter((c) => c !== null).reduce((a, b) => a + b, 0);
  const free = columns.filter((c) => c === null).length;
  const edges = [CONTENT[0]];
  for (const c of columns) edges.push(edges.at(-1) + (c ?? (width - fixedWidth) / free));
  return edges;
}

test('table headings lie inside their columns', { skip }, () => {
  const faults = [];
  for (const code of ['en', 'uk', 'ja']) {
    const { words, payload } = made[code];
    const l = payload.labels;
    for (const table of TABLES_OF_REPORT) {
      const edges = columnEdges(table.columns);
      const cells = table.headers.map((key, i) => ({ i, first: key === null ? '#' : l[key].split(/\s+/)[0] }));
      // The heading row: a line holding each heading's first word, left to right.
      const starts = words.filter((w) => w.text === cells[0].first);
      let row = null;
      for (const start of starts) {
        const line = words.filter((w) => sameLine(w, start)).sort((a, b) => a.x0 - b.x0);
        const found = cells.map((c) => line.find((w) => w.text === c.first && w.x0 >= start.x0 - SLACK));
        if (found.every(Boolean) && found.every((w, k) => k === 0 || w.x0 > found[k - 1].x0)) {
          row = { line, found };
          break;
        }
      }
      if (!row) {
        faults.push(`${code}: no heading row ${cells.map((c) => c.first).join(' | ')}`);
        continue;
      }
      row.found.forEach((start, k) => {
        const end = row.found[k + 1]?.x0 ?? Infinity;
        const heading = row.line.filter((w) => w.x0 >= start.x0 && w.x0 < end);
        const x1 = Math.max(...heading.map((w) => w.x1));
        if (start.x0 < edges[k] - SLACK || x1 > edges[k + 1] + SLACK) {
          faults.push(`${code}: "${heading.map((w) => w.text).join(' ')}" spans ${start.x0.toFixed(1)}–${x1.toFixed(1)}, its column ${edges[k].toFixed(1)}–${edges[k + 1].toFixed(1)}`);
        }
      });
    }
  }
  assert.deepEqual(faults, []);
});

test('the Japanese report sets its bold texts in a bold Japanese face', { skip }, () => {
  const fonts = execFileSync('pdffonts', [made.ja.pdf], { encoding: 'utf8' });
  assert.match(fonts, /NotoSansJP-Bold/, fonts);
});

// Rows of a grey image (pdftoppm -pgm) of one part of a page, dark pixels counted per row.
function darkRows(pdf, page, box, dpi = 288) {
  const scale = dpi / 72;
  const args = ['-f', String(page), '-l', String(page), '-r', String(dpi), '-gray',
    '-x', String(Math.floor(box.x0 * scale)), '-y', String(Math.floor(box.y0 * scale)),
    '-W', String(Math.ceil((box.x1 - box.x0) * scale)), '-H', String(Math.ceil((box.y1 - box.y0) * scale)), pdf];
  const image = execFileSync('pdftoppm', args, { maxBuffer: 64 << 20 });
  const [, w, h] = image.toString('latin1', 0, 64).match(/^P5\s+(\d+)\s+(\d+)\s+255\s/);
  const offset = image.length - Number(w) * Number(h);
  const rows = [];
  for (let y = 0; y < Number(h); y += 1) {
    let dark = 0;
    for (let x = 0; x < Number(w); x += 1) if (image[offset + y * Number(w) + x] < 160) dark += 1;
    rows.push(dark);
  }
  return { rows, scale };
}

test('the assessment banner\'s title stands clear of its detail line', { skip }, () => {
  const faults = [];
  for (const code of ['en', 'uk', 'ja']) {
    const { words, payload, pdf } = made[code];
    const title = payload.assessment.verdictTitle;
    const detail = payload.assessment.verdictDetail;
    // The last line of the title and the first of the detail: the first words that begin them.
    const titleWords = words.filter((w) => title.includes(w.text) && w.text.length > 0);
    const detailStart = words.find((w) => detail.startsWith(w.text) && w.text.length > 1);
    assert.ok(detailStart, `${code}: the detail line is in the PDF`);
    const lastTitle = titleWords.filter((w) => w.page === detailStart.page && w.y1 <= detailStart.y1 && w.y0 < detailStart.y0).sort((a, b) => b.y0 - a.y0)[0];
    assert.ok(lastTitle, `${code}: the title is in the PDF`);
    const x0 = Math.max(CONTENT[0], Math.min(lastTitle.x0, detailStart.x0));
    const x1 = Math.min(CONTENT[1], x0 + 200);
    const mid = (w) => (w.y0 + w.y1) / 2;
    const { rows, scale } = darkRows(pdf, detailStart.page, { x0, x1, y0: mid(lastTitle), y1: mid(detailStart) });
    // Between the middles of the two lines there must be a row without ink.
    if (!rows.some((dark) => dark === 0)) faults.push(`${code}: no clear row between "${lastTitle.text}" and "${detailStart.text}" (${rows.length / scale} pt)`);
  }
  assert.deepEqual(faults, []);
});

// A session of a fast link over a slow path: speeds, latencies and power of a thousand and more.
test('a Japanese report writes its figures of a thousand and more with the language\'s grouping', { skip }, () => {
  const input = reportInput();
  input.speedTests = [
    { timestamp: T0 + 70_000, download: 1234.5, upload: 1020.25, latency: 1500 },
    { timestamp: T0 + 100_000, download: 2345.6, upload: 1010.75, latency: 1620 },
  ];
  input.summary = { ...input.summary, avgLatency: 1234, bestLatency: 1001, avgPower: 1250, peakPower: 1302 };
  const { pdf } = typeset('ja', input, 'ja-thousands');
  const text = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8', maxBuffer: 64 << 20 });
  for (const figure of ['1,234.5', '2,345.6', '1,020.3', '1,234', '1,001', '1,250', '1,302']) assert.ok(text.includes(figure), `"${figure}" in the report`);
  const ungrouped = text.match(/(?<![\d.,])\d{4,}(?:\.\d+)?(?![\d.,])/g) ?? [];
  // Years, session references and identifiers are not figures.
  const figures = ungrouped.filter((n) => n.includes('.') || ['1234', '2345', '1020', '1001', '1250', '1302', '1500', '1620'].includes(n));
  assert.deepEqual(figures, []);
});
