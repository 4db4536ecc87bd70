// End to end: a TCP NMEA source added and connected in the Geolocation settings moves the
// strip's location card to the fed position, and so does a UDP source fed by another sender to
// another address of this computer; map tiles come from a local fake that must see
// the tile token on its tile path only.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createTcpServer } from 'node:net';
import { createSocket } from 'node:dgram';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { passSplash } from './splash-env.mjs';
import { skipUnless } from './needs.mjs';

const repo = fileURLToPath(new URL('../../', import.meta.url));
const CHROMIUM = '/usr/bin/chromium';
const PALOX = process.env.PALOX_BIN ?? join(repo, 'build/palox');
const FAKE = process.env.PALOX_FAKE_TERMINAL ?? join(repo, 'build/fake-terminal');
const IDENTIFIER = 'uk.co.quartzmantle.pro';
const TOKEN = '0123456789abcdef0123456789abcdef';

const skip = skipUnless([[CHROMIUM, 'chromium'], [PALOX, 'build/palox'], [FAKE, 'build/fake-terminal']]);

const children = [];
let tmp;
let browser;
let page;
let nmeaServer;
let tileServer;
const tileRequests = [];
const searchRequests = [];
const nmeaClients = new Set();

function nmea(body) {
  let sum = 0;
  for (const c of body) sum ^= c.charCodeAt(0);
  return `$${body}*${sum.toString(16).toUpperCase().padStart(2, '0')}\r\n`;
}
const FEED = nmea('GPGGA,101010,5130.444,N,00007.668,W,1,09,0.8,35.0,M,47.0,M,,')
  + nmea('GPRMC,101010,A,5130.444,N,00007.668,W,000.5,054.7,151226,,');

function startProgram(command, args, env, pattern, label) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  let output = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${label} did not start:\n${output}`)), 15_000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = output.match(pattern);
      if (match) {
        clearTimeout(timer);
        resolve({ child, match, output: () => output });
      }
    });
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.on('exit', (code) => reject(new Error(`${label} ended with ${code}:\n${output}`)));
  });
}

const listen = (server) => new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server.address().port)));

before(async () => {
  if (skip) return;
  tmp = await mkdtemp(join(tmpdir(), 'palox-gps-e2e-'));
  const fake = await startProgram(FAKE, ['--port', '0', '--fixture', join(repo, 'tools/fake-terminal/fixtures/dish.json'),
    '--router-fixture', join(repo, 'tools/fake-terminal/fixtures/router.json'), '--router-port', '0'],
  process.env, /router listening 127\.0\.0\.1:(\d+)/, 'fake-terminal');
  const dishPort = fake.output().match(/^listening 127\.0\.0\.1:(\d+)/m)[1];
  const routerPort = fake.match[1];

  nmeaServer = createTcpServer((socket) => {
    nmeaClients.add(socket);
    const timer = setInterval(() => socket.write(FEED), 300);
    socket.on('close', () => { clearInterval(timer); nmeaClients.delete(socket); });
    socket.on('error', () => {});
  });
  const nmeaPort = await listen(nmeaServer);
  // A tile service on another origin: the page's token header needs a CORS preflight first.
  tileServer = createHttpServer((req, res) => {
    const cors = { 'access-control-allow-origin': '*', 'access-control-allow-headers': 'x-palox-tiles, user-agent' };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors);
      res.end();
      return;
    }
    // The place search's service is down behind its gateway.
    if (req.url.startsWith('/search-service/search?')) {
      searchRequests.push(req.url);
      res.writeHead(503, { ...cors, 'content-type': 'text/html' });
      res.end('<html><body>Service Unavailable</body></html>');
      return;
    }
    tileRequests.push({ url: req.url, token: req.headers['x-palox-tiles'] ?? null });
    res.writeHead(404, cors);
    res.end();
  });
  const tilePort = await listen(tileServer);

  const env = { ...process.env, PALOX_PUBLIC_IP_BASE_URL: 'http://127.0.0.1:9' };
  for (const [name, dir] of Object.entries({ HOME: 'home', XDG_DATA_HOME: 'data', XDG_CONFIG_HOME: 'config', XDG_CACHE_HOME: 'cache', XDG_DOWNLOAD_DIR: 'downloads' })) {
    env[name] = join(tmp, dir);
    await mkdir(env[name], { recursive: true });
  }
  const appData = join(env.XDG_DATA_HOME, IDENTIFIER);
  await mkdir(appData, { recursive: true });
  const local = `http://127.0.0.1:${tilePort}`;
  await writeFile(join(appData, 'config.json'), JSON.stringify({
    version: 26,
    language: 'en',
    network: {
      dishAddress: `127.0.0.1:${dishPort}`, routerAddress: `127.0.0.1:${routerPort}`,
      connectTimeoutSecs: 2, requestTimeoutSecs: 2, bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false,
    },
    analytics: { enabled: false, consent_asked: true },
    hardware_insights: { enabled: false, consent_asked: true },
    mapServices: { tileBaseUrl: `${local}/tiles`, tileToken: TOKEN, rasterBaseUrl: `${local}/raster`, placeSearchBaseUrl: `${local}/search-service`, docsBaseUrl: `${local}/docs` },
  }));
  const palox = await startProgram(PALOX, ['--headless'], env, /(http:\/\/127\.0\.0\.1:\d+\/\S+)/, 'palox --headless');

  const { chromium } = await import('playwright-core');
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on('pageerror', (error) => console.log('[page error]', error.message));
  await page.goto(palox.match[1]);
  await passSplash(page);
  globalThis.nmeaPort = nmeaPort;
});

after(async () => {
  await browser?.close();
  for (const child of children) child.kill('SIGTERM');
  for (const socket of nmeaClients) socket.destroy();
  await new Promise((ok) => (nmeaServer ? nmeaServer.close(ok) : ok()));
  await new Promise((ok) => (tileServer ? tileServer.close(ok) : ok()));
  if (tmp) await rm(tmp, { recursive: true, force: true });
});

const section = (ref) => page.locator(`[data-settings-mount="geolocation"] [data-ref="${ref}"]`);

test('a TCP source connected in Settings moves the location card to the fed position', { skip, timeout: 60_000 }, async () => {
  await page.evaluate(() => import('/js/startup/startup.js').then((m) => m.switchView('settings')));
  await page.locator('.settings-nav-item[data-target="settings-geolocation"]').click();
  await section('addOpen').click();
  await section('addName').fill('Boat NMEA');
  await section('addType').selectOption('nmea_tcp');
  await page.locator('[data-settings-mount="geolocation"] [data-ref="addFields"] [data-field="host"]').fill('127.0.0.1');
  await page.locator('[data-settings-mount="geolocation"] [data-ref="addFields"] [data-field="tcp_port"]').fill(String(globalThis.nmeaPort));
  await section('addSubmit').click();

  const card = page.locator('[data-settings-mount="geolocation"] .geo-source-card');
  await card.locator('[data-action="expand"]').click();
  await card.locator('[data-action="connect"]').click();

  await page.waitForFunction(
    () => document.querySelector('#strip-location [data-ref="coords"]')?.textContent === '51.5074\u00B0, -0.1278\u00B0',
    null, { timeout: 15_000 },
  );
  await page.waitForFunction(() => document.querySelector('[data-settings-mount="geolocation"] .geo-source-card')?.classList.contains('is-connected'),
    null, { timeout: 5_000 });
  const status = await page.evaluate(() => import('/js/core/bridge.js').then((m) => m.invoke('gps_get_status', {})));
  assert.deepEqual(status, { connected: true, source_type: 'nmea_tcp' });
  assert.equal(await section('liveLat').textContent(), '51.5074\u00B0');

  // The card opens the modal on the same position.
  await page.evaluate(() => import('/js/startup/startup.js').then((m) => m.switchView('live')));
  await page.locator('#strip-location').click();
  await page.waitForFunction(() => !document.getElementById('location-modal')?.classList.contains('hidden'), null, { timeout: 5_000 });
  assert.equal(await page.locator('#location-modal [data-ref="latitude"]').textContent(), '51.507400\u00B0');
  assert.equal(await page.locator('#location-modal [data-ref="altitude"]').textContent(), '35 m');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('location-modal')?.classList.contains('hidden'), null, { timeout: 5_000 });
});

// A free UDP port of this computer's addresses.
async function freeUdpPort() {
  const socket = createSocket('udp4');
  await new Promise((ok) => socket.bind(0, '0.0.0.0', ok));
  const { port } = socket.address();
  await new Promise((ok) => socket.close(ok));
  return port;
}

test('a UDP source added with the form as it comes hears a receiver that sends to another address', { skip, timeout: 60_000 }, async () => {
  const port = await freeUdpPort();
  await page.evaluate(() => import('/js/startup/startup.js').then((m) => m.switchView('settings')));
  await page.locator('.settings-nav-item[data-target="settings-geolocation"]').click();
  await section('addOpen').click();
  await section('addName').fill('Mast NMEA');
  await section('addType').selectOption('nmea_udp');
  const fields = page.locator('[data-settings-mount="geolocation"] [data-ref="addFields"] [data-field]');
  assert.deepEqual(await fields.evaluateAll((inputs) => inputs.map((i) => [i.dataset.field, i.value])), [['udp_port', '10110'], ['udp_sender', '']]);
  await page.locator('[data-settings-mount="geolocation"] [data-ref="addFields"] [data-field="udp_port"]').fill(String(port));
  await section('addSubmit').click();
  const card = page.locator('[data-settings-mount="geolocation"] .geo-source-card').filter({ hasText: 'Mast NMEA' });
  await card.locator('[data-action="expand"]').click();
  await card.locator('[data-action="connect"]').click();

  // Loopback only in tests: 127.0.0.2 stands for the receiver, 127.0.0.3 for the address of this
  // computer it sends to. Sent until it is heard: the source may not be listening yet.
  const sender = createSocket('udp4');
  await new Promise((ok) => sender.bind(0, '127.0.0.2', ok));
  const datagram = nmea('GPGGA,101010,4807.038,N,01131.000,E,1,08,0.9,545.4,M,47.0,M,,');
  const timer = setInterval(() => sender.send(datagram, port, '127.0.0.3'), 300);
  try {
    await page.waitForFunction(
      () => document.querySelector('#strip-location [data-ref="coords"]')?.textContent === '48.1173\u00B0, 11.5167\u00B0',
      null, { timeout: 15_000 },
    );
  } finally {
    clearInterval(timer);
    sender.close();
  }
  const status = await page.evaluate(() => import('/js/core/bridge.js').then((m) => m.invoke('gps_get_status', {})));
  assert.deepEqual(status, { connected: true, source_type: 'nmea_udp' });
});

test('the tile token goes only to the tile service\'s own path', { skip, timeout: 30_000 }, async () => {
  const deadline = Date.now() + 10_000;
  while (!tileRequests.some((r) => r.url.startsWith('/tiles/planet/')) && Date.now() < deadline) {
    await new Promise((ok) => setTimeout(ok, 200));
  }
  const tiles = tileRequests.filter((r) => r.url.startsWith('/tiles/planet/'));
  assert.ok(tiles.length > 0, `no vector tile requested: ${JSON.stringify(tileRequests.slice(0, 5))}`);
  assert.ok(tiles.every((r) => r.token === TOKEN));
  assert.ok(tileRequests.filter((r) => !r.url.startsWith('/tiles/')).every((r) => r.token === null));
  // A URL that only begins with the base address text gets no token.
  const sent = await page.evaluate(async (base) => {
    const seen = [];
    const { isUnderBase } = await import('/js/geo/map-services.js');
    for (const url of [`${base}/tiles/planet/1/0/0.mvt`, `${base}/tilesX/planet/1/0/0.mvt`]) seen.push(isUnderBase(url, `${base}/tiles`));
    return seen;
  }, `http://127.0.0.1:${tileServer.address().port}`);
  assert.deepEqual(sent, [true, false]);
});

test('the session view\'s route tab draws a route coloured by quality with its gap markers', { skip, timeout: 30_000 }, async () => {
  await page.evaluate(() => import('/js/startup/startup.js').then((m) => m.switchView('session')));
  await page.locator('#session-view-tabs [data-view-tab="route"]').click();
  await page.waitForFunction(() => document.getElementById('session-route-map')?.classList.contains('leaflet-container'), null, { timeout: 5_000 });
  const drawn = await page.evaluate(async () => {
    const { liveHooks } = await import('/js/live/hooks.js');
    const at = (t, lat, lon, latency) => ({ timestamp: 1_700_000_000_000 + t, gps: { lat, lon }, latency, dropRate: 0, download: 100, upload: 10 });
    const ok = liveHooks.routeMap.drawRoute([at(0, 51.5, -0.1, 20), at(1_000, 51.501, -0.1, 120), at(2_000, 51.502, -0.1, 20),
      at(20_000, 51.51, -0.1, 20), at(21_000, 51.511, -0.1, 20)], 'latency');
    const paths = [...document.querySelectorAll('#session-route-map path')].map((p) => p.getAttribute('stroke'));
    return { ok, privacy: document.getElementById('session-route-map').dataset.privacy, paths };
  });
  assert.equal(drawn.ok, true);
  assert.equal(drawn.privacy, 'map');
  // Under-strokes, one line per pair (green, then red after the slow sample), and five markers:
  // start, end, lost and restored around the 18-second gap.
  const lines = drawn.paths.filter((c) => c === '#22c55e' || c === '#ef4444');
  assert.equal(drawn.paths.filter((c) => c === '#0f172a').length, 2);
  assert.ok(lines.includes('#ef4444') && lines.includes('#22c55e'));
  assert.equal(drawn.paths.filter((c) => c === '#ffffff').length, 4);
});

// A place search that the service refuses says so under the search field, in the interface
// language, with the service's status; the marker stays where it was.
test('a failed place search shows why under the field, in Japanese', { skip, timeout: 30_000 }, async () => {
  await page.evaluate(() => import('/js/i18n/i18n.js').then((m) => m.changeLanguage('ja')));
  try {
    await page.evaluate(() => import('/js/startup/startup.js').then((m) => m.switchView('settings')));
    await page.locator('.settings-nav-item[data-target="settings-geolocation"]').click();
    const before = await section('lat').textContent();
    await section('search').fill('Nowhere');
    await section('searchButton').click();
    await page.waitForFunction(() => {
      const box = document.querySelector('[data-settings-mount="geolocation"] [data-ref="searchStatus"]');
      return box && !box.classList.contains('hidden') && box.textContent !== '';
    }, null, { timeout: 10_000 });
    assert.equal(searchRequests.length, 1);
    assert.equal(await section('searchStatus').textContent(),
      '場所の検索に失敗しました: サービスがエラーを返しました（503）。後でもう一度お試しください。');
    assert.equal(await section('lat').textContent(), before);
  } finally {
    await page.evaluate(() => import('/js/i18n/i18n.js').then((m) => m.changeLanguage('en')));
  }
});
