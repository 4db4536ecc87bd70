// End to end: the constellation view of `palox --headless` loads the shipped element sets through
// fetch_tle_data from a local fake satellite-data service, paints moving satellites on its
// overlay, and a click on a satellite opens its panel. Every request of the page must stay on
// 127.0.0.1: one to any other host fails the test.
// Without the service: constellation-offline.e2e.mjs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startHeadless, bin } from './headless-palox.mjs';
import { GLOBE_ARGS, shippedRecords, startSatelliteService } from './constellation-service.mjs';
import { passSplash } from './splash-env.mjs';
import { skipUnless } from './needs.mjs';

const repo = fileURLToPath(new URL('../../', import.meta.url));
const CHROMIUM = '/usr/bin/chromium';
const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'the program']]);

let service;
let program;
let browser;
let page;
const foreign = [];
const records = skip ? [] : shippedRecords(repo);

before(async () => {
  if (skip) return;
  service = await startSatelliteService(records);
  program = await startHeadless({
    env: { PALOX_SATELLITE_DATA_URL: service.base },
    config: { location: { lat: 51.5, lon: -0.12, alt: 20, source: 'manual', promptDismissed: true }, starlinkPerformance: 'balanced' },
  });
  const { chromium } = await import('playwright-core');
  browser = await chromium.launch({ executablePath: CHROMIUM, args: GLOBE_ARGS });
  page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (!['http:', 'https:', 'ws:', 'wss:'].includes(url.protocol)) return;
    if (url.hostname !== '127.0.0.1') foreign.push(request.url());
  });
  await page.route(/^(?!https?:\/\/127\.0\.0\.1[:/]).*:\/\//, (route) => route.abort());
  if (process.env.PALOX_E2E_CONSOLE) page.on('response', (r) => r.status() >= 400 && console.log('[http]', r.status(), r.url().slice(0, 200)));
  if (process.env.PALOX_E2E_CONSOLE) page.on('console', (m) => console.log('[console]', m.text().slice(0, 300)));
  await page.goto(program.main.url);
  await passSplash(page);
});

after(async () => {
  await browser?.close().catch(() => {});
  await program?.stop();
  await service?.close();
});

const overlayHash = () => page.evaluate(() => {
  const canvas = document.getElementById('starlink-overlay');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let hash = 0;
  let painted = 0;
  for (let i = 3; i < data.length; i += 4) {
    if (data[i] > 0) painted += 1;
    hash = (hash * 31 + data[i] + data[i - 1] + data[i - 2] * 7) >>> 0;
  }
  return { hash, painted };
});

test('the constellation view loads the shipped set, paints moving satellites and opens a clicked one', { skip, timeout: 150_000 }, async () => {
  await page.evaluate(async () => {
    const { switchView } = await import('/js/startup/startup.js');
    switchView('starlink');
    window.paloxStarlinkViewer = await import('/js/constellation/starlink-viewer.js');
  });
  await page.waitForFunction(() => {
    const s = window.paloxStarlinkViewer.starlinkViewerState();
    return s && s.satellites > 0 && s.drawn > 20;
  }, null, { timeout: 90_000, polling: 500 });
  const { satellites } = await page.evaluate(async () => (await import('/js/constellation/starlink-viewer.js')).starlinkViewerState());
  assert.equal(satellites, records.length);
  assert.deepEqual(service.requests.slice(0, 2), ['/starlink/metadata.json', '/starlink/current.json']);
  assert.match(await page.locator('#starlink-status-bar').innerText(), /1,087 satellites \(43 new\)/);

  const first = await overlayHash();
  assert.ok(first.painted > 50, `overlay painted ${first.painted} pixels`);
  // The satellites move: a later frame of the overlay differs.
  let second = first;
  for (const end = Date.now() + 20_000; second.hash === first.hash && Date.now() < end;) {
    await page.waitForTimeout(250);
    second = await overlayHash();
  }
  assert.notEqual(first.hash, second.hash, 'the overlay did not change between two frames');

  // A satellite away from the HUD cards, clicked on the globe once the camera has come to rest over the dish:
  // during the flight every screen position moves between reading it and clicking.
  await page.waitForFunction(() => {
    const s = window.paloxStarlinkViewer.starlinkViewerState();
    return s.dishKnown && !s.flying;
  }, null, { timeout: 30_000, polling: 250 });
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  // Satellites keep moving between reading a position and the click landing; a slow machine gets three tries.
  let target = null;
  for (let attempt = 0; attempt < 3; attempt += 1) {
    target = await page.evaluate(async () => {
      const { starlinkViewerState } = await import('/js/constellation/starlink-viewer.js');
      const host = document.getElementById('starlink-renderer').getBoundingClientRect();
      // Only where the globe itself takes the click: the HUD's cards and bars stand over parts of it.
      const renderer = document.getElementById('starlink-renderer');
      const onGlobe = (x, y) => { const hit = document.elementFromPoint(x, y); return hit?.tagName === 'CANVAS' && renderer.contains(hit); };
      const s = starlinkViewerState().screen.find((p) => p.x > 320 && p.x < host.width - 320 && p.y > 60 && p.y < host.height - 60
        && onGlobe(host.left + p.x, host.top + p.y));
      return s && { id: s.id, x: host.left + s.x, y: host.top + s.y };
    });
    assert.ok(target, 'no satellite in the middle of the globe');
    await page.mouse.click(target.x, target.y);
    const picked = await page.waitForFunction(() => window.paloxStarlinkViewer.starlinkViewerState().selectedId !== null,
      null, { timeout: 5_000 }).then(() => true, () => false);
    if (picked) break;
  }
  const state = await page.evaluate(() => {
    const { selectedId, flying, dishKnown, drawn } = window.paloxStarlinkViewer.starlinkViewerState();
    return { selectedId, flying, dishKnown, drawn };
  });
  assert.ok(state.selectedId !== null, `three clicks selected nothing (last at ${JSON.stringify(target)}, view ${JSON.stringify(state)})`);
  const selected = await page.evaluate(async () => (await import('/js/constellation/starlink-viewer.js')).starlinkViewerState().selectedId);
  const name = records.find((r) => String(r.NORAD_CAT_ID) === selected)?.OBJECT_NAME;
  assert.ok(name, `selected ${selected} is no satellite of the set`);
  assert.equal(await page.locator('#starlink-sat-name').innerText(), name);
  assert.match(await page.locator('#starlink-sat-norad').innerText(), new RegExp(`NORAD ${selected}`));

  if (process.env.PALOX_E2E_SHOTS) await page.screenshot({ path: join(repo, 'test-output/constellation.png') });
  assert.deepEqual(foreign, [], 'requests left 127.0.0.1');
});

test('New Launches dims every shell button while the bands are hidden and brings back the bands as they were', { skip, timeout: 60_000 }, async () => {
  const opacities = () => page.locator('#starlink-bands .starlink-band-btn').evaluateAll((buttons) => buttons.map((b) => b.style.opacity));
  const before = await opacities();
  assert.ok(before.length >= 5, `shell buttons: ${before.length}`);
  assert.ok(before.every((o) => o === '1'), before.join());
  await page.click('#starlink-bands .starlink-band-btn >> nth=0');
  const oneHidden = ['0.3', ...before.slice(1)];
  assert.deepEqual(await opacities(), oneHidden);
  await page.click('#starlink-toggle-new');
  assert.equal(await page.locator('#starlink-toggle-new').getAttribute('aria-pressed'), 'true');
  assert.deepEqual(await opacities(), before.map(() => '0.3'));
  await page.click('#starlink-toggle-new');
  assert.equal(await page.locator('#starlink-toggle-new').getAttribute('aria-pressed'), 'false');
  assert.deepEqual(await opacities(), oneHidden);
  await page.click('#starlink-bands .starlink-band-btn >> nth=0');
  assert.deepEqual(await opacities(), before);
});

test('without WebGL the view ends its loading with the failure, not "Loading constellation..."', { skip, timeout: 90_000 }, async () => {
  const cookies = await page.context().cookies();
  await page.close();
  const { chromium } = await import('playwright-core');
  const plain = await chromium.launch({ executablePath: CHROMIUM, args: ['--headless', '--no-sandbox', '--disable-3d-apis', '--disable-gpu', '--no-first-run'] });
  try {
    const other = await plain.newPage({ viewport: { width: 1280, height: 860 } });
    // The printed ticket was spent by the first browser; this one gets its cookie.
    await other.context().addCookies(cookies);
    const errors = [];
    other.on('pageerror', (error) => errors.push(error.message));
    await other.route(/^(?!https?:\/\/127\.0\.0\.1[:/]).*:\/\//, (route) => route.abort());
    await other.goto(program.main.url);
    await passSplash(other);
    await other.evaluate(async () => (await import('/js/startup/startup.js')).switchView('starlink'));
    await other.waitForFunction(() => document.getElementById('starlink-load-progress')?.textContent.startsWith('Failed to load: '), null, { timeout: 30_000 });
    assert.equal(await other.locator('#starlink-load-progress').textContent(), 'Failed to load: WebGL is not available');
    assert.equal(await other.locator('#starlink-loading').isVisible(), true);
    // Leaving and coming back keeps the verdict.
    await other.evaluate(async () => (await import('/js/startup/startup.js')).switchView('live'));
    await other.evaluate(async () => (await import('/js/startup/startup.js')).switchView('starlink'));
    assert.equal(await other.locator('#starlink-load-progress').textContent(), 'Failed to load: WebGL is not available');
    assert.deepEqual(errors, []);
  } finally {
    await plain.close();
  }
});
