// End to end: recording a session in `palox --headless` against the fake terminal on
// 127.0.0.1. Record, mark, wait past a flush, stop; the saved list, reopening, the three
// exports, renaming, a marker type of one's own, and deleting while recording. The route tab and
// the recovery after a killed process are in session-route.e2e.mjs, so that the two run side by side.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';

import {
  call, download, json, openSessionView, page, repo, sessionEnvironment, skip, startRecording, stopRecording, waitForStoredRows,
} from './session-env.mjs';
import { waitForPage } from './page-wait.mjs';

const XLSX = createRequire(import.meta.url)(join(repo, 'node_modules/xlsx-js-style'));
const WEATHER_TEXT = 'light rain, "windy"';

sessionEnvironment();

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

// Points on each session chart, as the charts hold them (null where there is no chart).
const sessionChartPoints = () => page.evaluate(() => ['download', 'upload', 'latency', 'droprate', 'power'].map((key) =>
  globalThis.Chart?.getChart(document.getElementById(`session-chart-${key}`))?.data.datasets[0].data.length ?? null));

test('a saved session without samples clears the charts of the one before; New Session leaves no summary nor PDF Report in the panel', { skip, timeout: 60_000 }, async () => {
  const emptyId = `sess_${Date.now()}_empty0`;
  await call('create_session_bookmark', {
    id: emptyId, deviceId: '', name: 'Nothing recorded', startTime: Date.now() - 60_000, sessionType: 'manual', pollingIntervalMs: 1000,
    terminalHardware: null, settingsJson: '{}',
  });
  await call('update_session_bookmark', { id: emptyId, status: 'complete', endTime: Date.now() });
  if (!(await page.locator('#sessions-panel.open').count())) await page.click('#btn-sessions-panel');
  const view = async (id) => {
    await page.click('#session-panel-tabs [data-tab="saved"]');
    const row = page.locator(`#panel-sessions-list [data-session-id="${id}"]`);
    await row.waitFor();
    await row.hover();
    await row.locator('[data-action="view"]').click();
    await page.waitForFunction((name) => document.getElementById('summary-session-name')?.textContent === name
      && !document.querySelector('#sessions-panel [data-panel-tab="summary"]').classList.contains('hidden'), id === emptyId ? 'Nothing recorded' : 'Renamed drive');
  };
  await view(recordedId);
  await page.waitForFunction(() => (globalThis.Chart?.getChart(document.getElementById('session-chart-download'))?.data.datasets[0].data.length ?? 0) > 0);
  await view(emptyId);
  assert.equal(await page.locator('#summary-data-points').textContent(), '0');
  await page.waitForFunction(() => globalThis.Chart?.getChart(document.getElementById('session-chart-download'))?.data.datasets[0].data.length === 0);
  assert.deepEqual(await sessionChartPoints(), [0, 0, 0, 0, 0], 'no chart keeps the session shown before');
  assert.equal(await page.locator('#route-no-gps').evaluate((el) => el.classList.contains('hidden')), false, 'the route tab says it has no GPS data');
  await page.screenshot({ path: join(repo, 'test-output', 'session-empty-saved.png') });

  // New Session, with the panel open on the Summary tab: the panel goes back to the saved list.
  await page.click('#btn-session-record');
  await page.waitForSelector('#btn-session-record.btn-primary');
  assert.equal(await page.locator('#btn-session-record').textContent(), 'Record');
  assert.equal(await page.locator('#sessions-panel [data-panel-tab="summary"]').isVisible(), false, 'the old summary is not shown');
  assert.equal(await page.locator('#session-panel-tabs [data-tab="summary"]').isVisible(), false, 'nor its tab');
  assert.equal(await page.locator('#btn-export-pdf').isVisible(), false, 'nor a PDF Report button');
  assert.equal(await page.locator('#sessions-panel [data-panel-tab="saved"]').isVisible(), true);
  await page.screenshot({ path: join(repo, 'test-output', 'session-new-after-saved.png') });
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
  // Past the collector's next flush (every 10 s): the store holds a sample taken after the deletion,
  // and nothing was tagged with the deleted id.
  const deletedAt = Date.now();
  const { deviceId } = await json('get_collector_status');
  await waitForPage(page, async ([device, since]) => {
    const bounds = JSON.parse(await window.__PALOX__.core.invoke('query_vozedudoz_bounds_cmd', { deviceId: device }));
    return bounds[1] > since;
  }, [deviceId, deletedAt], { timeout: 40_000, polling: 500 });
  assert.equal(await call('get_session_summary', { sessionId: id }), 'null');
  assert.deepEqual(await json('get_session_markers_cmd', { sessionId: id }), []);
  assert.equal((await json('get_collector_status')).sessionId, null);
});
