// End to end: what the page says in its first minute. With no dish answering it shows the
// offline state (banner, no grade, no zero readings, no reboot); with the fake dish the live view
// shows the splash's figures the moment the splash goes; the consent questions come only once
// the splash has gone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { createEnv, passSplash, skip, repo, SHOTS } from './splash-env.mjs';

let env;
let terminal;
let expected;
before(async () => {
  if (skip) return;
  env = await createEnv();
  const fixture = JSON.parse(await readFile(join(repo, 'tools/fake-terminal/fixtures/dish.json'), 'utf8'));
  expected = (fixture.commands.get_status.answer.dishGetStatus.downlinkThroughputBps / 1e6).toFixed(2);
  terminal = await env.startFakeTerminal();
});
after(async () => { await env?.close(); });

const network = (dish, router) => ({
  dishAddress: dish, routerAddress: router, connectTimeoutSecs: 2, requestTimeoutSecs: 2,
  bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false,
});

test('no dish: the offline banner, no health grade, no zero readings and no reboot', { skip, timeout: 90_000 }, async () => {
  await env.writeConfig();
  await env.startPalox();
  const page = await env.openPage();
  try {
    await page.waitForSelector('app-splash [data-ref="failedContent"]:not(.hidden)', { timeout: 30_000 });
    await passSplash(page);
    // At once, not after the collector's three failed polls.
    await page.waitForSelector('#offline-banner:not(.hidden)', { timeout: 3_000 });
    assert.equal(await page.locator('#offline-banner-text').innerText(), 'Connection Lost — Dish Offline');
    const shown = await page.evaluate(() => ({
      status: document.querySelector('#health-indicator [data-ref="health-status"]').textContent,
      score: document.querySelector('#health-indicator [data-ref="health-score"]').textContent,
      reboot: document.getElementById('btn-reboot-live').disabled,
      mark: document.getElementById('live-indicator').textContent,
      cards: ['strip-download', 'strip-upload', 'strip-latency', 'strip-droprate', 'strip-satellites']
        .map((id) => document.querySelector(`#${id} [data-ref="value"]`)?.textContent),
      obstruction: document.getElementById('strip-obstruction').textContent,
    }));
    assert.equal(shown.status, 'Offline');
    assert.equal(shown.score, '—');
    assert.equal(shown.reboot, true);
    assert.equal(shown.mark, 'Offline');
    assert.deepEqual(shown.cards, ['—', '—', '—', '—', '—']);
    assert.doesNotMatch(shown.obstruction, /Excellent|Clear|0\.0/);
    // The collector's own offline report, seconds later, changes none of it.
    await page.waitForFunction(() => document.querySelector('#strip-download [data-ref="value"]')?.textContent === '—'
      && document.getElementById('live-chart-download-value')?.textContent === '—'
      && !document.getElementById('offline-banner').classList.contains('hidden'), null, { timeout: 20_000 });
    assert.ok(!(await page.locator('body').innerText()).includes('Excellent'));
    await page.screenshot({ path: join(SHOTS, 'startup-offline.png') });
  } finally {
    await page.close();
    await env.stopPalox();
  }
});

test('with the dish: the live view shows the splash\'s figures the moment the splash goes', { skip, timeout: 90_000 }, async () => {
  await env.writeConfig({ network: network(terminal.dish, terminal.router) });
  await env.startPalox();
  const page = await env.openPage();
  try {
    await page.waitForSelector('app-splash [data-ref="continueBtn"]:not([disabled])', { state: 'attached', timeout: 30_000 });
    await page.waitForFunction(() => document.querySelector('app-splash [data-ref="connectedContent"]')?.classList.contains('hidden') === false);
    // Read in the same turn as the splash's removal: the collector starts only after it.
    const atRemoval = await page.evaluate(() => new Promise((resolve) => {
      const read = () => ({
        download: document.querySelector('#strip-download [data-ref="value"]')?.textContent,
        status: document.querySelector('#health-indicator [data-ref="health-status"]')?.textContent,
        banner: !document.getElementById('offline-banner').classList.contains('hidden'),
      });
      new MutationObserver((_, observer) => {
        if (document.querySelector('app-splash')) return;
        observer.disconnect();
        resolve(read());
      }).observe(document.body, { childList: true });
      document.querySelector('app-splash [data-ref="continueBtn"]').click();
    }));
    assert.deepEqual(atRemoval, { download: expected, status: 'Excellent', banner: false });
  } finally {
    await page.close();
    await env.stopPalox();
  }
});

test('the consent questions wait until the splash has gone', { skip, timeout: 90_000 }, async () => {
  await env.writeConfig({ analytics: { enabled: false, consent_asked: false }, hardware_insights: { enabled: false, consent_asked: false } });
  await env.startPalox();
  const page = await env.openPage();
  try {
    await page.waitForSelector('app-splash [data-ref="failedContent"]:not(.hidden)', { timeout: 30_000 });
    assert.equal(await page.locator('#analytics-consent-modal:not(.hidden)').count(), 0);
    await page.locator('app-splash [data-ref="continueAnywayBtn"]').click();
    await page.waitForSelector('#analytics-consent-modal:not(.hidden)', { timeout: 15_000 });
    assert.equal(await page.evaluate(() => Boolean(document.querySelector('app-splash') || document.getElementById('startup-backdrop'))), false);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#hardware-consent-modal:not(.hidden)');
    assert.equal(await page.evaluate(() => Boolean(document.querySelector('app-splash'))), false);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('#hardware-consent-modal:not(.hidden)'));
    const stored = await env.readConfig();
    assert.deepEqual([stored.analytics.consent_asked, stored.hardware_insights.consent_asked], [true, true]);
  } finally {
    await page.close();
    await env.stopPalox();
  }
});
