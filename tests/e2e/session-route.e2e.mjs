// End to end: recording a session in `palox --headless` against the fake terminal on 127.0.0.1,
// the route tab: mini charts and the route while recording, and a saved session's charts and
// route; then a recording cut short by a killed process, offered for recovery at the next start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import {
  closePage, json, openPage, openSessionView, page, palox, repo, sessionEnvironment, skip, startRecording, stopRecording,
  waitForStoredRows,
} from './session-env.mjs';

sessionEnvironment();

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
