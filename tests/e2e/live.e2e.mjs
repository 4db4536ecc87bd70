// End to end: the program in headless mode against the fake terminal on 127.0.0.1. The strip
// shows the fixture's figures, and the page shows offline once the fake refuses connections.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { passSplash } from './splash-env.mjs';
import { skipUnless } from './needs.mjs';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';

const repo = fileURLToPath(new URL('../../', import.meta.url));
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
const CHROMIUM = '/usr/bin/chromium';
const PALOX = process.env.PALOX_BIN ?? join(repo, 'build/palox');
const FAKE = process.env.PALOX_FAKE_TERMINAL ?? join(repo, 'build/fake-terminal');
const IDENTIFIER = 'uk.co.quartzmantle.pro';
const SHOTS = join(repo, 'test-output');

const skip = skipUnless([[CHROMIUM, 'chromium'], [PALOX, 'the program (build/palox, or PALOX_BIN)'], [FAKE, 'the fake terminal (build/fake-terminal, or PALOX_FAKE_TERMINAL)']]);

const children = [];
let tmp;
let browser;
let page;
let dishFixturePath;
let fakeTerminal;
let publicIpServer;
let expected;
let palox;
let appDataDir;

// Starts a program and waits for a line of its standard output that matches.
function startProgram(command, args, env, pattern, label) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  let output = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${label} did not start:\n${output}`)), 15_000);
    const onData = (chunk) => {
      output += chunk;
      const match = output.match(pattern);
      if (match) {
        clearTimeout(timer);
        resolve({ child, match, output: () => output });
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.on('exit', (code) => reject(new Error(`${label} ended with ${code}:\n${output}`)));
  });
}

before(async () => {
  if (skip) return;
  tmp = await mkdtemp(join(tmpdir(), 'palox-live-e2e-'));
  const fixture = JSON.parse(await readFile(join(repo, 'tools/fake-terminal/fixtures/dish.json'), 'utf8'));
  const status = fixture.commands.get_status.answer.dishGetStatus;
  expected = {
    download: (status.downlinkThroughputBps / 1e6).toFixed(2),
    upload: (status.uplinkThroughputBps / 1e6).toFixed(2),
    latency: status.popPingLatencyMs.toFixed(0),
  };
  dishFixturePath = join(tmp, 'dish.json');
  await writeFile(dishFixturePath, JSON.stringify(fixture));
  fakeTerminal = await startProgram(FAKE, ['--port', '0', '--fixture', dishFixturePath,
    '--router-fixture', join(repo, 'tools/fake-terminal/fixtures/router.json'), '--router-port', '0'],
  process.env, /router listening 127\.0\.0\.1:(\d+)/, 'fake-terminal');
  const dishPort = fakeTerminal.output().match(/^listening 127\.0\.0\.1:(\d+)/m)[1];
  const routerPort = fakeTerminal.match[1];

  publicIpServer = createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ ip: '203.0.113.7', country: 'GB', city: 'London', org: 'AS0 Test' }));
  });
  await new Promise((ok) => publicIpServer.listen(0, '127.0.0.1', ok));

  const dirs = { HOME: 'home', XDG_DATA_HOME: 'data', XDG_CONFIG_HOME: 'config', XDG_CACHE_HOME: 'cache', XDG_DOWNLOAD_DIR: 'downloads' };
  const env = { ...process.env, PALOX_PUBLIC_IP_BASE_URL: `http://127.0.0.1:${publicIpServer.address().port}` };
  for (const [name, dir] of Object.entries(dirs)) {
    env[name] = join(tmp, dir);
    await mkdir(env[name], { recursive: true });
  }
  const appData = join(env.XDG_DATA_HOME, IDENTIFIER);
  appDataDir = appData;
  await mkdir(appData, { recursive: true });
  await writeFile(join(appData, 'config.json'), JSON.stringify({
    version: 26,
    language: 'en',
    network: {
      dishAddress: `127.0.0.1:${dishPort}`, routerAddress: `127.0.0.1:${routerPort}`,
      connectTimeoutSecs: 2, requestTimeoutSecs: 2, bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false,
    },
    analytics: { enabled: false, consent_asked: true },
    hardware_insights: { enabled: false, consent_asked: true },
  }, null, 2));
  palox = await startProgram(PALOX, ['--headless'], env, /(http:\/\/127\.0\.0\.1:\d+\/\S+)/, 'palox --headless');

  const { chromium } = await import('playwright-core');
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on('pageerror', (error) => console.log('[page error]', error.message));
  await page.goto(palox.match[1]);
  await passSplash(page);
  await mkdir(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  for (const child of children) child.kill('SIGTERM');
  await new Promise((ok) => (publicIpServer ? publicIpServer.close(ok) : ok()));
  if (tmp) await rm(tmp, { recursive: true, force: true });
});

const cardValue = (id) => page.locator(`#${id} [data-ref="value"]`);

test('the strip shows the fixture\'s download, upload and latency', { skip, timeout: 30_000 }, async () => {
  await page.waitForFunction(
    (want) => document.querySelector('#strip-download [data-ref="value"]')?.textContent === want,
    expected.download, { timeout: 15_000 },
  );
  assert.equal(await cardValue('strip-upload').textContent(), expected.upload);
  assert.equal(await cardValue('strip-latency').textContent(), expected.latency);
  assert.equal(await page.locator('#startup-backdrop').count(), 0);
  await page.screenshot({ path: join(SHOTS, 'live-online.png') });
});

test('the live charts redraw while the live view is shown and not while another view is', { skip, timeout: 30_000 }, async () => {
  await page.waitForFunction(() => document.querySelectorAll('#live-charts canvas').length === 5, null, { timeout: 15_000 });
  // Every chart draw starts by clearing its canvas: count those clears of the live charts.
  await page.evaluate(() => {
    const proto = CanvasRenderingContext2D.prototype;
    const clear = proto.clearRect;
    window.liveChartClears = 0;
    proto.clearRect = function countedClear(...args) {
      if (this.canvas?.closest?.('#live-charts')) window.liveChartClears += 1;
      return clear.apply(this, args);
    };
  });
  const clearsOver = async (ms) => {
    const before = await page.evaluate(() => window.liveChartClears);
    await sleep(ms);
    return (await page.evaluate(() => window.liveChartClears)) - before;
  };
  const switchTo = (view) => page.evaluate((v) => import('/js/startup/startup.js').then((m) => m.switchView(v)), view);
  const onLive = await clearsOver(2_000);
  await switchTo('devices');
  // The refresh already under way (one poll interval) may still land; measure after it.
  await sleep(1_500);
  const elsewhere = await clearsOver(2_000);
  await switchTo('live');
  await sleep(500);
  const back = await clearsOver(2_000);
  assert.ok(onLive >= 10, `${onLive} draws in 2 s on the live view`);
  assert.equal(elsewhere, 0, `${elsewhere} draws in 2 s on the devices view`);
  assert.ok(back >= 10, `${back} draws in 2 s back on the live view`);
});

test('with the fake refusing connections the page shows offline', { skip, timeout: 60_000 }, async () => {
  const fixture = JSON.parse(await readFile(dishFixturePath, 'utf8'));
  await writeFile(dishFixturePath, JSON.stringify({ ...fixture, refuse: true }));
  fakeTerminal.child.kill('SIGUSR1');
  await page.waitForFunction(() => {
    const banner = document.getElementById('offline-banner');
    return banner && !banner.classList.contains('hidden') && !banner.classList.contains('reconnected');
  }, null, { timeout: 45_000 });
  assert.equal(await page.locator('#offline-banner-text').textContent(), 'Connection Lost \u2014 Dish Offline');
  await page.screenshot({ path: join(SHOTS, 'live-offline.png') });

  // A change of language draws from what the page holds: the dish stays gone through the
  // collector's next offline reports.
  const offlineShown = () => page.evaluate(async () => ({
    mark: document.querySelector('#live-indicator [data-ref="live-label"]')?.textContent,
    markOffline: document.getElementById('live-indicator')?.classList.contains('is-offline'),
    banner: !document.getElementById('offline-banner')?.classList.contains('hidden')
      && !document.getElementById('offline-banner')?.classList.contains('reconnected'),
    strip: document.querySelector('#strip-download [data-ref="value"]')?.textContent,
  }));
  const before = await offlineShown();
  assert.equal(before.markOffline, true, JSON.stringify(before));
  for (const language of ['ja', 'en']) {
    await page.evaluate((code) => import('/js/i18n/i18n.js').then((m) => m.changeLanguage(code)), language);
    await sleep(3_000);
    const after = await offlineShown();
    assert.equal(after.markOffline, true, `${language}: the badge stays offline: ${JSON.stringify(after)}`);
    assert.equal(after.mark, TABLES[language].common.offline, `${language}: ${JSON.stringify(after)}`);
    assert.equal(after.banner, true, `${language}: the lost banner stays: ${JSON.stringify(after)}`);
    assert.equal(after.strip, before.strip, `${language}: the strip shows no reading as current`);
  }
});

test('SIGTERM during a collection keeps the samples of the last seconds', { skip, timeout: 30_000 }, async () => {
  // Bring the dish back so the collector records again, then stop the program before its next flush.
  const fixture = JSON.parse(await readFile(dishFixturePath, 'utf8'));
  delete fixture.refuse;
  await writeFile(dishFixturePath, JSON.stringify(fixture));
  fakeTerminal.child.kill('SIGUSR1');
  await page.waitForFunction(
    (want) => document.querySelector('#strip-download [data-ref="value"]')?.textContent === want
      && document.getElementById('offline-banner')?.classList.contains('hidden') !== false,
    expected.download, { timeout: 30_000 },
  ).catch(() => {});
  await new Promise((ok) => setTimeout(ok, 2_000));
  const stoppedAt = Date.now();
  palox.child.removeAllListeners('exit');
  const exited = new Promise((ok) => palox.child.on('exit', (code, signal) => ok({ code, signal })));
  palox.child.kill('SIGTERM');
  assert.deepEqual(await exited, { code: 0, signal: null });
  const newest = Number(execFileSync('sqlite3', [join(appDataDir, 'palox.db'),
    'SELECT COALESCE(MAX(timestamp), 0) FROM vozedudoz_samples'], { encoding: 'utf8' }).trim());
  assert.ok(stoppedAt - newest < 3_000, `newest stored sample is ${stoppedAt - newest} ms old`);
});
