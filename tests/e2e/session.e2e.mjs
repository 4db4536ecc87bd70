// End to end: recording a session in `palox --headless` against the fake terminal on
// 127.0.0.1. Record, mark, wait past a flush, stop; the saved list, reopening, the three
// exports, renaming, deleting while recording, and recovering after the process was killed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { passSplash } from './splash-env.mjs';
import { skipUnless } from './needs.mjs';

const repo = fileURLToPath(new URL('../../', import.meta.url));
const CHROMIUM = '/usr/bin/chromium';
const PALOX = process.env.PALOX_BIN ?? join(repo, 'build/palox');
const FAKE = process.env.PALOX_FAKE_TERMINAL ?? join(repo, 'build/fake-terminal');
const IDENTIFIER = 'uk.co.quartzmantle.pro';
const XLSX = createRequire(import.meta.url)(join(repo, 'node_modules/xlsx-js-style'));
const WEATHER_TEXT = 'light rain, "windy"';

const skip = skipUnless([[CHROMIUM, 'chromium'], [PALOX, 'build/palox'], [FAKE, 'build/fake-terminal']]);

const children = [];
let tmp;
let env;
let browser;
let palox;
let page;

function startProgram(command, args, programEnv, pattern, label) {
  const child = spawn(command, args, { env: programEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  let output = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${label} did not start:\n${output}`)), 15_000);
    const onData = (chunk) => {
      output += chunk;
      const match = output.match(pattern);
      if (match) {
        clearTimeout(timer);
        resolve({ child, match, output: () => output });
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.on('exit', (code) => reject(new Error(`${label} ended with ${code}:\n${output}`)));
  });
}

async function openPage() {
  palox = await startProgram(PALOX, ['--headless'], env, /(http:\/\/127\.0\.0\.1:\d+\/\S+)/, 'palox --headless');
  page = await browser.newPage({ viewport: { width: 1400, height: 900 }, acceptDownloads: true });
  page.on('pageerror', (error) => console.log('[page error]', error.message));
  await page.goto(palox.match[1]);
  await passSplash(page);
  await page.waitForFunction(() => document.querySelector('#strip-download [data-ref="value"]')?.textContent?.match(/^\d/), null, { timeout: 20_000 });
}

async function closePage() {
  await page?.close();
  palox?.child.removeAllListeners('exit');
  palox?.child.kill('SIGTERM');
}

const call = (name, args = {}) => page.evaluate(([n, a]) => window.__PALOX__.core.invoke(n, a), [name, args]);
const json = async (name, args) => {
  const answer = await call(name, args);
  return typeof answer === 'string' ? JSON.parse(answer) : answer;
};

async function openSessionView() {
  await page.click('#tab-session');
  await page.waitForSelector('#btn-session-record', { state: 'visible' });
}

async function startRecording(name) {
  await page.fill('#session-name-input', name);
  await page.click('#btn-session-record');
  await page.waitForSelector('#btn-session-record.btn-danger');
  return page.evaluate(() => import('/js/live/hooks.js').then((m) => m.liveHooks.getSessionState().sessionId));
}

async function stopRecording() {
  await page.click('#btn-session-record');
  await page.click('#dialog-confirm');
  await page.waitForSelector('#btn-session-record.btn-primary', { timeout: 20_000 });
}

// The collector has written a flush of rows for the session (it flushes every 10 s) and the
// page holds samples of its own.
async function waitForStoredRows(id, rows = 5) {
  const until = Date.now() + 40_000;
  for (;;) {
    const summary = await json('get_session_summary', { sessionId: id });
    const samples = await page.evaluate(() => import('/js/live/hooks.js').then((m) => m.liveHooks.getSessionState().samples.length));
    if (summary?.dataPoints >= rows && samples >= 3) return summary;
    if (Date.now() > until) throw new Error(`no stored rows for ${id}: ${JSON.stringify(summary)}, ${samples} page samples`);
    await new Promise((ok) => setTimeout(ok, 1000));
  }
}

async function download(kind) {
  await page.click('#btn-export-dropdown');
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(`#export-dropdown-menu [data-export="${kind}"]`)]);
  return { name: file.suggestedFilename(), bytes: await readFile(await file.path()) };
}

before(async () => {
  if (skip) return;
  tmp = await mkdtemp(join(tmpdir(), 'palox-session-e2e-'));
  const fake = await startProgram(FAKE, ['--port', '0', '--fixture', join(repo, 'tools/fake-terminal/fixtures/dish.json'),
    '--router-fixture', join(repo, 'tools/fake-terminal/fixtures/router.json'), '--router-port', '0'],
  process.env, /router listening 127\.0\.0\.1:(\d+)/, 'fake-terminal');
  const dishPort = fake.output().match(/^listening 127\.0\.0\.1:(\d+)/m)[1];
  env = { ...process.env, PALOX_PUBLIC_IP_BASE_URL: 'http://127.0.0.1:9', PALOX_UPDATE_ENDPOINT: 'http://127.0.0.1:9/pro/latest.json' };
  for (const [name, dir] of Object.entries({ HOME: 'home', XDG_DATA_HOME: 'data', XDG_CONFIG_HOME: 'config', XDG_CACHE_HOME: 'cache', XDG_DOWNLOAD_DIR: 'downloads' })) {
    env[name] = join(tmp, dir);
    await mkdir(env[name], { recursive: true });
  }
  const appData = join(env.XDG_DATA_HOME, IDENTIFIER);
  await mkdir(appData, { recursive: true });
  await writeFile(join(appData, 'config.json'), JSON.stringify({
    version: 26, language: 'en',
    network: { dishAddress: `127.0.0.1:${dishPort}`, routerAddress: `127.0.0.1:${fake.match[1]}`, connectTimeoutSecs: 2,
      requestTimeoutSecs: 2, bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false },
    analytics: { enabled: false, consent_asked: true },
    hardware_insights: { enabled: false, consent_asked: true },
  }));
  const { chromium } = await import('playwright-core');
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  await openPage();
});

after(async () => {
  await browser?.close();
  for (const child of children) child.kill('SIGTERM');
  if (tmp) await rm(tmp, { recursive: true, force: true });
});

let recordedId;

test('record, mark, stop: the saved session has its marker and the store\'s summary', { skip, timeout: 90_000 }, async () => {
  await openSessionView();
  // The weather of the samples, as the weather module would hand it over.
  await page.evaluate((description) => Promise.all([import('/js/live/hooks.js'), import('/js/config/config.js')]).then(([h, c]) => {
    c.setWeatherSettings({ enabled: true });
    h.liveHooks.getCurrentWeather = () => ({ main: { temp: 12.5, humidity: 80 }, weather: [{ description }] });
  }), WEATHER_TEXT);
  recordedId = await startRecording('Drive, A→B');
  assert.match(recordedId, /^sess_\d+_[0-9a-z]{6}$/);
  await page.waitForSelector('#markers-palette-list [data-marker-type="note"]:not([disabled])');
  await page.click('#markers-palette-list [data-marker-type="note"]');
  await waitForStoredRows(recordedId);
  await stopRecording();

  const stored = await json('get_session_summary', { sessionId: recordedId });
  const list = await json('list_sessions_cmd');
  const entry = list.find((s) => s.id === recordedId);
  assert.equal(entry.status, 'complete');
  assert.deepEqual(JSON.parse(entry.summaryJson), stored, 'the final summary is the store\'s, taken after the last flush');
  assert.equal(entry.dataPoints, stored.dataPoints);
  const markers = await json('get_session_markers_cmd', { sessionId: recordedId });
  assert.deepEqual(markers.map((m) => m.type), ['session-start', 'note']);
  assert.equal(await page.locator('#session-fig-points').textContent(), String(stored.dataPoints));
});

test('the three exports download and parse', { skip, timeout: 60_000 }, async () => {
  const jsonFile = await download('json');
  assert.match(jsonFile.name, /^Drive__A_B-\d+\.json$/);
  const doc = JSON.parse(jsonFile.bytes.toString('utf8'));
  assert.equal(doc.name, 'Drive, A→B');
  assert.ok(doc.data.length > 0);
  assert.deepEqual(doc.markers.map((m) => m.type), ['session-start', 'note']);

  const csv = await download('csv');
  const text = csv.bytes.toString('utf8');
  assert.ok(!text.includes('\r') && !text.endsWith('\n'), 'line feeds between the lines and none after the last');
  const lines = text.split('\n');
  assert.equal(lines[0].split(',').length, 13);
  const withWeather = lines.find((l) => l.includes('light rain'));
  assert.ok(withWeather.endsWith(',12.5,"light rain, ""windy"""'), withWeather);

  const sheet = await download('excel');
  assert.match(sheet.name, /\.xlsx$/);
  const book = XLSX.read(sheet.bytes, { type: 'buffer' });
  assert.deepEqual(book.SheetNames, ['Vozedudoz', 'Markers', 'Summary']);
  const markerRows = XLSX.utils.sheet_to_json(book.Sheets.Markers, { header: 1 });
  assert.deepEqual(markerRows.slice(1).map((r) => r[1]), ['Session Start', 'Note']);
});

test('the saved list reopens the session with the same summary and renames it', { skip, timeout: 60_000 }, async () => {
  const stored = await json('get_session_summary', { sessionId: recordedId });
  await page.click('#btn-sessions-panel');
  const row = page.locator(`#panel-sessions-list [data-session-id="${recordedId}"]`);
  await row.waitFor();
  await row.locator('[data-action="view"]').click();
  await page.waitForSelector('#sessions-panel [data-panel-tab="summary"]:not(.hidden)');
  assert.equal(await page.locator('#summary-data-points').textContent(), stored.dataPoints.toLocaleString('en'));
  assert.equal(await page.locator('#summary-avg-download').textContent(), `${stored.avgDownload.toFixed(1)} Mbps`);
  assert.equal(await page.locator('#summary-markers-count').textContent(), '2');
  assert.equal(await page.locator('#btn-session-record').textContent(), 'New Session');

  await page.click('#session-panel-tabs [data-tab="saved"]');
  await row.locator('[data-action="rename"]').click();
  await row.locator('.session-rename-input').fill('Renamed drive');
  await row.locator('.session-rename-input').press('Enter');
  await page.waitForFunction((id) => document.querySelector(`[data-session-id="${id}"] .session-list-name`)?.textContent === 'Renamed drive', recordedId);
  assert.equal((await json('list_sessions_cmd')).find((s) => s.id === recordedId).name, 'Renamed drive');
  await page.click('#btn-session-record'); // back to a new, empty view
  await page.waitForSelector('#btn-session-record.btn-primary');
});

test('a marker type added in the markers settings joins the palette', { skip, timeout: 30_000 }, async () => {
  if (await page.locator('#sessions-panel.open').count()) await page.click('#sessions-panel-close');
  await page.click('#btn-markers-settings');
  await page.waitForSelector('#markers-settings-modal:not(.hidden)');
  await page.click('#btn-markers-add');
  await page.fill('#markers-settings-form-label', 'Bridge  Pass');
  await page.click('#markers-settings-form-colors [data-colour="teal"]');
  await page.click('#markers-settings-form-save');
  await page.waitForSelector('#markers-settings-list [data-marker-id="bridge-pass"]');
  await page.click('#markers-settings-close');
  await page.waitForSelector('#markers-palette-list [data-marker-type="bridge-pass"]');
});

// Layers of the route map drawn in the highlight colour.
const highlightLayers = () => page.evaluate(async () => {
  const { liveHooks } = await import('/js/live/hooks.js');
  let n = 0;
  liveHooks.routeMap.getMapEntry()?.map.eachLayer((layer) => { if (layer.options?.color === '#22d3ee') n += 1; });
  return n;
});
const sessionAxis = () => page.evaluate(() => {
  const chart = globalThis.Chart.getChart(document.getElementById('session-chart-download'));
  const xs = chart.data.datasets[0].data.map((p) => p.x);
  return { min: chart.options.scales.x.min, max: chart.options.scales.x.max, first: xs[0], last: xs.at(-1), points: xs.length };
});

test('route tab: mini charts and the route follow a recording under the colour legend; hovering a saved session\'s charts shows its values, dragging zooms them and picks the range out on the route', { skip, timeout: 120_000 }, async () => {
  const errors = [];
  const onError = (error) => errors.push(error.message);
  page.on('pageerror', onError);
  await openSessionView();
  if (await page.locator('#sessions-panel.open').count()) await page.click('#sessions-panel-close');
  const id = await startRecording('Route run');
  await page.click('#session-view-tabs [data-view-tab="route"]');
  assert.equal(await page.locator('#session-mini-charts').isVisible(), true);
  assert.equal(await page.locator('#mini-charts-mode-text').textContent(), 'Recording');
  await page.waitForFunction(() => globalThis.Chart?.getChart(document.getElementById('mini-chart-download'))?.data.datasets[0].data.length >= 2, null, { timeout: 20_000 });
  assert.match(await page.locator('#mini-chart-download-value').textContent(), /^\d+\.\d Mbps$/);
  assert.match(await page.locator('#mini-chart-droprate-value').textContent(), /^\d+\.\d\d %$/);
  // The first recorded position takes the no-GPS notice off the map; the legend names the colours.
  await page.locator('#route-no-gps').waitFor({ state: 'hidden', timeout: 20_000 });
  const legend = async () => [await page.locator('#route-color-legend .route-legend-label').allTextContents(),
    await page.locator('#route-color-legend .route-legend-desc').allTextContents()];
  await page.locator('#route-color-legend').waitFor({ state: 'visible' });
  assert.deepEqual(await legend(), [['Excellent', 'Good', 'Degraded', 'Poor'], ['Score 80\u2013100', 'Score 60\u201379', 'Score 40\u201359', 'Score under 40']]);
  await page.selectOption('#session-route-color-metric', 'dropRate');
  assert.deepEqual(await legend(), [['None', 'Minor', 'Degraded', 'Severe'], ['No packet loss', 'Up to 2% loss', 'Up to 5% loss', 'Over 5% loss']]);
  await page.selectOption('#session-route-color-metric', 'latency');
  assert.deepEqual((await legend())[1], ['Up to 30 ms', 'Up to 50 ms', 'Up to 100 ms', 'Over 100 ms']);
  await page.selectOption('#session-route-color-metric', 'performance');
  if (process.env.PALOX_E2E_SHOTS) await page.screenshot({ path: join(repo, 'test-output/session-route-recording.png') });
  await waitForStoredRows(id, 8);
  await stopRecording();

  await page.click('#session-view-tabs [data-view-tab="charts"]');
  await page.click('#btn-sessions-panel');
  await page.click('#session-panel-tabs [data-tab="saved"]');
  const row = page.locator(`#panel-sessions-list [data-session-id="${id}"]`);
  await row.waitFor();
  await row.locator('[data-action="view"]').click();
  await page.waitForSelector('#sessions-panel [data-panel-tab="summary"]:not(.hidden)');
  await page.click('#sessions-panel-close');
  assert.equal(await page.locator('#session-brush-bar').isVisible(), true);
  assert.equal(await page.locator('#session-mini-charts').getAttribute('class'), 'session-mini-charts hidden');
  const whole = await sessionAxis();

  // Hovering a chart of the saved session shows the five values at that time in one box.
  const box = await page.locator('#session-chart-download').boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width * 0.5, y);
  const hover = page.locator('.chart-unified-tooltip');
  await hover.waitFor({ state: 'visible', timeout: 5000 });
  assert.match(await hover.locator('.chart-tooltip-time').textContent(), /^\d\d:\d\d:\d\d$/);
  assert.deepEqual(await hover.locator('[data-series]').evaluateAll((lines) => lines.map((l) => l.dataset.series)),
    ['download', 'upload', 'latency', 'droprate', 'power']);
  for (const value of await hover.locator('[data-series] b').allTextContents()) assert.match(value, /^(\d+(\.\d+)? (Mbps|ms|%|W)|\u2014)$/);
  await page.mouse.move(box.x + box.width * 0.5, box.y - 40);
  await hover.waitFor({ state: 'hidden', timeout: 5000 });
  await page.mouse.move(box.x + box.width * 0.3, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.7, y, { steps: 6 });
  await page.mouse.up();
  await page.locator('#session-brush-reset-btn').waitFor({ state: 'visible', timeout: 10_000 });
  const zoomed = await sessionAxis();
  assert.ok(zoomed.min > whole.min && zoomed.max < whole.max, `zoomed ${zoomed.min}..${zoomed.max} inside ${whole.min}..${whole.max}`);
  assert.ok(zoomed.first >= zoomed.min && zoomed.last <= zoomed.max && zoomed.points < whole.points);
  if (process.env.PALOX_E2E_SHOTS) await page.screenshot({ path: join(repo, 'test-output/session-charts-zoomed.png') });

  // The route drawn after the drag shows the dragged range picked out, once the map's loading
  // cover has gone.
  await page.click('#session-view-tabs [data-view-tab="route"]');
  await page.locator('#route-map-loading').waitFor({ state: 'visible', timeout: 1000 });
  await page.locator('#route-map-loading').waitFor({ state: 'hidden', timeout: 10_000 });
  assert.equal(await page.locator('#route-no-gps').isHidden(), true);
  assert.equal(await page.locator('#route-color-legend .route-legend-row').count(), 4);
  for (let i = 0; i < 40 && await highlightLayers() !== 1; i += 1) await new Promise((ok) => setTimeout(ok, 250));
  const located = await page.evaluate(async ([from, to]) => {
    const { liveHooks } = await import('/js/live/hooks.js');
    const all = liveHooks.getSessionState().samples;
    return { all: all.length, gps: all.filter((x) => x.gps).length, inRange: all.filter((x) => x.gps && x.timestamp >= from && x.timestamp <= to).length, first: all[0]?.timestamp, last: all.at(-1)?.timestamp };
  }, [zoomed.min, zoomed.max]);
  assert.equal(await highlightLayers(), 1, JSON.stringify({ located, zoomed, whole }));

  await page.click('#session-view-tabs [data-view-tab="charts"]');
  await page.click('#session-brush-reset-btn');
  assert.equal(await page.locator('#session-brush-reset-btn').isHidden(), true);
  assert.deepEqual(await sessionAxis(), whole);
  assert.equal(await highlightLayers(), 0);

  await page.click('#btn-session-record'); // a new, empty view
  await page.waitForSelector('#btn-session-record.btn-primary');
  assert.equal(await page.locator('#session-brush-bar').isHidden(), true);
  assert.equal(await page.locator('#session-mini-charts').getAttribute('class'), 'session-mini-charts');
  page.off('pageerror', onError);
  assert.deepEqual(errors, []);
});

test('deleting the session being recorded stops it and leaves no rows behind', { skip, timeout: 90_000 }, async () => {
  if (await page.locator('#sessions-panel.open').count()) await page.click('#sessions-panel-close');
  const id = await startRecording('To delete');
  await waitForStoredRows(id);
  await page.click('#btn-sessions-panel');
  await page.click('#session-panel-tabs [data-tab="saved"]');
  const row = page.locator(`#panel-sessions-list [data-session-id="${id}"]`);
  await row.waitFor();
  await row.locator('[data-action="delete"]').click();
  await page.click('#dialog-confirm');
  await page.waitForSelector('#btn-session-record.btn-primary', { timeout: 20_000 });
  await page.waitForFunction((sid) => !document.querySelector(`[data-session-id="${sid}"]`), id);
  assert.equal((await json('list_sessions_cmd')).some((s) => s.id === id), false);
  // Past the collector's next flush: nothing was tagged with the deleted id.
  await new Promise((ok) => setTimeout(ok, 11_000));
  assert.equal(await call('get_session_summary', { sessionId: id }), 'null');
  assert.deepEqual(await json('get_session_markers_cmd', { sessionId: id }), []);
  assert.equal((await json('get_collector_status')).sessionId, null);
});

test('a recording cut short by a killed process is offered for recovery', { skip, timeout: 120_000 }, async () => {
  await openSessionView();
  const id = await startRecording('Interrupted');
  await waitForStoredRows(id);
  const rows = (await json('get_session_summary', { sessionId: id })).dataPoints;
  palox.child.removeAllListeners('exit');
  const exited = new Promise((ok) => palox.child.once('exit', ok));
  palox.child.kill('SIGKILL');
  await exited;
  await page.close();

  await openPage();
  const dialog = page.locator('.session-choice-dialog');
  await dialog.waitFor({ timeout: 20_000 });
  assert.match(await dialog.textContent(), /Interrupted/);
  await dialog.locator('[data-choice="view"]').click();
  for (let i = 0; i < 40 && (await json('list_sessions_cmd')).find((s) => s.id === id)?.status !== 'recovered'; i++) {
    await new Promise((ok) => setTimeout(ok, 500));
  }
  const entry = (await json('list_sessions_cmd')).find((s) => s.id === id);
  assert.ok(entry.dataPoints >= rows, 'the rows written before the kill are kept');
  await page.waitForSelector('#sessions-panel [data-panel-tab="summary"]:not(.hidden)');
  assert.equal(await page.locator('#summary-session-name').textContent(), 'Interrupted');
  assert.deepEqual(await json('get_incomplete_sessions_cmd'), []);
  await closePage();
});
