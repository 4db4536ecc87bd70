// End to end, and a probe that prints its figures: update downloads that fail, from a local fake
// feed on 127.0.0.1. An endless package streams to its file in the cache folder and stops at the
// package limit without growing the program (resting and peak resident size are printed, met or
// MISSED against 64 MB); a package cut short. Each time the card names the download as what
// failed, in words a user can act on, nothing is installed and no download file is left.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bin, identifier } from './headless-palox.mjs';
import { skipUnless } from './needs.mjs';
import { CHROMIUM, keyPair, startWithUpdater, waitForCardState } from './update-env.mjs';

const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'build/palox'], ['/usr/bin/minisign', 'minisign']]);
const GOAL_BYTES = 64 * 1024 * 1024;

let tmp;
let feed;
let palox;
let browser;
let page;
let packagePath = '/endless.deb';
const sent = { endless: 0 };

before(async () => {
  if (skip) return;
  tmp = await mkdtemp(join(tmpdir(), 'palox-update-download-e2e-'));
  await mkdir(join(tmp, 'keys'));
  await mkdir(join(tmp, 'installed'));
  const keys = keyPair(join(tmp, 'keys'));
  await writeFile(join(tmp, 'pkg.deb'), 'a package');
  const signature = keys.sign(join(tmp, 'pkg.deb'));
  const filler = Buffer.alloc(256 * 1024, 0x61);
  feed = createServer((req, res) => {
    if (req.url === '/pro/latest.json') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ version: '1.0.15', url: `http://127.0.0.1:${feed.address().port}${packagePath}`, signature }));
    } else if (req.url === '/endless.deb') {
      // No length and no end: as fast as the program takes it, until it hangs up.
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      const more = () => {
        while (!res.destroyed) {
          sent.endless += filler.length;
          if (!res.write(filler)) break;
        }
        if (!res.destroyed) res.once('drain', more);
      };
      res.on('close', () => res.removeAllListeners('drain'));
      more();
    } else if (req.url === '/cut.deb') {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': 1_000_000 });
      res.write(Buffer.alloc(697, 0x62), () => res.destroy());
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((ok) => feed.listen(0, '127.0.0.1', ok));
  ({ palox, browser, page } = await startWithUpdater({
    feedUrl: `http://127.0.0.1:${feed.address().port}/pro/latest.json`,
    publicKey: keys.publicKey,
    installDir: join(tmp, 'installed'),
  }));
});

after(async () => {
  await browser?.close();
  await palox?.stop();
  await new Promise((ok) => (feed ? feed.close(ok) : ok()));
  feed?.closeAllConnections?.();
  if (tmp) await rm(tmp, { recursive: true, force: true });
});

const waitForState = (state, timeout) => waitForCardState(page, state, timeout);

async function openAboutAndFind() {
  await page.evaluate(() => import('/js/startup/startup.js').then((m) => m.switchView('settings')));
  await page.locator('.settings-nav-item[data-target="settings-about"]').click();
  await page.locator('#btn-check-update, #btn-retry-update').locator('visible=true').first().click();
  await waitForState('available');
}

// Resident and peak resident size of the program, in bytes.
function memory() {
  const status = readFileSync(`/proc/${palox.proc.pid}/status`, 'utf8');
  const kb = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))[1]) * 1024;
  return { rss: kb('VmRSS'), hwm: kb('VmHWM') };
}
const mb = (bytes) => (bytes / 1024 / 1024).toFixed(1);
const downloads = () => join(palox.home, 'cache', identifier, 'updates');

test('an endless package stops at the limit in bounded memory; the card names the download', { skip, timeout: 180_000 }, async () => {
  packagePath = '/endless.deb';
  await openAboutAndFind();
  await new Promise((ok) => setTimeout(ok, 1000));
  const resting = memory().rss;
  let peak = resting;
  const sampler = setInterval(() => { peak = Math.max(peak, memory().rss); }, 20);
  await page.locator('#btn-download-update').click();
  try {
    await waitForState('error', 150_000);
  } finally {
    clearInterval(sampler);
  }
  peak = Math.max(peak, memory().rss);
  const grew = peak - resting;
  console.log(`[probe] endless package: ${mb(sent.endless)} MB sent; resting RSS ${mb(resting)} MB, peak RSS ${mb(peak)} MB, `
    + `growth ${mb(grew)} MB (goal 64 MB): ${grew <= GOAL_BYTES ? 'met' : 'MISSED'}; peak since start ${mb(memory().hwm)} MB`);

  assert.equal(await page.locator('#update-error-heading').textContent(), 'Update download failed');
  assert.equal(await page.locator('#update-error-detail').textContent(),
    'The service sent more data than expected, so the transfer was stopped. Try again later.');
  assert.ok(sent.endless >= 512 * 1024 * 1024, `the transfer went on to the limit (${sent.endless} bytes sent)`);
  assert.deepEqual(readdirSync(join(tmp, 'installed')), []);
  assert.ok(existsSync(downloads()), 'the package went to the cache folder');
  assert.deepEqual(readdirSync(downloads()), [], 'no download file is left');
  assert.ok(palox.log.some((l) => l.startsWith('[Updater] Download failed: answer larger than 536870912 bytes')),
    'the library\'s text is in the log');
});

test('a package cut short: the card names the download and says what to do', { skip, timeout: 60_000 }, async () => {
  packagePath = '/cut.deb';
  await openAboutAndFind();
  await page.locator('#btn-download-update').click();
  await waitForState('error', 30_000);
  assert.equal(await page.locator('#update-error-heading').textContent(), 'Update download failed');
  assert.equal(await page.locator('#update-error-detail').textContent(),
    'The connection broke off before the answer was complete. Try again.');
  assert.deepEqual(readdirSync(downloads()), []);
  // A retry checks again, and the heading names the check once more.
  packagePath = '/endless.deb';
  await feedDown();
  await page.locator('#btn-retry-update').click();
  await waitForState('error', 30_000);
  assert.equal(await page.locator('#update-error-heading').textContent(), 'Update check failed');
});

// The feed stops answering: the next check fails as a check.
async function feedDown() {
  await new Promise((ok) => feed.close(ok));
  feed.closeAllConnections?.();
  feed = null;
}
