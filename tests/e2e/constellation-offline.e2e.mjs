// End to end: the constellation view of `palox --headless` against the fake terminal with the
// satellite-data address left at a closed loopback port: it says what it loads, then stays without
// satellites and names the failure. Every request of the page must stay on 127.0.0.1.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startHeadless, bin } from './headless-palox.mjs';
import { GLOBE_ARGS } from './constellation-service.mjs';
import { passSplash, startProgram } from './splash-env.mjs';
import { skipUnless } from './needs.mjs';

const repo = fileURLToPath(new URL('../../', import.meta.url));
const CHROMIUM = '/usr/bin/chromium';
const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'the program']]);

test('without the satellite-data service the view says what it loads, then stays without satellites and names the failure', { skip, timeout: 150_000 }, async () => {
  const children = [];
  // A copy of the dish's answers, so that the dish can move while the view is open.
  const tmp = mkdtempSync(join(tmpdir(), 'palox-constellation-offline-'));
  const dishFixture = join(tmp, 'dish.json');
  const answers = JSON.parse(readFileSync(join(repo, 'tools/fake-terminal/fixtures/dish.json'), 'utf8'));
  writeFileSync(dishFixture, JSON.stringify(answers));
  const fake = await startProgram(children, process.env.PALOX_FAKE_TERMINAL ?? join(repo, 'build/fake-terminal'),
    ['--port', '0', '--fixture', dishFixture,
      '--router-fixture', join(repo, 'tools/fake-terminal/fixtures/router.json'), '--router-port', '0'],
    process.env, /router listening (127\.0\.0\.1:\d+)/, 'fake-terminal');
  const dish = fake.output().match(/^listening (127\.0\.0\.1:\d+)/m)[1];
  // The satellite-data address stays the closed port of the test settings.
  const offline = await startHeadless({
    config: {
      network: { dishAddress: dish, routerAddress: fake.match[1], connectTimeoutSecs: 2, requestTimeoutSecs: 2, bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false },
      starlinkPerformance: 'balanced',
    },
  });
  const { chromium } = await import('playwright-core');
  const globe = await chromium.launch({ executablePath: CHROMIUM, args: GLOBE_ARGS });
  try {
    const other = await globe.newPage({ viewport: { width: 1280, height: 860 } });
    const outside = [];
    other.on('request', (request) => {
      const url = new URL(request.url());
      if (['http:', 'https:'].includes(url.protocol) && url.hostname !== '127.0.0.1') outside.push(request.url());
    });
    await other.route(/^(?!https?:\/\/127\.0\.0\.1[:/]).*:\/\//, (route) => route.abort());
    await other.goto(offline.main.url);
    await passSplash(other);
    await other.click('#tab-starlink');
    await other.waitForSelector('#starlink-load-detail');
    assert.equal(await other.locator('#starlink-load-detail').textContent(), 'Step 1 of 4: the 3D globe library, the longest step');
    await other.evaluate(async () => { window.paloxStarlinkViewer = await import('/js/constellation/starlink-viewer.js'); });
    await other.waitForFunction(() => /Failed to load: /.test(document.getElementById('starlink-status-bar')?.textContent ?? ''),
      null, { timeout: 90_000, polling: 500 });
    // The match has run with the dish online and aligned: any loaded satellite would be named.
    await other.waitForFunction(() => document.getElementById('starlink-sat-norad')?.textContent === 'Searching...', null, { timeout: 30_000, polling: 250 });
    const { satellites } = await other.evaluate(async () => (await import('/js/constellation/starlink-viewer.js')).starlinkViewerState());
    assert.equal(satellites, 0);
    const bar = await other.locator('#starlink-status-bar').textContent();
    assert.match(bar, /^0 satellites/);
    assert.match(bar, /TLE: —/);
    assert.match(bar, /Epoch: —/);
    assert.match(bar, /Failed to load: Could not reach the service\. Check the internet connection and try again\./);
    assert.equal(await other.locator('#starlink-sat-name').innerText(), 'No satellite matched');
    await other.screenshot({ path: join(repo, 'test-output/constellation-no-service.png') });

    // A change of language words the panel's line, the status bar and the dish's position again
    // at once, from what the view holds.
    // A wait for the dish's place that ends says where the panel and the page had the dish.
    const dishPlaced = (check) => other.waitForFunction(check, null, { timeout: 30_000 }).catch(async (error) => {
      const shown = await other.evaluate(async () => ({
        lat: document.getElementById('starlink-dish-lat')?.textContent, lon: document.getElementById('starlink-dish-lon')?.textContent,
        position: (await import('/js/live/hooks.js')).liveHooks.currentPosition?.() ?? null,
      }));
      const gps = offline.log.filter((line) => /GPS|location/i.test(line)).slice(-8);
      throw new Error(`${error.message}: ${JSON.stringify(shown)}, the program's log ${JSON.stringify(gps)}`);
    });
    await dishPlaced(() => /\d\.\d{4}/.test(document.getElementById('starlink-dish-lat')?.textContent ?? ''));
    // The dish moves: the collector's next location answer (JSON text) places it anew on the globe.
    answers.commands.get_location.answer.getLocation.lla = { lat: 50.1109, lon: 8.6821, alt: 112 };
    writeFileSync(dishFixture, JSON.stringify(answers));
    fake.child.kill('SIGUSR1');
    await dishPlaced(() => document.getElementById('starlink-dish-lat')?.textContent === '50.1109'
      && document.getElementById('starlink-dish-lon')?.textContent === '8.6821');
    await other.click('#tab-settings');
    await other.locator('.settings-nav-item[data-target="settings-general"]').click();
    await other.locator('#setting-language .language-picker-button').click();
    await other.locator('#setting-language .lang-item[data-code="de"]').click();
    await other.waitForFunction(() => document.documentElement.lang === 'de');
    const german = await other.evaluate(async () => {
      const { t } = await import('/js/i18n/i18n.js');
      const text = (id) => document.getElementById(id)?.textContent ?? '';
      return { norad: [text('starlink-sat-norad'), t('starlink.searching')], name: [text('starlink-sat-name'), t('starlink.noSatMatched')],
        lat: text('starlink-dish-lat'), bar: text('starlink-status-bar'), sats: t('starlink.statusSats') };
    });
    assert.deepEqual(german.norad[0], german.norad[1]);
    assert.deepEqual(german.name[0], german.name[1]);
    assert.notEqual(german.norad[0], 'Searching...');
    assert.match(german.lat, /^\d+,\d{4}$/);
    assert.ok(german.bar.startsWith(`0 ${german.sats}`), german.bar);
    assert.equal(await other.getAttribute('#starlink-btn-centre-dish', 'title'), null, 'the dish is known: no waiting tooltip');
    await other.click('#tab-starlink');
    await other.screenshot({ path: join(repo, 'test-output/constellation-no-service-de.png') });
    assert.deepEqual(outside, [], 'requests left 127.0.0.1');
  } finally {
    await globe.close();
    await offline.stop();
    for (const child of children) child.kill('SIGTERM');
    rmSync(tmp, { recursive: true, force: true });
  }
});
