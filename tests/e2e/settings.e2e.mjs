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

// The rows' boxes, measured in the page: what a reader of the pictures would see.
function measureRows() {
  const box = (el) => el?.getBoundingClientRect() ?? null;
  const checkRow = document.querySelector('#setting-check-connection').closest('.settings-row');
  const fallback = document.querySelector('#settings-geolocation [data-ref="autoFallback"]');
  const fallbackRow = fallback.closest('.settings-row');
  const badge = document.querySelector('#weather-location-badge');
  const range = document.createRange();
  range.selectNodeContents(badge);
  return {
    checkRow: box(checkRow),
    checkText: box(checkRow.querySelector('.settings-row-text')),
    status: box(checkRow.querySelector('[data-ref="inline-action-status"]')),
    button: box(document.querySelector('#setting-check-connection')),
    fallbackInRow: fallbackRow !== null && fallbackRow.querySelector('.settings-row-text') !== null,
    fallbackBox: box(fallback),
    fallbackLabel: box(document.querySelector('#settings-geolocation [data-i18n="settings.geolocation.mode.autoFallback"]')),
    fallbackHint: box(document.querySelector('#settings-geolocation [data-i18n="settings.geolocation.mode.autoFallbackDesc"]')),
    badge: box(badge),
    badgeText: range.getBoundingClientRect().width,
  };
}

async function chooseLanguage(page, code) {
  await openSection(page, 'settings-general');
  await page.locator('#setting-language .language-picker-button').click();
  await page.locator(`#setting-language .lang-item[data-code="${code}"]`).click();
  await page.waitForFunction((want) => document.documentElement.lang === want, code);
}

test('Settings rows at 1100 px keep their text beside the control in Ukrainian and Korean; the language list is opaque',
  { skip, timeout: 120_000 }, async () => {
    const page = await sharedPage();
    await page.setViewportSize({ width: 1100, height: 800 });
    // A saved place and the weather on, so the Weather section shows its badge once the view is shown again.
    await page.evaluate(async () => {
      const config = await import('/js/config/config.js');
      config.setConfig('location', { lat: 60.3971, lon: 5.3244, alt: null, source: 'manual' });
      config.setConfig('weather', { ...config.getWeatherSettings(), enabled: true });
      await config.saveConfig();
    });
    await page.locator('#settings-back').click();
    await openSection(page, 'settings-weather');
    try {
      // Each language chosen in place, then Korean again on a fresh load of the page.
      for (const [code, fresh] of [['uk', false], ['ko', false], ['ko', true]]) {
        if (fresh) {
          await page.reload();
          await passSplash(page);
        } else {
          await chooseLanguage(page, code);
        }
        await openSection(page, 'settings-network');
        await page.locator('#setting-check-connection').click();
        await page.locator('#settings-network [data-ref="inline-action-status"]').waitFor({ state: 'visible', timeout: 15_000 });
        await page.waitForFunction(() => !document.querySelector('#setting-check-connection').disabled);
        await page.locator('#settings-network .settings-card').first().screenshot({ path: join(SHOTS, `settings-network-${code}${fresh ? '-reloaded' : ''}.png`) });
        await openSection(page, 'settings-geolocation');
        await page.locator('#settings-geolocation .geo-panel').first().screenshot({ path: join(SHOTS, `settings-geolocation-${code}${fresh ? '-reloaded' : ''}.png`) });
        await openSection(page, 'settings-weather');
        await page.locator('#weather-location-badge:not(.hidden)').waitFor({ timeout: 10_000 });
        await page.locator('#weather-location-badge').locator('xpath=ancestor::div[contains(@class,"settings-card")][1]').screenshot({ path: join(SHOTS, `settings-weather-${code}${fresh ? '-reloaded' : ''}.png`) });

        // Each section is measured while shown: a hidden one has no boxes.
        await openSection(page, 'settings-network');
        const network = await page.evaluate(measureRows);
        // The result goes under the row; the description keeps most of the row beside the button.
        assert.ok(network.status.top >= network.button.bottom - 1, `${code}: the result under the button ${JSON.stringify(network)}`);
        assert.ok(network.checkText.width >= 0.5 * network.checkRow.width, `${code}: the description's width ${JSON.stringify(network)}`);
        assert.ok(network.checkText.height <= 3 * 20, `${code}: the description in a few lines ${JSON.stringify(network)}`);

        await openSection(page, 'settings-geolocation');
        const geo = await page.evaluate(measureRows);
        assert.ok(geo.fallbackInRow, `${code}: the fallback switch in a settings row`);
        assert.ok(geo.fallbackHint.top >= geo.fallbackLabel.bottom - 1, `${code}: the hint under its label ${JSON.stringify(geo)}`);
        assert.ok(geo.fallbackBox.left >= geo.fallbackHint.right, `${code}: the switch beside the text ${JSON.stringify(geo)}`);
        assert.ok(geo.fallbackBox.top < geo.fallbackHint.bottom && geo.fallbackBox.bottom > geo.fallbackLabel.top,
          `${code}: the switch on the text's lines ${JSON.stringify(geo)}`);

        await openSection(page, 'settings-weather');
        const weather = await page.evaluate(measureRows);
        assert.ok(weather.badge.width <= weather.badgeText + 24, `${code}: the badge as wide as its word ${JSON.stringify(weather)}`);

        await openSection(page, 'settings-general');
        await page.locator('#setting-language .language-picker-button').click();
        const panel = page.locator('#setting-language .language-picker-panel');
        await panel.waitFor({ state: 'visible' });
        await page.screenshot({ path: join(SHOTS, `settings-language-list-${code}${fresh ? '-reloaded' : ''}.png`) });
        const background = await panel.evaluate((el) => getComputedStyle(el).backgroundColor);
        await page.keyboard.press('Escape');
        await panel.waitFor({ state: 'hidden' });
        const alpha = background.match(/\/\s*([\d.]+)\s*\)$/)?.[1] ?? background.match(/^rgba\(.*,\s*([\d.]+)\)$/)?.[1] ?? '1';
        assert.equal(Number(alpha), 1, `${code}: the open list's background ${background}`);
      }
    } finally {
      await chooseLanguage(page, 'en');
      await page.setViewportSize({ width: 1280, height: 800 });
    }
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
