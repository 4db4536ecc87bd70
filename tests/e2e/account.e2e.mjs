// End to end: the account-service uploads of `palox --headless` against the fake terminal and a
// local fake of the account service, both on 127.0.0.1. Nothing is sent before consent; after
// "That's Fine" the analytics document arrives and the settings switch stops it; a support
// bundle sent from Settings → About holds none of the client names, device ids, addresses or
// the stored weather key, and carries the router's Wi-Fi configuration without its network names
// and passphrase.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startHeadless, bin } from './headless-palox.mjs';
import { skipUnless } from './needs.mjs';

const repo = fileURLToPath(new URL('../../', import.meta.url));
const CHROMIUM = '/usr/bin/chromium';
const FAKE = process.env.PALOX_FAKE_TERMINAL ?? join(repo, 'build/fake-terminal');
const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'the program'], [FAKE, 'the fake terminal']]);

const WEATHER_KEY = 'f00dfeed0123456789abcdef01234567';
const CLIENT_NAME = 'Alices-Laptop';

let tmp;
let fakeTerminal;
let service;
let browser;
let program;
let page;
let routerFixture;
let dishFixture;

function startFakeService() {
  const requests = [];
  const waiters = [];
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      requests.push({ path: req.url, headers: req.headers, body: Buffer.concat(chunks).toString('utf8') });
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(req.url === '/diagnostics/submit' ? JSON.stringify({ bundleId: 'SUP-7731' }) : '{}');
      for (const w of [...waiters]) w();
    });
  });
  // Resolves with the first request to `path` after the `from`th request.
  const next = (path, from, timeout = 30_000) => new Promise((resolve, reject) => {
    const check = () => {
      const found = requests.slice(from).find((r) => r.path === path);
      if (!found) return;
      clearTimeout(timer);
      waiters.splice(waiters.indexOf(check), 1);
      resolve(found);
    };
    const timer = setTimeout(() => reject(new Error(`no request to ${path}`)), timeout);
    waiters.push(check);
    check();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    base: `http://127.0.0.1:${server.address().port}`, requests, next, close: () => new Promise((r) => server.close(r)),
  })));
}

function startFakeTerminal(dishPath, routerPath) {
  const child = spawn(FAKE, ['--port', '0', '--fixture', dishPath, '--router-fixture', routerPath, '--router-port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`fake terminal did not start: ${out}`)), 15_000);
    const onData = (d) => {
      out += d;
      const dish = out.match(/^listening 127\.0\.0\.1:(\d+)/m);
      const router = out.match(/router listening 127\.0\.0\.1:(\d+)/);
      if (dish && router) {
        clearTimeout(timer);
        resolve({ child, dish: `127.0.0.1:${dish[1]}`, router: `127.0.0.1:${router[1]}` });
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
  });
}

before(async () => {
  if (skip) return;
  tmp = await mkdtemp(join(tmpdir(), 'palox-account-e2e-'));
  dishFixture = JSON.parse(await readFile(join(repo, 'tools/fake-terminal/fixtures/dish.json'), 'utf8'));
  routerFixture = JSON.parse(await readFile(join(repo, 'tools/fake-terminal/fixtures/router.json'), 'utf8'));
  routerFixture.commands.get_status.answer.wifiGetStatus.clients[0].name = CLIENT_NAME;
  await writeFile(join(tmp, 'dish.json'), JSON.stringify(dishFixture));
  await writeFile(join(tmp, 'router.json'), JSON.stringify(routerFixture));
  fakeTerminal = await startFakeTerminal(join(tmp, 'dish.json'), join(tmp, 'router.json'));
  service = await startFakeService();
  program = await startHeadless({
    env: { PALOX_ACCOUNT_SERVICE_URL: service.base },
    config: {
      network: { dishAddress: fakeTerminal.dish, routerAddress: fakeTerminal.router, connectTimeoutSecs: 2, requestTimeoutSecs: 2,
        bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false },
      analytics: { enabled: false, consent_asked: false },
      hardware_insights: { enabled: false, consent_asked: false },
      accountService: { baseUrl: service.base },
    },
  });
  const { chromium } = await import('playwright-core');
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking'] });
  page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  if (process.env.PALOX_E2E_CONSOLE) page.on('console', (m) => console.log('[console]', m.text().slice(0, 300)));
  await page.goto(program.main.url);
});

after(async () => {
  await browser?.close().catch(() => {});
  await program?.stop();
  fakeTerminal?.child.kill('SIGTERM');
  await service?.close();
  if (tmp) await rm(tmp, { recursive: true, force: true });
});

const readConfig = async () => JSON.parse(await readFile(join(program.appData, 'config.json'), 'utf8'));

async function passSplash() {
  await page.waitForFunction(() => {
    const button = document.querySelector('app-splash [data-ref="continueBtn"]');
    if (button && !button.disabled && button.offsetParent !== null) button.click();
    return Boolean(document.querySelector('#analytics-consent-modal:not(.hidden)')) || !document.getElementById('startup-backdrop');
  }, null, { timeout: 40_000, polling: 250 });
}

test('consent first, then the analytics document; the settings switch stops it', { skip, timeout: 120_000 }, async () => {
  await passSplash();
  await page.waitForSelector('#analytics-consent-modal:not(.hidden)');
  assert.equal(await page.locator('#analytics-consent-title').innerText(), 'Help Us Fix Bugs Faster');
  // Longer than the first flush's delay: still nothing may leave before the answer.
  await page.waitForTimeout(6_000);
  assert.deepEqual(service.requests.map((r) => r.path), []);

  await page.click('#analytics-consent-accept');
  await page.waitForSelector('#hardware-consent-modal:not(.hidden)');
  assert.equal(await page.locator('#hardware-consent-title').innerText(), 'Support Your Dish');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('startup-backdrop') && !document.querySelector('.consent-modal'));

  const first = await service.next('/analytics/ingest', 0);
  assert.equal(first.headers['content-type'], 'application/json');
  const doc = JSON.parse(first.body);
  assert.deepEqual(Object.keys(doc), ['session_id', 'app_version', 'edition', 'os', 'arch', 'errors', 'counters', 'views_opened',
    'view_durations', 'engagement', 'connection', 'snapshots', 'period_start', 'period_end']);
  assert.match(doc.session_id, /^[0-9a-f-]{36}$/);
  assert.equal(doc.edition, 'pro');
  assert.equal(doc.os, 'Linux');
  assert.equal(Object.keys(doc.counters).length, 25);
  assert.equal(doc.snapshots.locale, 'en');

  const saved = await readConfig();
  assert.equal(saved.analytics.enabled, true);
  assert.equal(saved.analytics.consent_version, '1.0');
  assert.equal(saved.hardware_insights.enabled, false);
  assert.equal(saved.hardware_insights.consent_asked, true);

  await page.click('#tab-settings');
  await page.waitForSelector('#setting-analytics-enabled:not([disabled])');
  assert.equal(await page.isChecked('#setting-analytics-enabled'), true);
  assert.equal(await page.isChecked('#setting-hardware-insights-enabled'), false);
  const before = service.requests.length;
  await page.click('#setting-analytics-enabled');
  // Stopping flushes once, then nothing more is sent.
  await service.next('/analytics/ingest', before);
  for (let i = 0; i < 50 && (await readConfig()).analytics.enabled !== false; i += 1) await page.waitForTimeout(100);
  assert.equal((await readConfig()).analytics.enabled, false);
  const documents = () => service.requests.filter((r) => r.path === '/analytics/ingest').length;
  const stoppedWith = documents();
  await page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
  await page.waitForTimeout(500);
  assert.equal(documents(), stoppedWith, 'a stopped analytics sends nothing on unload');
});

test('a support bundle from Settings → About carries none of the personal or secret texts', { skip, timeout: 120_000 }, async () => {
  const stored = await page.evaluate(async (key) => {
    try {
      await window.__PALOX__.core.invoke('store_app_secret', { key: 'openweather-api-key', value: key });
      return true;
    } catch {
      return false;
    }
  }, WEATHER_KEY);
  if (!page.url().includes('settings')) await page.click('#tab-settings').catch(() => {});
  await page.locator('.settings-nav-item[data-target="settings-about"]').click();
  await page.waitForSelector('#diagnostics-description');
  await page.waitForFunction(() => document.querySelector('#strip-download [data-ref="value"]')?.textContent !== '0.00', null, { timeout: 30_000 })
    .catch(() => {});
  await page.fill('#diagnostics-description', `The dish drops every evening ${stored ? WEATHER_KEY : ''}`);
  const before = service.requests.length;
  await page.click('#btn-submit-diagnostics');
  const sent = await service.next('/diagnostics/submit', before, 60_000);
  await page.waitForSelector('#diagnostics-reference:not(.hidden)');
  assert.equal(await page.locator('#diagnostics-reference-id').innerText(), 'SUP-7731');
  assert.match(sent.headers['x-device-id'], /^PLX-[0-9a-f]{32}$/);

  const bundle = JSON.parse(sent.body);
  assert.equal(bundle.bundleVersion, 2);
  assert.equal(bundle.vozedudoz.dishOnline, true);
  assert.ok(Object.keys(bundle.endpoints.dish).length >= 14);
  const status = routerFixture.commands.get_status.answer.wifiGetStatus;
  const dishId = dishFixture.commands.get_status.answer.dishGetStatus.deviceInfo.id;
  const forbidden = [CLIENT_NAME, dishId, status.dishId, status.deviceInfo.id, status.clients[0].macAddress, status.ipv4WanAddress];
  if (stored) forbidden.push(WEATHER_KEY);
  else console.log('# the credential store is not available here: the weather key part is left to the unit tests');
  const wifi = routerFixture.commands.wifi_get_config.answer.wifiGetConfig.wifiConfig;
  const homeSet = wifi.networks[0].basicServiceSets[0];
  forbidden.push(homeSet.ssid, homeSet.authWpa2.password);
  for (const text of forbidden) assert.equal(sent.body.includes(text), false, `${text} was sent`);
  const config = bundle.endpoints.router.wifi_get_config?.wifiGetConfig?.wifiConfig;
  assert.ok(config, `the bundle carries the router's configuration: ${JSON.stringify(bundle.endpoints.router.wifi_get_config)}`);
  assert.equal(config.bypassMode, true);
  assert.equal(config.secureDns, true);
  assert.deepEqual(config.networks.map((n) => [n.domain, n.dhcpv4Start, n.dhcpv4End, n.basicServiceSets.map((s) => s.band)]),
    wifi.networks.map((n) => [n.domain, n.dhcpv4Start, n.dhcpv4End, n.basicServiceSets.map((s) => s.band)]));
  assert.equal(config.wanCakeRateLimit.bandwidth, wifi.wanCakeRateLimit.bandwidth);
  assert.equal(bundle.endpoints.dish.get_status.dishGetStatus.deviceInfo.hardwareVersion,
    dishFixture.commands.get_status.answer.dishGetStatus.deviceInfo.hardwareVersion);
  for (const line of program.log) {
    assert.equal(line.includes(WEATHER_KEY), false, 'a log line carries the weather key');
  }
});
