// End to end, in `palox --headless` against the fake terminal: a page loaded again as the window
// loads it after its web process died (`?resume`) while a session records shows the recording as
// it is: the button that stops it, and in the recorder and the session charts the samples that
// the store held of it before.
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
let page;

before(async () => {
  if (skip) return;
  palox = await startPaloxOnFakeTerminal(children, { config: { language: 'ja' } });
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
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

const sessionState = () => page.evaluate(async () => {
  const state = (await import('/js/live/hooks.js')).liveHooks.getSessionState();
  const charts = Object.values(globalThis.Chart?.instances ?? {}).filter((c) => c.canvas.id.startsWith('session-chart-'));
  const button = document.getElementById('btn-session-record');
  return {
    first: state.samples[0]?.timestamp ?? null,
    chartsFirst: charts.map((c) => c.data.datasets[0].data[0]?.x ?? null),
    button: button?.textContent, danger: button?.classList.contains('btn-danger'),
  };
});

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
  assert.ok(state.first !== null && state.first <= firstStored, `the recorder holds the stored samples: ${JSON.stringify(state)} from ${firstStored}`);
  assert.ok(state.chartsFirst.length === 5 && state.chartsFirst.every((x) => x !== null && x <= firstStored),
    `the session charts show the stored samples: ${JSON.stringify(state.chartsFirst)} from ${firstStored}`);
  assert.deepEqual(page.errors, []);
});
