// End to end: the Weather settings section checks a key against a local fake weather service
// (good, refused, service down), Save stores it in a private keyring and the strip's card shows
// the fake's weather, also after a reload; the card opens the weather modal. Every request of
// the page must go to 127.0.0.1, and the key appears in no log line.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startHeadless, bin } from './headless-palox.mjs';
import { passSplash, SHOTS } from './splash-env.mjs';
import { skipUnless } from './needs.mjs';
import { KEYRING_NEEDS, privateKeyring } from './keyring-env.mjs';

const CHROMIUM = '/usr/bin/chromium';
const KEY = 'e2e-weather-key-7f3a91';
const DOC = {
  coord: { lon: -0.12, lat: 51.5 }, weather: [{ id: 500, main: 'Rain', description: 'light rain', icon: '10d' }],
  main: { temp: 17.4, feels_like: 16.9, temp_min: 15.8, temp_max: 18.6, pressure: 1011, humidity: 77 },
  visibility: 9000, wind: { speed: 5, deg: 200, gust: 9.1 }, rain: { '1h': 0.6 }, clouds: { all: 90 },
  sys: { sunrise: 1_765_785_600, sunset: 1_765_814_400 }, name: 'Fakeham',
};

const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'build/palox'], ...KEYRING_NEEDS]);

const service = { down: false, portal: false, status: 0, seen: [] };
let server;
const keyring = privateKeyring('palox-weather-keyring-');
let palox;
let browser;
let page;
const outside = [];
const consoleLines = [];

before(async () => {
  if (skip) return;
  server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    service.seen.push(url);
    if (service.down) { req.socket.destroy(); return; }
    if (service.status) {
      res.writeHead(service.status, { 'content-type': 'application/json' });
      res.end('{"cod":500,"message":"Internal error"}');
      return;
    }
    if (service.portal) {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<html><body>Sign in to the hotel Wi-Fi</body></html>');
      return;
    }
    if (url.pathname !== '/data/2.5/weather') { res.writeHead(404); res.end(); return; }
    if (url.searchParams.get('appid') !== KEY) {
      res.writeHead(401, { 'content-type': 'application/json' });
      res.end('{"cod":401,"message":"Invalid API key. Please see https://openweathermap.org/faq#error401 for more info."}');
      return;
    }
    res.writeHead(200, { 'content-type': 'application/json; charset=utf-8' });
    res.end(JSON.stringify(DOC));
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const keyringEnv = await keyring.start();
  palox = await startHeadless({
    env: { ...keyringEnv, PALOX_WEATHER_BASE_URL: `http://127.0.0.1:${server.address().port}` },
    config: { location: { lat: 51.5, lon: -0.12, alt: null, source: 'manual' } },
  });
  const { chromium } = await import('playwright-core');
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  await page.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.protocol === 'data:' || url.protocol === 'blob:' || url.hostname === '127.0.0.1') return route.continue();
    outside.push(url.href);
    return route.abort();
  });
  page.on('console', (m) => consoleLines.push(m.text()));
  page.on('pageerror', (e) => consoleLines.push(`[page error] ${e.message}`));
  await page.goto(palox.main.url);
  await passSplash(page);
});

after(async () => {
  await browser?.close();
  await palox?.stop();
  keyring.stop();
  await new Promise((ok) => (server ? server.close(ok) : ok()));
});

async function openWeatherSection() {
  if (!(await page.locator('#panel-settings').isVisible())) await page.locator('#tab-settings').click();
  await page.locator('.settings-nav-item[data-target="settings-weather"]').click();
  await page.waitForSelector('#settings-weather:not(.hidden) #weather-enabled');
}

async function testKey(key) {
  await page.fill('#weather-api-key', key);
  await page.locator('#weather-key-test').click();
  await page.waitForFunction(() => {
    const box = document.getElementById('weather-key-status');
    return box && !box.classList.contains('hidden') && box.textContent !== '' && !document.getElementById('weather-key-test').disabled;
  }, null, { timeout: 20_000 });
  return page.locator('#weather-key-status').textContent();
}

const cardText = (ref) => page.locator(`#weather-widget [data-ref="${ref}"]`).textContent();

test('the Weather section checks a key: good, refused, and a service that is down', { skip, timeout: 90_000 }, async () => {
  await openWeatherSection();
  assert.equal(await page.locator('#weather-settings-body').isVisible(), false);
  await page.locator('#weather-enabled').check();
  await page.waitForSelector('#weather-settings-body:not(.hidden)');

  assert.equal(await testKey('not-the-key'), 'Invalid API key');
  service.down = true;
  const down = await testKey(KEY);
  service.down = false;
  assert.equal(down, 'Test failed: Could not reach the service. Check the internet connection and try again.');
  assert.ok(!down.includes(KEY), down);
  assert.equal(await testKey(KEY), 'API key is valid');
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, 'weather-settings.png') });
  const asked = service.seen.filter((u) => u.pathname === '/data/2.5/weather').at(-1);
  assert.deepEqual([asked.searchParams.get('lat'), asked.searchParams.get('lon'), asked.searchParams.get('units')],
    ['51.5074', '-0.1278', 'metric']);
});

test('Save stores the key; the card shows the fake\'s weather and opens the modal, also after a reload', { skip, timeout: 120_000 }, async () => {
  await openWeatherSection();
  await page.locator('#weather-enabled').check();
  await page.waitForSelector('#weather-settings-body:not(.hidden)');
  await page.fill('#weather-api-key', KEY);
  await page.locator('#weather-save').click();
  await page.waitForFunction(() => document.getElementById('weather-save-status')?.textContent === 'Settings saved', null, { timeout: 20_000 });
  await page.waitForFunction(() => document.querySelector('#weather-widget [data-ref="temp"]')?.textContent === '17°C', null, { timeout: 20_000 });
  const fetched = service.seen.filter((u) => u.pathname === '/data/2.5/weather').at(-1);
  assert.deepEqual([fetched.searchParams.get('lat'), fetched.searchParams.get('lon')], ['51.5', '-0.12']);

  for (let round = 0; round < 2; round++) {
    if (round === 1) {
      await page.reload();
      await passSplash(page);
      await page.waitForFunction(() => document.querySelector('#weather-widget [data-ref="temp"]')?.textContent === '17°C', null, { timeout: 30_000 });
    } else if (await page.locator('#panel-settings').isVisible()) {
      await page.locator('#settings-back').click();
    }
    assert.equal(await page.locator('#weather-widget').isVisible(), true);
    assert.equal(await cardText('desc'), 'Light rain');
    assert.equal(await cardText('wind'), '11.2 mph');
    assert.equal(await cardText('humidity'), '77%');
    assert.equal(await cardText('rain'), 'Rain 0.6mm');
    assert.equal(await cardText('riskText'), 'No weather impact');

    if (round === 0) await page.locator('#weather-widget').screenshot({ path: join(SHOTS, 'weather-card.png') });
    if (round === 1) {
      // The refresh button asks the service again at once, without opening the modal.
      const before = service.seen.length;
      await page.locator('#weather-widget [data-ref="refresh"]').click();
      const end = Date.now() + 10_000;
      while (service.seen.length === before && Date.now() < end) await new Promise((ok) => setTimeout(ok, 100));
      assert.equal(service.seen.length, before + 1);
      assert.equal(await page.locator('#weather-modal:not(.hidden)').count(), 0);
    }
    await page.locator('#weather-widget .weather-card-temp').click();
    await page.waitForSelector('#weather-modal:not(.hidden)');
    const modal = (ref) => page.locator(`#weather-modal [data-ref="${ref}"]`).textContent();
    assert.equal(await modal('place'), 'Fakeham');
    assert.equal(await modal('temp'), '17°C');
    assert.equal(await modal('windDirection'), 'SSW (200°)');
    assert.equal(await modal('riskBadge'), 'Normal');
    assert.match(await modal('count'), /^1 reading/);
    if (round === 0) {
      await page.screenshot({ path: join(SHOTS, 'weather-modal.png') });
    }
    await page.keyboard.press('Escape');
    await page.waitForSelector('#weather-modal.hidden', { state: 'attached' });
  }
});

// Each failure shows on the card as it is now, with no figure of the last good answer beside
// it: a captive portal's page (a 200 that is not the service's answer), then a 500, then a
// reset connection, that last one in Japanese; the next real answer shows the weather again.
test('each failure shows on the card as the failure it is now, without older figures', { skip, timeout: 90_000 }, async () => {
  const refreshUntil = async (desc) => {
    await page.locator('#weather-widget [data-ref="refresh"]').click();
    await page.waitForFunction((want) => document.querySelector('#weather-widget [data-ref="desc"]')?.textContent === want,
      desc, { timeout: 20_000 });
  };
  service.portal = true;
  await refreshUntil('The service sent an answer that could not be read.');
  assert.equal(await cardText('temp'), 'Error');
  assert.ok(palox.log.some((l) => l.startsWith('[Weather] Unreadable answer: not JSON')), 'the parse failure is in the log');
  service.portal = false;
  service.status = 500;
  await refreshUntil('The service answered with an error (500). Try again later.');
  assert.deepEqual([await cardText('wind'), await cardText('humidity'), await cardText('riskText')], ['\u2014', '\u2014', '']);
  assert.equal(await page.locator('#weather-widget [data-ref="rain"]').isVisible(), false);
  service.status = 0;
  service.down = true;
  await page.evaluate(() => import('/js/i18n/i18n.js').then((m) => m.changeLanguage('ja')));
  try {
    await refreshUntil('サービスに接続できませんでした。インターネット接続を確認して、もう一度お試しください。');
    assert.equal(await cardText('temp'), 'エラー');
    assert.ok(palox.log.some((l) => l.startsWith('[Weather] Request failed: ')), 'curl\'s text is in the log');
  } finally {
    service.down = false;
    await page.evaluate(() => import('/js/i18n/i18n.js').then((m) => m.changeLanguage('en')));
  }
  await page.locator('#weather-widget [data-ref="refresh"]').click();
  await page.waitForFunction(() => document.querySelector('#weather-widget [data-ref="temp"]')?.textContent === '17°C', null, { timeout: 20_000 });
  assert.equal(await cardText('desc'), 'Light rain');
  assert.equal(await cardText('wind'), '11.2 mph');
});

test('the page\'s secret commands reach its own key, never the program\'s secrets', { skip, timeout: 60_000 }, async () => {
  const call = (cmd, args) => page.evaluate(([c, a]) => window.__PALOX__.core.invoke(c, a)
    .then((value) => ({ value }), (error) => ({ error: String(error?.message ?? error) })), [cmd, args]);
  assert.deepEqual(await call('set_mqtt_password', { password: 'broker-pass-e2e' }), { value: null });
  for (const key of ['mqtt-broker-password', 'metrics-token']) {
    for (const [cmd, args] of [['read_app_secret', { key }], ['store_app_secret', { key, value: 'from-the-page' }],
      ['delete_app_secret', { key }]]) {
      const answer = await call(cmd, args);
      assert.ok(answer.error?.includes("the key is the program's own"), `${cmd} ${key}: ${JSON.stringify(answer)}`);
    }
  }
  assert.deepEqual(await call('read_app_secret', { key: 'openweather-api-key' }), { value: KEY });
  assert.ok(palox.log.every((l) => !l.includes('broker-pass-e2e')));
});

test('no request left loopback and the key is in no log line', { skip }, () => {
  assert.deepEqual(outside, []);
  assert.ok(palox.log.every((l) => !l.includes(KEY)), palox.log.filter((l) => l.includes(KEY)).join('\n'));
  assert.ok(consoleLines.every((l) => !l.includes(KEY)), consoleLines.filter((l) => l.includes(KEY)).join('\n'));
  assert.ok(!consoleLines.some((l) => l.startsWith('[page error]')), consoleLines.join('\n'));
});
