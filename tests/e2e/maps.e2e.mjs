// End to end: with no map-tile service set (the test settings leave it empty), the strip map,
// the location dialog's map, the session route map and the settings map (whose raster tile service
// does not answer) all lie on the shipped world imagery with
// a notice of how to add a service; none of them is blank.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { createEnv, passSplash, skip, SHOTS, until } from './splash-env.mjs';

let env;
let page;
// A place-search service that takes the connection and the request and never answers, or (with
// `answer` set) answers without the headers a browser needs to show a cross-origin answer to the page.
let silent;
let answer = null;
const held = new Set();
before(async () => {
  if (skip) return;
  silent = createServer((socket) => {
    held.add(socket);
    socket.on('close', () => held.delete(socket));
    socket.on('error', () => {});
    socket.once('data', () => {
      if (!answer) return;
      socket.end(`HTTP/1.1 ${answer.status}\r\nContent-Type: text/html\r\nContent-Length: ${answer.body.length}\r\n`
        + `Connection: close\r\n\r\n${answer.body}`);
    });
  });
  await new Promise((ok) => silent.listen(0, '127.0.0.1', ok));
  env = await createEnv();
  const terminal = await env.startFakeTerminal();
  await env.writeConfig({
    network: { dishAddress: terminal.dish, routerAddress: terminal.router, connectTimeoutSecs: 2, requestTimeoutSecs: 2 },
    mapServices: {
      tileBaseUrl: '', rasterBaseUrl: 'http://127.0.0.1:9', placeSearchBaseUrl: `http://127.0.0.1:${silent.address().port}`,
      docsBaseUrl: 'http://127.0.0.1:9',
    },
  });
  await env.startPalox();
  page = await env.openPage();
  await passSplash(page);
});
after(async () => {
  await env?.close();
  for (const socket of held) socket.destroy();
  await new Promise((ok) => (silent ? silent.close(ok) : ok()));
});

// What the map in `host` shows: its imagery loaded and drawn (not one colour), and its notice.
function mapShows(host) {
  return page.evaluate((selector) => {
    const image = document.querySelector(`${selector} img.world-imagery`);
    if (!image?.complete || !image.src.startsWith('blob:') || image.naturalWidth !== 2048) return null;
    const canvas = document.createElement('canvas');
    canvas.width = 64;
    canvas.height = 64;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0, 64, 64);
    const pixels = context.getImageData(0, 0, 64, 64).data;
    const colours = new Set();
    for (let i = 0; i < pixels.length; i += 4) colours.add(`${pixels[i] >> 4},${pixels[i + 1] >> 4},${pixels[i + 2] >> 4}`);
    const box = image.getBoundingClientRect();
    return {
      colours: colours.size,
      onScreen: box.width > 0 && box.height > 0,
      notice: document.querySelector(`${selector} .map-fallback-notice`)?.textContent ?? null,
    };
  }, host);
}

const NOTICE = 'Built-in world map · set a tile service (mapServices in config.json) for street detail';

test('strip map, location dialog, route map and the settings map show the world imagery and the notice', { skip, timeout: 90_000 }, async () => {
  for (const [name, host, open] of [
    ['the strip map', '#strip-location', async () => {}],
    ['the location dialog', '#location-modal', () => page.click('#strip-location')],
    ['the route map', '#session-route-map', async () => {
      await page.keyboard.press('Escape');
      await page.click('#tab-session');
      await page.click('[data-view-tab="route"]');
    }],
    // Its raster tile service does not answer here.
    ['the manual-location map of Settings', '[data-settings-mount="geolocation"] [data-ref="map"]', async () => {
      await page.evaluate(() => import('/js/startup/startup.js').then((m) => m.switchView('settings')));
      await page.locator('.settings-nav-item[data-target="settings-geolocation"]').click();
    }],
  ]) {
    await open();
    let shown = null;
    // The notice comes once the map has settled on its built-in picture, a moment after the picture on a busy machine.
    await until(async () => { shown = await mapShows(host); return shown?.onScreen && shown.notice !== null; },
      `${name} to show the imagery and its notice`, 20_000).catch(() => {});
    assert.ok(shown?.onScreen, `${name} is on screen`);
    assert.ok(shown.colours > 20, `${name} shows a picture, not one colour (${shown.colours})`);
    assert.equal(shown.notice, NOTICE, name);
  }
  await page.screenshot({ path: join(SHOTS, 'maps-world-imagery.png') });
});

test('a place search whose service never answers ends within the time limit and says so', { skip, timeout: 60_000 }, async () => {
  await page.evaluate(() => import('/js/startup/startup.js').then((m) => m.switchView('settings')));
  await page.locator('.settings-nav-item[data-target="settings-geolocation"]').click();
  const section = (ref) => page.locator(`[data-settings-mount="geolocation"] [data-ref="${ref}"]`);
  await section('search').fill('Edinburgh');
  await section('searchButton').click();
  await until(async () => held.size > 0, 'the request to reach the service', 5_000);
  await page.waitForFunction(() => {
    const box = document.querySelector('[data-settings-mount="geolocation"] [data-ref="searchStatus"]');
    return box && !box.classList.contains('hidden') && box.textContent !== '';
  }, null, { timeout: 25_000 }); // the limit is 10 s
  assert.match(await section('searchStatus').textContent(), /The service did not answer in time/);
});

test('a place search whose service answers with an error or a page says the service\'s failure, not that it is unreachable', { skip, timeout: 60_000 }, async () => {
  const section = (ref) => page.locator(`[data-settings-mount="geolocation"] [data-ref="${ref}"]`);
  for (const [status, body] of [['500 Internal Server Error', '<html><body>Internal error</body></html>'],
    ['200 OK', '<html><body>Sign in to the hotel Wi-Fi</body></html>']]) {
    answer = { status, body };
    await page.evaluate(() => {
      const box = document.querySelector('[data-settings-mount="geolocation"] [data-ref="searchStatus"]');
      box.textContent = '';
    });
    await new Promise((ok) => setTimeout(ok, 1_100)); // one search a second
    await section('search').fill(`Edinburgh ${status}`);
    await section('searchButton').click();
    await page.waitForFunction(() => {
      const box = document.querySelector('[data-settings-mount="geolocation"] [data-ref="searchStatus"]');
      return box && !box.classList.contains('hidden') && box.textContent !== '';
    }, null, { timeout: 25_000 });
    assert.equal(await section('searchStatus').textContent(), 'Place search failed: The service sent an answer that could not be read.', status);
  }
  answer = null;
});
