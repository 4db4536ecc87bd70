// End to end: updates from a local fake feed and download service on 127.0.0.1. The program
// runs headless with the test-only updater settings (feed address, public key, a folder as the
// installer). The background check shows the banner, the banner opens the card, the card
// downloads and installs a signed package; a package signed with another key is refused and
// nothing is installed; a 204 answer means up to date.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { readdirSync, readFileSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bin } from './headless-palox.mjs';
import { passSplash } from './splash-env.mjs';
import { skipUnless } from './needs.mjs';
import { CHROMIUM, keyPair, startWithUpdater, waitForCardState } from './update-env.mjs';

const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'build/palox'], ['/usr/bin/minisign', 'minisign']]);

let tmp;
let feed;
let palox;
let browser;
let page;
const served = { status: 200, body: '' };
const PACKAGE = Buffer.from('!<arch>\n' + 'palox package '.repeat(3000));

const feedJson = (version, signature) => JSON.stringify({
  version, notes: '### Fixes\n- **Faster** start', pub_date: '2026-12-01T10:00:00Z',
  platforms: { 'linux-x86_64-deb': { url: `http://127.0.0.1:${feed.address().port}/pkg.deb`, signature } },
});

before(async () => {
  if (skip) return;
  tmp = await mkdtemp(join(tmpdir(), 'palox-update-e2e-'));
  execFileSync('mkdir', ['-p', join(tmp, 'good'), join(tmp, 'other'), join(tmp, 'installed')]);
  const good = keyPair(join(tmp, 'good'));
  const other = keyPair(join(tmp, 'other'));
  const packageFile = join(tmp, 'pkg.deb');
  await writeFile(packageFile, PACKAGE);
  served.goodSignature = good.sign(packageFile);
  served.otherSignature = other.sign(packageFile);

  feed = createServer((req, res) => {
    if (req.url === '/pro/latest.json') {
      res.writeHead(served.status, { 'content-type': 'application/json' });
      res.end(served.status === 204 ? undefined : served.body);
    } else if (req.url === '/pkg.deb') {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': PACKAGE.length });
      res.end(PACKAGE);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((ok) => feed.listen(0, '127.0.0.1', ok));
  served.body = feedJson('1.0.15', served.goodSignature);

  ({ palox, browser, page } = await startWithUpdater({
    feedUrl: `http://127.0.0.1:${feed.address().port}/pro/latest.json`,
    publicKey: good.publicKey,
    installDir: join(tmp, 'installed'),
  }));
});

after(async () => {
  await browser?.close();
  await palox?.stop();
  await new Promise((ok) => (feed ? feed.close(ok) : ok()));
  if (tmp) await rm(tmp, { recursive: true, force: true });
});

const visibleState = () => page.evaluate(() =>
  ['idle', 'checking', 'uptodate', 'available', 'downloading', 'ready', 'error']
    .filter((s) => document.getElementById(`update-${s}`) && !document.getElementById(`update-${s}`).classList.contains('hidden')));
const waitForState = (state, timeout) => waitForCardState(page, state, timeout);

// A fresh page whose settings view shows the About section: idle, or showing the update that
// the background check has found by then.
async function openAbout() {
  await page.reload();
  await passSplash(page);
  await page.evaluate(() => import('/js/startup/startup.js').then((m) => m.switchView('settings')));
  await page.locator('.settings-nav-item[data-target="settings-about"]').click();
  await page.waitForFunction(() => ['idle', 'available'].some((s) => !document.getElementById(`update-${s}`)?.classList.contains('hidden')));
}

// A manual check, also where the card already shows a found update (its button is then hidden).
const checkNow = () => page.evaluate(() => document.getElementById('btn-check-update').click());

test('the background check shows the banner, and the banner opens the update on the card', { skip, timeout: 60_000 }, async () => {
  await page.waitForFunction(() => !document.getElementById('update-banner')?.classList.contains('hidden'), null, { timeout: 40_000 });
  assert.equal(await page.locator('#update-banner-text').textContent(), 'v1.0.15 available');
  await page.locator('#update-banner').click();
  await waitForState('available');
  assert.deepEqual(await visibleState(), ['available']);
  assert.equal(await page.locator('#update-available-version').textContent(), 'v1.0.15');
  assert.equal(await page.locator('#update-available-notes').innerHTML(),
    '<strong>Fixes</strong><br><span>\u2022 <strong>Faster</strong> start</span>');
});

test('download and install through the installer', { skip, timeout: 60_000 }, async () => {
  await page.locator('#btn-download-update').click();
  await waitForState('ready', 30_000);
  assert.deepEqual(readdirSync(join(tmp, 'installed')), ['palox_1.0.15.deb']);
  assert.ok(readFileSync(join(tmp, 'installed', 'palox_1.0.15.deb')).equals(PACKAGE));
});

test('a package signed with another key shows the error and installs nothing', { skip, timeout: 60_000 }, async () => {
  served.body = feedJson('1.0.16', served.otherSignature);
  await openAbout();
  await checkNow();
  await waitForState('available');
  assert.equal(await page.locator('#update-available-version').textContent(), 'v1.0.16');
  await page.locator('#btn-download-update').click();
  await waitForState('error', 30_000);
  assert.match(await page.locator('#update-error-detail').textContent(), /^The signature was made with another key/);
  assert.deepEqual(readdirSync(join(tmp, 'installed')), ['palox_1.0.15.deb']);
});

test('204 from the feed means up to date', { skip, timeout: 60_000 }, async () => {
  served.status = 204;
  await page.locator('#btn-retry-update').click();
  await waitForState('uptodate');
  assert.match(await page.locator('#update-uptodate').textContent(), /Palox is up to date/);
  await waitForState('idle', 10_000);
});

test('a feed that answers an error page or a web page is worded as a failure of that kind', { skip, timeout: 60_000 }, async () => {
  const cases = [
    { status: 500, body: '<html><body>Internal Server Error</body></html>', detail: 'The service answered with an error (500). Try again later.' },
    { status: 200, body: '<!doctype html><html><body>Welcome</body></html>', detail: 'The service sent an answer that could not be read.' },
  ];
  for (const c of cases) {
    served.status = c.status;
    served.body = c.body;
    await openAbout();
    await checkNow();
    await waitForState('error');
    assert.equal(await page.locator('#update-error-detail').textContent(), c.detail, `status ${c.status}`);
  }
  served.status = 200;
  served.body = feedJson('1.0.15', served.goodSignature);
});
