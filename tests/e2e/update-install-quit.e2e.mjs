// End to end: an installed update ends the program through the quit path. With the test-only
// installer that ends the program as the package manager's does, the install from the card
// stops the collector, closes the recording that was open (complete, with its end time) and
// ends the process with code 0.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bin, startHeadless } from './headless-palox.mjs';
import { passSplash } from './splash-env.mjs';
import { skipUnless } from './needs.mjs';

const CHROMIUM = '/usr/bin/chromium';
const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'build/palox'], ['/usr/bin/minisign', 'minisign'], ['/usr/bin/sqlite3', 'sqlite3']]);

let tmp;
let feed;
let palox;
let browser;
let page;
const PACKAGE = Buffer.from('palox package for the quit path '.repeat(500));

before(async () => {
  if (skip) return;
  tmp = await mkdtemp(join(tmpdir(), 'palox-update-quit-e2e-'));
  await mkdir(join(tmp, 'keys'));
  execFileSync('minisign', ['-G', '-W', '-f', '-p', join(tmp, 'keys/k.pub'), '-s', join(tmp, 'keys/k.key')], { stdio: 'ignore' });
  await writeFile(join(tmp, 'pkg.deb'), PACKAGE);
  execFileSync('minisign', ['-S', '-s', join(tmp, 'keys/k.key'), '-m', join(tmp, 'pkg.deb')], { stdio: 'ignore' });
  const signature = readFileSync(join(tmp, 'pkg.deb.minisig')).toString('base64');
  feed = createServer((req, res) => {
    if (req.url === '/pro/latest.json') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ version: '1.0.15', url: `http://127.0.0.1:${feed.address().port}/pkg.deb`, signature }));
    } else {
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      res.end(PACKAGE);
    }
  });
  await new Promise((ok) => feed.listen(0, '127.0.0.1', ok));
  palox = await startHeadless({
    env: {
      PALOX_UPDATE_ENDPOINT: `http://127.0.0.1:${feed.address().port}/pro/latest.json`,
      PALOX_UPDATE_PUBKEY: readFileSync(join(tmp, 'keys/k.pub')).toString('base64'),
      PALOX_UPDATE_INSTALL_DIR: join(tmp, 'installed'),
      PALOX_UPDATE_INSTALL_END: '1',
    },
  });
  const { chromium } = await import('playwright-core');
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'] });
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(palox.main.url);
  await passSplash(page);
});

after(async () => {
  await browser?.close();
  await palox?.stop();
  await new Promise((ok) => (feed ? feed.close(ok) : ok()));
  if (tmp) await rm(tmp, { recursive: true, force: true });
});

test('the install closes the open recording and ends the program with code 0', { skip, timeout: 90_000 }, async () => {
  const id = 'sess_1765800000000_abc123';
  await page.evaluate(async (sessionId) => {
    const { invoke } = await import('/js/core/bridge.js');
    await invoke('create_session_bookmark', { id: sessionId, deviceId: 'PLX-0123456789abcdef0123456789abcdef', name: 'drive', startTime: Date.now() - 60_000 });
    await invoke('set_collector_session', { sessionId });
  }, id);
  const exited = new Promise((ok) => palox.proc.once('exit', (code, signal) => ok({ code, signal })));
  await page.evaluate(() => import('/js/startup/startup.js').then((m) => m.switchView('settings')));
  await page.locator('.settings-nav-item[data-target="settings-about"]').click();
  await page.locator('#btn-check-update').click();
  await page.locator('#btn-download-update').click();
  const before = Date.now();
  assert.deepEqual(await Promise.race([exited, new Promise((ok) => setTimeout(() => ok('still running'), 30_000).unref())]), { code: 0, signal: null });
  assert.ok(readFileSync(join(tmp, 'installed', 'palox_1.0.15.deb')).equals(PACKAGE));
  const [status, end] = execFileSync('sqlite3', [join(palox.appData, 'palox.db'), `SELECT status, end_time FROM sessions WHERE id = '${id}'`],
    { encoding: 'utf8' }).trim().split('|');
  assert.equal(status, 'complete');
  assert.ok(Math.abs(Number(end) - before) < 30_000, `end time ${end}`);
  assert.ok(palox.log.some((line) => line.startsWith('[Updater] Closed the open recording')));
});
