// Shared set-up of the session end-to-end files: the fake terminal on 127.0.0.1, `palox --headless`
// in a private home pointed at it and a headless Chromium page past the splash, with the helpers
// that record, stop, wait for stored rows and download exports through the page.
import { before, after } from 'node:test';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { passSplash, startProgram } from './splash-env.mjs';
import { skipUnless } from './needs.mjs';

export const repo = fileURLToPath(new URL('../../', import.meta.url));
const CHROMIUM = '/usr/bin/chromium';
const PALOX = process.env.PALOX_BIN ?? join(repo, 'build/palox');
const FAKE = process.env.PALOX_FAKE_TERMINAL ?? join(repo, 'build/fake-terminal');
const IDENTIFIER = 'uk.co.quartzmantle.pro';

export const skip = skipUnless([[CHROMIUM, 'chromium'], [PALOX, 'build/palox'], [FAKE, 'build/fake-terminal']]);

const children = [];
let tmp;
let env;
let browser;
export let palox;
export let page;

export async function openPage() {
  palox = await startProgram(children, PALOX, ['--headless'], env, /(http:\/\/127\.0\.0\.1:\d+\/\S+)/, 'palox --headless');
  page = await browser.newPage({ viewport: { width: 1400, height: 900 }, acceptDownloads: true });
  page.on('pageerror', (error) => console.log('[page error]', error.message));
  await page.goto(palox.match[1]);
  await passSplash(page);
  await page.waitForFunction(() => document.querySelector('#strip-download [data-ref="value"]')?.textContent?.match(/^\d/), null, { timeout: 20_000 });
}

export async function closePage() {
  await page?.close();
  palox?.child.removeAllListeners('exit');
  palox?.child.kill('SIGTERM');
}

export const call = (name, args = {}) => page.evaluate(([n, a]) => window.__PALOX__.core.invoke(n, a), [name, args]);
export const json = async (name, args) => {
  const answer = await call(name, args);
  return typeof answer === 'string' ? JSON.parse(answer) : answer;
};

export async function openSessionView() {
  await page.click('#tab-session');
  await page.waitForSelector('#btn-session-record', { state: 'visible' });
}

export async function startRecording(name) {
  await page.fill('#session-name-input', name);
  await page.click('#btn-session-record');
  await page.waitForSelector('#btn-session-record.btn-danger');
  return page.evaluate(() => import('/js/live/hooks.js').then((m) => m.liveHooks.getSessionState().sessionId));
}

export async function stopRecording() {
  await page.click('#btn-session-record');
  await page.click('#dialog-confirm');
  await page.waitForSelector('#btn-session-record.btn-primary', { timeout: 20_000 });
}

// The collector has written a flush of rows for the session (it flushes every 10 s) and the
// page holds samples of its own.
export async function waitForStoredRows(id, rows = 5) {
  const until = Date.now() + 40_000;
  for (;;) {
    const summary = await json('get_session_summary', { sessionId: id });
    const samples = await page.evaluate(() => import('/js/live/hooks.js').then((m) => m.liveHooks.getSessionState().samples.length));
    if (summary?.dataPoints >= rows && samples >= 3) return summary;
    if (Date.now() > until) throw new Error(`no stored rows for ${id}: ${JSON.stringify(summary)}, ${samples} page samples`);
    await new Promise((ok) => setTimeout(ok, 1000));
  }
}

export async function download(kind) {
  await page.click('#btn-export-dropdown');
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(`#export-dropdown-menu [data-export="${kind}"]`)]);
  return { name: file.suggestedFilename(), bytes: await readFile(await file.path()) };
}

// The fake terminal, the program in a private home and Chromium, with the page past its splash,
// before the file's tests; all of it ended after them.
export function sessionEnvironment() {
  before(async () => {
    if (skip) return;
    tmp = await mkdtemp(join(tmpdir(), 'palox-session-e2e-'));
    const fake = await startProgram(children, FAKE, ['--port', '0', '--fixture', join(repo, 'tools/fake-terminal/fixtures/dish.json'),
      '--router-fixture', join(repo, 'tools/fake-terminal/fixtures/router.json'), '--router-port', '0'],
    process.env, /router listening 127\.0\.0\.1:(\d+)/, 'fake-terminal');
    const dishPort = fake.output().match(/^listening 127\.0\.0\.1:(\d+)/m)[1];
    env = { ...process.env, PALOX_PUBLIC_IP_BASE_URL: 'http://127.0.0.1:9', PALOX_UPDATE_ENDPOINT: 'http://127.0.0.1:9/pro/latest.json' };
    for (const [name, dir] of Object.entries({ HOME: 'home', XDG_DATA_HOME: 'data', XDG_CONFIG_HOME: 'config', XDG_CACHE_HOME: 'cache', XDG_DOWNLOAD_DIR: 'downloads' })) {
      env[name] = join(tmp, dir);
      await mkdir(env[name], { recursive: true });
    }
    const appData = join(env.XDG_DATA_HOME, IDENTIFIER);
    await mkdir(appData, { recursive: true });
    await writeFile(join(appData, 'config.json'), JSON.stringify({
      version: 26, language: 'en',
      network: { dishAddress: `127.0.0.1:${dishPort}`, routerAddress: `127.0.0.1:${fake.match[1]}`, connectTimeoutSecs: 2,
        requestTimeoutSecs: 2, bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false },
      analytics: { enabled: false, consent_asked: true },
      hardware_insights: { enabled: false, consent_asked: true },
    }));
    const { chromium } = await import('playwright-core');
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
        '--disable-sync', '--no-first-run', '--disable-quic'],
    });
    await openPage();
  });

  after(async () => {
    await browser?.close();
    for (const child of children) child.kill('SIGTERM');
    if (tmp) await rm(tmp, { recursive: true, force: true });
  });
}
