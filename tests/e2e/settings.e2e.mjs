// End to end: a newcomer starts `palox --headless` with no terminal answering, points it at the
// fake terminal in Settings → Network, finds it named in About, and sets the retention days that
// the back end applies.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { createEnv, passSplash, skip, repo, SHOTS, until } from './splash-env.mjs';

let env;
let terminal;
let expectedDownload;
before(async () => {
  if (skip) return;
  env = await createEnv();
  const fixture = JSON.parse(await readFile(join(repo, 'tools/fake-terminal/fixtures/dish.json'), 'utf8'));
  expectedDownload = (fixture.commands.get_status.answer.dishGetStatus.downlinkThroughputBps / 1e6).toFixed(2);
  terminal = await env.startFakeTerminal();
});
after(async () => { await env?.close(); });

// One page, past its splash, for the tests that need no fresh program.
let shared;
async function sharedPage() {
  if (!shared) {
    shared = await env.openPage();
    await passSplash(shared);
  }
  return shared;
}

async function openSection(page, id) {
  if (!(await page.locator('#panel-settings').isVisible())) await page.locator('#tab-settings').click();
  await page.locator(`.settings-nav-item[data-target="${id}"]`).click();
  await page.waitForSelector(`#${id}:not(.hidden)`);
}


test('addresses entered in Settings → Network reach the dish without a restart and persist', { skip, timeout: 120_000 }, async () => {
  await env.writeConfig();
  await env.startPalox();
  let page = await env.openPage();
  await passSplash(page);
  await openSection(page, 'settings-network');
  await page.waitForFunction(() => document.querySelector('#setting-dish-address').value === '127.0.0.1:9');

  await page.fill('#setting-dish-address', 'not an address');
  await page.press('#setting-dish-address', 'Tab');
  await page.waitForSelector('#setting-dish-address.\\!border-error');
  assert.equal((await env.readConfig()).network.dishAddress, '127.0.0.1:9');

  await page.fill('#setting-dish-address', terminal.dish);
  await page.fill('#setting-router-address', terminal.router);
  await page.press('#setting-router-address', 'Tab');
  await page.waitForFunction(() => !document.querySelector('#setting-dish-address').classList.contains('!border-error'));
  // With the settings still open, the dish and the router answer; About, opened then, names them
  // with their firmware as the strip does (not as they were when the settings were first shown).
  const footer = (bind) => `document.querySelector('#strip-footer [data-bind="${bind}"]')?.textContent`;
  await page.waitForFunction(`${footer('hardware')} === 'rev4_prod1' && ${footer('software')} === '2026.06.12' && /\\d/.test(${footer('wan')})`,
    null, { timeout: 30_000 });
  await openSection(page, 'settings-about');
  assert.deepEqual(await page.evaluate(() => ['about-terminal-model', 'about-terminal-firmware', 'about-router-model', 'about-router-firmware']
    .map((id) => document.getElementById(id).textContent)), ['rev4_prod1', '2026.06.12', 'v3', '2026.06.10']);
  await page.locator('#settings-about').screenshot({ path: join(SHOTS, 'settings-about-hardware.png') });
  await page.locator('#settings-back').click();
  await page.waitForFunction((want) => document.querySelector('#strip-download [data-ref="value"]')?.textContent === want,
    expectedDownload, { timeout: 30_000 });
  const stored = (await env.readConfig()).network;
  assert.equal(stored.dishAddress, terminal.dish);
  assert.equal(stored.routerAddress, terminal.router);
  await page.screenshot({ path: join(SHOTS, 'settings-after-address.png') });
  await page.close();
  await env.stopPalox();

  await env.startPalox();
  page = await env.openPage();
  await page.waitForSelector('app-splash [data-ref="connectedContent"]:not(.hidden)', { timeout: 30_000 });
  assert.equal(await page.locator('app-splash .splash-line[data-key="dish"]').innerText(), `Connecting to Dish at ${terminal.dish}`);
  await passSplash(page);
  await openSection(page, 'settings-network');
  await page.waitForFunction((want) => document.querySelector('#setting-dish-address').value === want, terminal.dish);
  await page.waitForFunction((want) => document.querySelector('#strip-download [data-ref="value"]')?.textContent === want,
    expectedDownload, { timeout: 20_000 });
  await page.close();
});

test('Check Connection probes in place and says what answered', { skip, timeout: 60_000 }, async () => {
  const page = await sharedPage();
  await openSection(page, 'settings-network');
  await page.locator('#setting-check-connection').click();
  const status = page.locator('#settings-network [data-ref="inline-action-status"]');
  await status.waitFor({ state: 'visible', timeout: 15_000 });
  assert.equal(await status.innerText(), `Dish answers at ${terminal.dish} · Router answers at ${terminal.router}`);
  assert.equal(await page.locator('app-splash').count(), 0);
  assert.ok(await page.locator('#settings-network').isVisible());
  assert.equal(await page.locator('#setting-check-connection').isDisabled(), false);
});

test('a negative notification threshold is stored clamped and the collector takes the settings', { skip, timeout: 60_000 }, async () => {
  const page = await sharedPage();
  await openSection(page, 'settings-notifications');
  await page.waitForFunction(() => document.querySelector('#threshold-latency-ms').value === '150');
  await page.fill('#threshold-latency-ms', '-40');
  await page.press('#threshold-latency-ms', 'Tab');
  await until(async () => (await env.readConfig()).notifications?.thresholds?.latencyMs === 1, 'the clamped threshold');
  assert.equal(await page.inputValue('#threshold-latency-ms'), '1');
  await page.waitForTimeout(500);
  assert.ok(!page.consoleLines.some((line) => line.includes('Could not register with the collector')), page.consoleLines.join('\n'));
});

test('retention days set in Data Storage are the days the back end\'s retention pass applies', { skip, timeout: 60_000 }, async () => {
  const page = await sharedPage();
  await openSection(page, 'settings-data');
  // The back end's own stored days (14 by default), not the settings file's 30.
  await page.waitForFunction(() => document.querySelector('#data-retention-background').value === '14');
  await page.waitForFunction(() => document.querySelector('#data-overview-db-size').textContent !== '\u2014');
  await page.selectOption('#data-retention-background', '7');
  await until(() => page.evaluate(async () => {
    const { invoke } = await import('/js/core/bridge.js');
    return (await invoke('get_retention_config', {})) === 7;
  }), 'the back end to store 7 days');
  await until(async () => (await env.readConfig()).retention?.backgroundDays === 7, 'config.json to hold 7 days');

  // Rows 10 and 20 days old: 7 days removes both, the default 14 would keep one.
  const day = 86_400_000;
  const now = Date.now();
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', join(env.appData, 'palox.db'),
    `INSERT INTO vozedudoz_samples (timestamp, device_id) VALUES (${now - 10 * day}, 'ut-old'), (${now - 20 * day}, 'ut-old');`]);
  await page.locator('#data-btn-cleanup').click();
  await page.waitForSelector('#data-cleanup-result:not(.hidden)');
  assert.match(await page.locator('#data-cleanup-result').textContent(), /^2 rows deleted/);
  const left = execFileSync('sqlite3', ['-cmd', '.timeout 5000', join(env.appData, 'palox.db'),
    "SELECT COUNT(*) FROM vozedudoz_samples WHERE device_id = 'ut-old'"], { encoding: 'utf8' }).trim();
  assert.equal(left, '0');
  await page.screenshot({ path: join(SHOTS, 'settings-data-storage.png') });
  await page.close();
  await env.stopPalox();
});
