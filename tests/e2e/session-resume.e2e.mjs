// End to end, in `palox --headless` against the fake terminal: the collector owns the recording.
// A page that starts while a session records (loaded again as the window loads it after its web
// process died, `?resume`; reloaded; opened a second time beside the first) shows the recording
// as it is: the button that stops it, and in the recorder and the session charts the samples that
// the store held of it before; none offers it for recovery. A stop in one page stops it in every
// page, and the session being recorded is never deleted under the collector.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { bin } from './headless-palox.mjs';
import { passSplash } from './splash-env.mjs';
import { CHROMIUM, FAKE, launchChromium, startPaloxOnFakeTerminal } from './fake-terminal-palox.mjs';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';
import { skipUnless } from './needs.mjs';

const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'build/palox'], [FAKE, 'build/fake-terminal']]);

const children = [];
let palox;
let browser;
let context;
let page;

before(async () => {
  if (skip) return;
  palox = await startPaloxOnFakeTerminal(children, { config: { language: 'ja' } });
  browser = await launchChromium();
  context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(palox.main.url, { timeout: 120_000 });
  await passSplash(page);
});

after(async () => {
  await browser?.close();
  await palox?.stop();
  for (const child of children) child.kill('SIGTERM');
});

const sessionState = (on = page) => on.evaluate(async () => {
  const state = (await import('/js/live/hooks.js')).liveHooks.getSessionState();
  const charts = Object.values(globalThis.Chart?.instances ?? {}).filter((c) => c.canvas.id.startsWith('session-chart-'));
  const button = document.getElementById('btn-session-record');
  return {
    first: state.samples[0]?.timestamp ?? null,
    chartsFirst: charts.map((c) => c.data.datasets[0].data[0]?.x ?? null),
    button: button?.textContent, danger: button?.classList.contains('btn-danger'),
    recovery: Boolean(document.querySelector('.session-choice-dialog')),
    recording: document.getElementById('session-bar')?.getAttribute('recording'),
  };
});

const collector = (on = page) => on.evaluate(async () => JSON.parse(await window.__PALOX__.core.invoke('get_collector_status', {})));
const firstStoredRow = (id) => page.evaluate(async (sessionId) => JSON.parse(await window.__PALOX__.core.invoke('get_session_range',
  { sessionId, fromTs: 0, toTs: Date.now() + 60_000 }))[0]?.timestamp ?? null, id);

// A page that has started: past its splash, its session view open, its charts filled from the store.
async function showsRecording(on, firstStored, what) {
  await on.waitForFunction(() => document.getElementById('session-bar')?.getAttribute('recording') === 'true', null, { timeout: 60_000 })
    .catch(() => {});
  await on.locator('#tab-session').click();
  await on.waitForSelector('#panel-session:not(.hidden)');
  await on.waitForFunction(() => Object.values(globalThis.Chart?.instances ?? {}).some((c) => c.canvas.id.startsWith('session-chart-')
    && c.data.datasets[0].data.length > 0), null, { timeout: 30_000 }).catch(() => {});
  // The recovery question would have come by now: it is asked right after the recording is shown.
  await on.waitForTimeout(1500);
  const state = await sessionState(on);
  assert.equal(state.recording, 'true', `${what}: the recording is shown running: ${JSON.stringify(state)}`);
  assert.equal(state.button, TABLES.ja.session.stop, `${what}: the button offers to stop it`);
  assert.ok(state.first !== null && state.first <= firstStored, `${what}: the recorder holds the stored samples: ${JSON.stringify(state)} from ${firstStored}`);
  assert.ok(state.chartsFirst.length === 5 && state.chartsFirst.every((x) => x !== null && x <= firstStored),
    `${what}: the session charts show the stored samples: ${JSON.stringify(state.chartsFirst)} from ${firstStored}`);
  assert.equal(state.recovery, false, `${what}: the session being recorded is not offered for recovery`);
}

test('a page loaded again while a session records shows its stop button and its stored samples', { skip, timeout: 300_000 }, async () => {
  await page.locator('#tab-session').click();
  await page.waitForSelector('#btn-session-record', { state: 'visible' });
  await page.fill('#session-name-input', 'Resumed');
  await page.click('#btn-session-record');
  await page.waitForSelector('#btn-session-record.btn-danger');
  const sessionId = await page.evaluate(async () => JSON.parse(await window.__PALOX__.core.invoke('get_collector_status', {})).sessionId);
  assert.ok(sessionId, 'the collector records a session');
  const storedRows = () => page.evaluate(async (id) => JSON.parse(await window.__PALOX__.core.invoke('get_session_overview', { sessionId: id })).chartData, sessionId);
  // Some rows of the session in the store before the page is loaded again.
  for (const end = Date.now() + 120_000; (await storedRows()).length < 5;) {
    assert.ok(Date.now() < end, 'the store holds rows of the session');
    await page.waitForTimeout(1000);
  }
  // The first row itself: the overview's points are buckets floored to a width that grows with the session.
  const firstStored = await page.evaluate(async (id) => JSON.parse(await window.__PALOX__.core.invoke('get_session_range',
    { sessionId: id, fromTs: 0, toTs: Date.now() + 60_000 }))[0].timestamp, sessionId);

  await page.evaluate(() => globalThis.location.assign(`${globalThis.location.pathname}?resume`));
  await page.waitForFunction(() => document.getElementById('session-bar')?.getAttribute('recording') === 'true', null, { timeout: 120_000 });
  await page.locator('#tab-session').click();
  await page.waitForSelector('#panel-session:not(.hidden)');
  const stop = TABLES.ja.session.stop;
  await page.waitForFunction((want) => document.getElementById('btn-session-record')?.textContent === want, stop, { timeout: 30_000 }).catch(() => {});
  await page.waitForFunction(() => Object.values(globalThis.Chart?.instances ?? {}).some((c) => c.canvas.id.startsWith('session-chart-')
    && c.data.datasets[0].data.length > 0), null, { timeout: 30_000 }).catch(() => {});
  const state = await sessionState();
  assert.equal(state.button, stop, 'the button offers to stop the recording');
  assert.equal(state.danger, true);
  assert.equal(state.recovery, false, 'the session being recorded is not offered for recovery');
  assert.ok(state.first !== null && state.first <= firstStored, `the recorder holds the stored samples: ${JSON.stringify(state)} from ${firstStored}`);
  assert.ok(state.chartsFirst.length === 5 && state.chartsFirst.every((x) => x !== null && x <= firstStored),
    `the session charts show the stored samples: ${JSON.stringify(state.chartsFirst)} from ${firstStored}`);
  assert.deepEqual(page.errors, []);
});

let second;

test('a reload and a second page during the recording show it running with its stored samples, and offer no recovery for it', { skip, timeout: 300_000 }, async () => {
  const { sessionId } = await collector();
  assert.ok(sessionId, 'the recording of the test before goes on');
  const firstStored = await firstStoredRow(sessionId);
  await page.reload({ timeout: 120_000 });
  await passSplash(page);
  await showsRecording(page, firstStored, 'reloaded');

  // A second tab of the same browser: it holds the first one's cookie, as a user's would.
  second = await context.newPage();
  second.errors = [];
  second.on('pageerror', (error) => second.errors.push(error.message));
  await second.goto(palox.main.url, { timeout: 120_000 });
  await passSplash(second);
  await showsRecording(second, firstStored, 'a second page');
  assert.equal((await collector()).sessionId, sessionId, 'the same session goes on');
  assert.deepEqual([...page.errors, ...second.errors], []);
});

test('a stop in one page stops the recording in every page; the session being recorded is never deleted under the collector', { skip, timeout: 300_000 }, async () => {
  // Stopped in the second page, through its stop question.
  await second.click('#btn-session-record');
  await second.click('#dialog-confirm');
  await second.waitForFunction(() => document.getElementById('session-bar')?.getAttribute('recording') === 'false', null, { timeout: 60_000 });
  assert.equal((await collector()).sessionId, null);
  await page.waitForFunction(() => document.getElementById('session-bar')?.getAttribute('recording') === 'false', null, { timeout: 30_000 });
  assert.equal((await sessionState(page)).button, TABLES.ja.session.record, 'the first page offers Record again');

  // A recording started in the first page is shown in the second.
  await page.click('#btn-session-record');
  await page.waitForSelector('#btn-session-record.btn-danger');
  const { sessionId } = await collector();
  assert.ok(sessionId);
  await second.waitForFunction(() => document.getElementById('session-bar')?.getAttribute('recording') === 'true', null, { timeout: 30_000 });
  for (const end = Date.now() + 60_000; (await firstStoredRow(sessionId)) === null;) {
    assert.ok(Date.now() < end, 'the store holds rows of the session');
    await page.waitForTimeout(1000);
  }
  // The store refuses to delete the session the collector records, and keeps its rows.
  const refused = await page.evaluate((id) => window.__PALOX__.core.invoke('delete_session_cmd', { sessionId: id }).then(() => 'deleted', (e) => String(e)), sessionId);
  assert.match(refused, /is being recorded; stop the recording before deleting it/);
  assert.notEqual(await firstStoredRow(sessionId), null);

  // Deleted from the second page's list: the recording stops first, in both pages, and no row
  // is written under the id afterwards.
  await second.click('#btn-sessions-panel');
  await second.click('#session-panel-tabs [data-tab="saved"]');
  const row = second.locator(`[data-session-id="${sessionId}"] [data-action="delete"]`);
  await row.click();
  await second.click('#dialog-confirm');
  await second.waitForFunction(() => document.getElementById('session-bar')?.getAttribute('recording') === 'false', null, { timeout: 60_000 });
  await page.waitForFunction(() => document.getElementById('session-bar')?.getAttribute('recording') === 'false', null, { timeout: 30_000 });
  assert.equal((await collector()).sessionId, null);
  await page.waitForTimeout(4000);
  assert.equal(await firstStoredRow(sessionId), null, 'no row of the deleted session, then or later');
  const gone = await page.evaluate((id) => window.__PALOX__.core.invoke('get_session_overview', { sessionId: id }).then(() => 'found', (e) => String(e)), sessionId);
  assert.match(gone, /not found/);
  assert.deepEqual([...page.errors, ...second.errors], []);
});
