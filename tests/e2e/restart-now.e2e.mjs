// End to end: the page's "Restart Now" (the process plugin's restart) ends the program through
// the quit path, as Quit and the installer's own restart do: the open recording is closed and
// the collector stops, and the process ends with code 0 rather than replacing itself at once.
// (The test-only install folder keeps the new start from happening.)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bin, startHeadless } from './headless-palox.mjs';
import { passSplash } from './splash-env.mjs';
import { skipUnless } from './needs.mjs';

const CHROMIUM = '/usr/bin/chromium';
const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'build/palox'], ['/usr/bin/sqlite3', 'sqlite3']]);

let tmp, palox, browser, page;

before(async () => {
  if (skip) return;
  tmp = await mkdtemp(join(tmpdir(), 'palox-restart-e2e-'));
  palox = await startHeadless({ env: { PALOX_UPDATE_INSTALL_DIR: join(tmp, 'installed') } });
  const { chromium } = await import('playwright-core');
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'] });
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(palox.main.url);
  await passSplash(page);
});

after(async () => {
  await browser?.close();
  await palox?.stop();
  if (tmp) await rm(tmp, { recursive: true, force: true });
});

test('Restart Now closes the open recording and ends through the quit path', { skip, timeout: 60_000 }, async () => {
  const id = 'sess_1765800000000_rst001';
  await page.evaluate(async (sessionId) => {
    const { invoke } = await import('/js/core/bridge.js');
    await invoke('create_session_bookmark', { id: sessionId, deviceId: 'PLX-0123456789abcdef0123456789abcdef', name: 'drive', startTime: Date.now() - 60_000 });
    await invoke('set_collector_session', { sessionId });
  }, id);
  const exited = new Promise((ok) => palox.proc.once('exit', (code, signal) => ok({ code, signal })));
  const answer = await page.evaluate(async () => {
    const { invoke } = await import('/js/core/bridge.js');
    return invoke('plugin:process|restart', {}).then(() => 'ok', (e) => `rejected: ${e}`);
  }).catch(() => 'page gone');
  assert.ok(['ok', 'page gone'].includes(answer), answer);
  assert.deepEqual(await Promise.race([exited, new Promise((ok) => setTimeout(() => ok('still running'), 30_000).unref())]), { code: 0, signal: null });
  const status = execFileSync('sqlite3', [join(palox.appData, 'palox.db'), `SELECT status FROM sessions WHERE id = '${id}'`], { encoding: 'utf8' }).trim();
  assert.equal(status, 'complete');
  assert.ok(palox.log.some((line) => line.startsWith('[Updater] Closed the open recording')));
});
