// End to end: the debug view against the fake terminal shows the dish's and the router's last
// answers, the activity log and a network diagnosis; once the fake dish refuses connections the
// offline banner's Diagnose opens the view's network tab with its diagnosis.
// The diagnosis's route checks only connect a UDP socket, which sends nothing; every service
// address of the program points at a closed loopback port (startHeadless).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bin, buildDir, startHeadless } from './headless-palox.mjs';
import { skipUnless } from './needs.mjs';
import { waitForPage } from './page-wait.mjs';

const repo = fileURLToPath(new URL('../../', import.meta.url));
const CHROMIUM = '/usr/bin/chromium';
const FAKE = process.env.PALOX_FAKE_TERMINAL ?? join(buildDir, 'fake-terminal');
const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'the program'], [FAKE, 'the fake terminal']]);

const readFixture = async (name) => JSON.parse(await readFile(join(repo, 'tools/fake-terminal/fixtures', name), 'utf8'));

let tmp;
let fake;
let fakeOutput = '';
let browser;
let dish;
let router;
let addresses;

before(async () => {
  if (skip) return;
  tmp = await mkdtemp(join(tmpdir(), 'palox-debug-e2e-'));
  dish = await readFixture('dish.json');
  router = await readFixture('router.json');
  await writeFile(join(tmp, 'dish.json'), JSON.stringify(dish));
  await writeFile(join(tmp, 'router.json'), JSON.stringify(router));
  fake = spawn(FAKE, ['--port', '0', '--fixture', join(tmp, 'dish.json'), '--router-fixture', join(tmp, 'router.json'), '--router-port', '0'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  fake.stdout.on('data', (d) => { fakeOutput += d; });
  fake.stderr.on('data', (d) => { fakeOutput += d; });
  await waitForFake(/router listening 127\.0\.0\.1:(\d+)/);
  addresses = {
    dish: `127.0.0.1:${fakeOutput.match(/^listening 127\.0\.0\.1:(\d+)/m)[1]}`,
    router: `127.0.0.1:${fakeOutput.match(/router listening 127\.0\.0\.1:(\d+)/)[1]}`,
  };
  const { chromium } = await import('playwright-core');
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
});

after(async () => {
  await browser?.close().catch(() => {});
  if (process.env.PALOX_E2E_CONSOLE) console.log(fakeOutput);
  fake?.kill('SIGTERM');
  if (tmp) await rm(tmp, { recursive: true, force: true });
});

function waitForFake(pattern, from = 0) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`fake terminal: no ${pattern}\n${fakeOutput}`)), 15_000);
    const check = () => {
      if (!pattern.test(fakeOutput.slice(from))) return;
      clearTimeout(timer);
      fake.stdout.off('data', check);
      resolve();
    };
    fake.stdout.on('data', check);
    check();
  });
}

async function setDishFixture(fixture) {
  await writeFile(join(tmp, 'dish.json'), JSON.stringify(fixture));
  const reloaded = waitForFake(/reloaded/, fakeOutput.length);
  fake.kill('SIGUSR1');
  await reloaded;
}

// The program on the fake terminal and a page past the splash.
async function openProgram() {
  const palox = await startHeadless({
    config: {
      network: {
        dishAddress: addresses.dish, routerAddress: addresses.router, connectTimeoutSecs: 2, requestTimeoutSecs: 2,
        bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false,
      },
    },
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  if (process.env.PALOX_E2E_CONSOLE) page.on('console', (m) => console.log('[console]', m.text().slice(0, 300)));
  await page.route(/^(?!http:\/\/127\.0\.0\.1)/, (route) => route.abort());
  await page.goto(palox.main.url);
  await page.waitForFunction(() => {
    if (!document.getElementById('startup-backdrop')) return true;
    const button = document.querySelector('app-splash [data-ref="continueBtn"]');
    if (button && !button.disabled && button.offsetParent !== null) button.click();
    return false;
  }, null, { timeout: 40_000, polling: 250 });
  await page.waitForFunction(() => document.querySelector('#strip-download [data-ref="value"]')?.textContent !== '—',
    null, { timeout: 30_000 });
  return { palox, page, pageErrors, close: async () => {
    if (process.env.PALOX_E2E_CONSOLE) console.log(palox.log.join('\n'));
    await page.close();
    await palox.stop();
  } };
}

const panelText = (page, ref) => page.locator(`#panel-debug [data-ref="${ref}"]`).innerText();
const diagnosisDone = (page) => page.waitForFunction(() => {
  const run = document.querySelector('#panel-debug [data-ref="networkRun"]');
  return run?.textContent === 'Run Diagnostics' && !run.disabled
    && document.querySelector('#panel-debug [data-ref="dishStatus"]')?.textContent !== 'Pending';
}, null, { timeout: 30_000 });

test('the debug view shows the fake terminal\'s answers, the activity log and a diagnosis', { skip, timeout: 120_000 }, async () => {
  const run = await openProgram();
  try {
    const { page } = run;
    const dishInfo = dish.commands.get_status.answer.dishGetStatus.deviceInfo;
    await page.click('#tab-debug');
    await page.waitForFunction((id) => document.querySelector('#panel-debug [data-ref="rawOutput"]')?.textContent.includes(id),
      dishInfo.id, { timeout: 30_000 });
    const raw = JSON.parse(await panelText(page, 'rawOutput'));
    assert.deepEqual([raw.dishGetStatus.deviceInfo.id, raw.dishGetStatus.deviceInfo.softwareVersion], [dishInfo.id, dishInfo.softwareVersion]);

    await page.click('#panel-debug [data-ref="rawRouter"]');
    const routerInfo = router.commands.get_status.answer.wifiGetStatus.deviceInfo;
    await page.waitForFunction((v) => document.querySelector('#panel-debug [data-ref="rawOutput"]')?.textContent.includes(v),
      routerInfo.softwareVersion, { timeout: 30_000 });
    assert.equal(JSON.parse(await panelText(page, 'rawOutput')).wifiGetStatus.deviceInfo.id, routerInfo.id);

    await page.click('#panel-debug [data-tab="log"]');
    await page.waitForFunction(() => /\[.+\] Connected to dish/.test(document.querySelector('#panel-debug [data-ref="logList"]')?.textContent ?? ''),
      null, { timeout: 10_000 });
    assert.match(await panelText(page, 'logCount'), /^\d+ entr(y|ies)$/);

    await page.click('#panel-debug [data-tab="network"]');
    await diagnosisDone(page);
    assert.equal(await panelText(page, 'dishStatus'), 'Reachable');
    assert.equal(await panelText(page, 'routerStatus'), 'Reachable');
    assert.equal(await panelText(page, 'bindStatus'), 'Disabled');
    assert.notEqual(await panelText(page, 'hintList'), 'Pending');
    assert.deepEqual(run.pageErrors, []);
  } finally {
    await run.close();
  }
});

test('Diagnose on the offline banner opens the network tab with its diagnosis', { skip, timeout: 150_000 }, async () => {
  const run = await openProgram();
  try {
    const { page } = run;
    // The page counts the dish online once a live status has arrived (not just the history backfill).
    await waitForPage(page, async () => (await import('/js/startup/startup.js')).vozedudoz.getVozedudoz().dishOnline === true,
      null, { timeout: 30_000, polling: 250 });
    // Past the page's 3 s offline grace time, so the loss is reported as a loss.
    await page.waitForTimeout(4_000);
    await setDishFixture({ ...dish, refuse: true });
    await page.waitForFunction(() => {
      const banner = document.getElementById('offline-banner');
      return banner && !banner.classList.contains('hidden') && !banner.classList.contains('reconnected');
    }, null, { timeout: 60_000 });
    assert.equal(await page.locator('#panel-debug [data-ref="networkRun"]').count(), 0, 'the debug view was not shown before');
    await page.click('#offline-banner-diagnose');
    await diagnosisDone(page);
    assert.equal(await page.locator('#panel-debug').isVisible(), true);
    assert.equal(await page.locator('#panel-debug [data-tab="network"]').getAttribute('aria-selected'), 'true');
    assert.equal(await page.locator('#panel-debug [data-panel="network"]').isVisible(), true);
    assert.equal(await panelText(page, 'dishStatus'), 'Unreachable');
    assert.equal(await panelText(page, 'routerStatus'), 'Reachable');
    assert.notEqual(await panelText(page, 'hintList'), 'No issues detected');
    assert.deepEqual(run.pageErrors, []);
  } finally {
    await run.close();
    await setDishFixture(dish);
  }
});
