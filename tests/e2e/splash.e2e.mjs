// End to end: the splash of `palox --headless`, first with no terminal answering, then against
// the fake terminal.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { activityLog, createEnv, skip, repo, SHOTS, CLOSED } from './splash-env.mjs';

let env;
before(async () => {
  if (skip) return;
  env = await createEnv();
});
after(async () => { await env?.close(); });

const splashText = (page, ref) => page.locator(`app-splash [data-ref="${ref}"]`).innerText();

test('with no terminal the splash shows the dish failure with its tips and the configured address', { skip, timeout: 60_000 }, async () => {
  await env.writeConfig();
  await env.startPalox();
  const page = await env.openPage();
  await page.waitForSelector('app-splash [data-ref="failedContent"]:not(.hidden)', { timeout: 30_000 });
  assert.equal(await splashText(page, 'failureTitle'), "Couldn't find your Dish");
  const tips = await page.locator('app-splash [data-ref="failureTips"] li').allInnerTexts();
  assert.equal(tips[0], 'Check your device is connected to the Starlink Wi-Fi or ethernet');
  assert.equal(tips.length, 4);
  assert.equal(await page.locator('app-splash .splash-line[data-key="dish"]').innerText(), `Connecting to Dish at ${CLOSED} \u2014 timed out`);
  assert.equal(await page.locator('app-splash .splash-line[data-key="router"].is-revealed').count(), 0);
  assert.ok(await page.locator('app-splash [data-ref="retryBtn"]').evaluate((b) => b.classList.contains('splash-button-primary')));
  await page.waitForTimeout(1200);
  await page.screenshot({ path: join(SHOTS, 'splash-no-dish.png') });
  await page.locator('app-splash [data-ref="continueAnywayBtn"]').click();
  await page.waitForFunction(() => !document.querySelector('app-splash') && !document.getElementById('startup-backdrop'));
  assert.ok(await page.locator('#panel-live').isVisible());
  await page.waitForTimeout(1000);
  const log = await activityLog(page);
  assert.ok(log.includes('Fetching history data...'), log.join('\n'));
  assert.ok(!log.includes('Connected to dish'), log.join('\n'));
  await page.close();
  await env.stopPalox();
});

test('against the fake terminal the splash shows live figures, then the dashboard', { skip, timeout: 60_000 }, async () => {
  const fixture = JSON.parse(await readFile(join(repo, 'tools/fake-terminal/fixtures/dish.json'), 'utf8'));
  const status = fixture.commands.get_status.answer.dishGetStatus;
  const terminal = await env.startFakeTerminal();
  await env.writeConfig({ network: { dishAddress: terminal.dish, routerAddress: terminal.router, connectTimeoutSecs: 2, requestTimeoutSecs: 2 } });
  await env.startPalox();
  const page = await env.openPage();
  await page.waitForSelector('app-splash [data-ref="connectedContent"]:not(.hidden)', { timeout: 30_000 });
  assert.deepEqual(await page.locator('app-splash .splash-line').allInnerTexts(), [
    `Connecting to Dish at ${terminal.dish}`, 'gRPC stream active', `Router at ${terminal.router}`, 'Vozedudoz polling started',
  ]);
  assert.equal(await splashText(page, 'metricLatency'), `${Math.round(status.popPingLatencyMs)}ms`);
  await page.waitForTimeout(1200);
  await page.screenshot({ path: join(SHOTS, 'splash-connected.png') });
  await page.locator('app-splash [data-ref="continueBtn"]').click();
  await page.waitForFunction(
    (want) => document.querySelector('#strip-download [data-ref="value"]')?.textContent === want,
    (status.downlinkThroughputBps / 1e6).toFixed(2), { timeout: 20_000 },
  );
  // The splash's figures reach the strip at once; the splash itself leaves after its fade.
  await page.waitForFunction(() => !document.querySelector('app-splash'), null, { timeout: 10_000 });
  const log = await activityLog(page);
  assert.equal(log.filter((line) => line === 'Connected to dish').length, 1, log.join('\n'));
  await page.close();
  await env.stopPalox();
});

test('with a stored language other than English the splash\'s own texts are in it from the start', { skip, timeout: 120_000 }, async () => {
  const terminal = await env.startFakeTerminal();
  for (const code of ['de', 'ja']) {
    const { splash } = (await import(`../../frontend/js/i18n/tables/${code}/index.js`)).default;
    await env.writeConfig({ language: code, network: { dishAddress: terminal.dish, routerAddress: terminal.router, connectTimeoutSecs: 2, requestTimeoutSecs: 2 } });
    await env.startPalox();
    const page = await env.openPage();
    // Read as soon as the splash has its template, before any probe has answered.
    await page.waitForSelector('app-splash [data-ref="continueBtn"]', { state: 'attached', timeout: 30_000 });
    const texts = () => page.evaluate(() => ({
      summary: document.querySelector('app-splash [data-ref="summary"]').textContent,
      tiles: [...document.querySelectorAll('app-splash .splash-tile-label')].map((l) => l.textContent),
      enter: document.querySelector('app-splash [data-ref="continueBtn"]').textContent,
    }));
    const want = { summary: splash.connectedSummary, tiles: [splash.satellites, splash.latency, splash.obstruction, splash.power], enter: splash.enterDashboard };
    assert.deepEqual(await texts(), want, code);
    await page.waitForSelector('app-splash [data-ref="connectedContent"]:not(.hidden)', { timeout: 30_000 });
    assert.deepEqual(await texts(), want, code);
    await page.close();
    await env.stopPalox();
  }
});

