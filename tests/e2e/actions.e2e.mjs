// End to end: the main window's actions in `palox --headless` against the fake terminal: blur
// from the rail and from the stored setting, the banner's 5 s, the zoom keys and screenshots
// (captured from a private Xvfb screen into Downloads).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { createEnv, passSplash, skip, repo, SHOTS, until } from './splash-env.mjs';

let env;
let terminal;
let page;
before(async () => {
  if (skip) return;
  env = await createEnv();
  terminal = await env.startFakeTerminal();
  await env.startXvfb();
  await env.writeConfig({ network: { dishAddress: terminal.dish, routerAddress: terminal.router, connectTimeoutSecs: 2, requestTimeoutSecs: 2 } });
  await env.startPalox();
  page = await env.openPage();
  await passSplash(page);
});
after(async () => { await env?.close(); });

const blurred = (selector) => page.locator(selector).evaluate((el) => getComputedStyle(el).filter.includes('blur'));
const WAN = '#strip-footer [data-bind="wan"]';
const PUBLIC_IP = '#strip-footer [data-bind="public-ip"]';


test('blur from the rail hides WAN and public IP and shows them again', { skip, timeout: 30_000 }, async () => {
  assert.equal(await blurred(WAN), false);
  await page.locator('#tab-blur').click();
  assert.equal(await blurred(WAN), true);
  assert.equal(await blurred(PUBLIC_IP), true);
  assert.equal(await page.locator('#action-banner-text').textContent(), 'Blur mode enabled \u2014 sensitive data hidden');
  await until(async () => (await env.readConfig()).privacy?.enabled === true, 'privacy to be stored');
  await page.locator('#tab-blur').click();
  assert.equal(await blurred(WAN), false);
  assert.equal(await blurred(PUBLIC_IP), false);
  await until(async () => (await env.readConfig()).privacy?.enabled === false, 'privacy off to be stored');
});

test('the action banner hides itself after 5 s', { skip, timeout: 30_000 }, async () => {
  await page.evaluate(async () => {
    const { eventBus } = await import('/js/core/event-bus.js');
    eventBus.emit('action:banner', { text: 'Hello from the test', type: 'success' });
  });
  const shownAt = Date.now();
  assert.equal(await page.locator('#action-banner').isVisible(), true);
  await page.waitForTimeout(4000 - (Date.now() - shownAt));
  assert.equal(await page.locator('#action-banner').isVisible(), true);
  await page.waitForSelector('#action-banner', { state: 'hidden', timeout: 2500 });
});

test('Ctrl+= and Ctrl+0 change the zoom and uiScale', { skip, timeout: 30_000 }, async () => {
  await page.locator('#main-content').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('Control+Equal');
  await until(async () => (await env.readConfig()).uiScale === 105, 'uiScale 105');
  assert.equal(await page.evaluate(() => document.documentElement.style.zoom), '1.05');
  await page.keyboard.press('Control+0');
  await until(async () => (await env.readConfig()).uiScale === 100, 'uiScale 100');
  assert.equal(await page.evaluate(() => document.documentElement.style.zoom), '1');
});

test('screenshots land in Downloads, each under a new name, blurred only while taken', { skip, timeout: 60_000 }, async () => {
  const names = [];
  for (let i = 0; i < 2; i += 1) {
    await page.evaluate(() => { document.getElementById('action-banner-text').textContent = ''; });
    await page.keyboard.press('Control+Shift+C');
    await page.waitForFunction((count) => {
      const text = document.getElementById('action-banner-text')?.textContent ?? '';
      return /^Screenshot saved to Downloads: /.test(text) || text === 'Screenshot failed' ? text : false;
    }, i, { timeout: 20_000 }).then(async (handle) => {
      const text = await handle.jsonValue();
      assert.match(text, /^Screenshot saved to Downloads: palox-screenshot-\d{8}_\d{6}(-\d+)?\.png$/, text);
      names.push(text.replace('Screenshot saved to Downloads: ', ''));
    });
  }
  assert.notEqual(names[0], names[1]);
  const files = await readdir(env.downloads);
  for (const name of names) assert.ok(files.includes(name), `${name} in ${files.join(', ')}`);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('privacy-mode')), false);
});

test('the live view\'s speed test shows the router\'s running figures, then its result', { skip, timeout: 90_000 }, async () => {
  const router = JSON.parse(await readFile(join(repo, 'tools/fake-terminal/fixtures/router.json'), 'utf8'));
  const status = (value) => {
    const fixture = structuredClone(router);
    fixture.commands.get_speedtest_status.answer.getSpeedtestStatus.status = value;
    return fixture;
  };
  const button = page.locator('#btn-speedtest-live');
  await until(async () => !(await button.isDisabled()), 'the speed test to be available');
  await button.click();
  await until(async () => (await button.innerText()).includes('Testing'), 'the running look');
  await terminal.setRouter(status({ running: true, id: 9, down: { throughputsMbps: [61.5, 88.25] } }));
  await until(async () => (await button.innerText()).includes('Testing ↓ 88.3 Mbps'), 'the running download figure');
  assert.equal(await button.isDisabled(), true);
  await until(() => env.paloxOutput().includes('[Collector] Speed test started (id=Some(9))'), 'the collector to follow the test', 15_000);
  await terminal.setRouter(status({ running: false, id: 9, down: { throughputsMbps: [180.5, 201.75] }, up: { throughputsMbps: [18.5, 21.25] } }));
  const result = page.locator('#speed-test-result');
  await until(async () => (await result.isVisible()) && (await result.innerText()) === 'Last test: ↓ 201.8 ↑ 21.3 Mbps', 'the result', 30_000);
  assert.equal(await button.innerText(), 'Speed Test');
  assert.equal(await button.isDisabled(), false);
  await terminal.setRouter(router);
});

test('blur stored as on is applied at start and can be turned off', { skip, timeout: 60_000 }, async () => {
  await page.close();
  await env.stopPalox();
  const stored = await env.readConfig();
  await env.writeConfig({ ...stored, privacy: { enabled: true } });
  await env.startPalox();
  page = await env.openPage();
  await passSplash(page);
  assert.equal(await blurred(WAN), true);
  assert.equal(await page.locator('#tab-blur').getAttribute('aria-pressed'), 'true');
  await page.locator('#tab-blur').click();
  assert.equal(await blurred(WAN), false);
  await until(async () => (await env.readConfig()).privacy?.enabled === false, 'privacy off to be stored');
  await page.screenshot({ path: join(SHOTS, 'actions-blur-off.png') });
});
