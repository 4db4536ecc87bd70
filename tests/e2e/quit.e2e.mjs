// End to end: quitting while the terminal leaves requests unanswered. The program runs headless
// against the fake terminal on 127.0.0.1 with a 30 s request timeout; some device commands hang.
// SIGTERM must end it at once (the hanging requests are cancelled, not waited for) with the
// collector's last samples stored.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { passSplash } from './splash-env.mjs';
import { skipUnless } from './needs.mjs';

const repo = fileURLToPath(new URL('../../', import.meta.url));
const CHROMIUM = '/usr/bin/chromium';
const PALOX = process.env.PALOX_BIN ?? join(repo, 'build/palox');
const FAKE = process.env.PALOX_FAKE_TERMINAL ?? join(repo, 'build/fake-terminal');
const IDENTIFIER = process.env.PALOX_IDENTIFIER ?? 'uk.co.quartzmantle.pro';

const skip = skipUnless([[CHROMIUM, 'chromium'], [PALOX, 'build/palox'], [FAKE, 'build/fake-terminal']]);

let tmp;
let fake;
let palox;
let browser;
let page;
let appData;
let dishPort;
let routerPort;

// Starts a program; resolves once its standard output matches `pattern`.
function start(command, args, env, pattern, label) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${label} did not start:\n${output}`)), 15_000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = output.match(pattern);
      if (match) {
        clearTimeout(timer);
        resolve(match);
      }
    });
    child.once('exit', (code) => reject(new Error(`${label} ended with ${code}:\n${output}`)));
  });
  child.stderr.on('data', (chunk) => { output += chunk; });
  return { child, ready, output: () => output };
}

before(async () => {
  if (skip) return;
  tmp = await mkdtemp(join(tmpdir(), 'palox-quit-e2e-'));
  const fixture = async (name) => JSON.parse(await readFile(join(repo, 'tools/fake-terminal/fixtures', name), 'utf8'));
  const dish = await fixture('dish.json');
  dish.commands.get_diagnostics = { hang: true };
  const router = await fixture('router.json');
  router.commands.get_device_info = { hang: true };
  await writeFile(join(tmp, 'dish.json'), JSON.stringify(dish));
  await writeFile(join(tmp, 'router.json'), JSON.stringify(router));
  fake = start(FAKE, ['--port', '0', '--fixture', join(tmp, 'dish.json'),
    '--router-fixture', join(tmp, 'router.json'), '--router-port', '0'],
  process.env, /router listening 127\.0\.0\.1:(\d+)/, 'fake-terminal');
  routerPort = (await fake.ready)[1];
  dishPort = fake.output().match(/^listening 127\.0\.0\.1:(\d+)/m)[1];

  const env = { ...process.env, PALOX_PUBLIC_IP_BASE_URL: 'http://127.0.0.1:9' };
  for (const [name, dir] of Object.entries({ HOME: 'home', XDG_DATA_HOME: 'data', XDG_CONFIG_HOME: 'config',
    XDG_CACHE_HOME: 'cache', XDG_DOWNLOAD_DIR: 'downloads' })) {
    env[name] = join(tmp, dir);
    await mkdir(env[name], { recursive: true });
  }
  appData = join(env.XDG_DATA_HOME, IDENTIFIER);
  await mkdir(appData, { recursive: true });
  await writeFile(join(appData, 'config.json'), JSON.stringify({
    version: 26,
    language: 'en',
    network: {
      dishAddress: `127.0.0.1:${dishPort}`, routerAddress: `127.0.0.1:${routerPort}`,
      connectTimeoutSecs: 5, requestTimeoutSecs: 30, bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false,
    },
    analytics: { enabled: false, consent_asked: true },
    hardware_insights: { enabled: false, consent_asked: true },
  }));
  palox = start(PALOX, ['--headless'], env, /\[Shell\] Open (http:\/\/127\.0\.0\.1:\d+\/\S+)/, 'palox --headless');
  const url = (await palox.ready)[1];

  const { chromium } = await import('playwright-core');
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => Boolean(window.__PALOX__?.core));
  await passSplash(page);
});

after(async () => {
  await browser?.close();
  for (const program of [palox, fake]) program?.child.kill('SIGKILL');
  if (tmp) await rm(tmp, { recursive: true, force: true });
});

const newestSample = () => Number(execFileSync('sqlite3', [join(appData, 'palox.db'),
  'SELECT COALESCE(MAX(timestamp), 0) FROM vozedudoz_samples'], { encoding: 'utf8' }).trim());

test('SIGTERM with device requests hanging ends the program at once and keeps the last samples',
  { skip, timeout: 60_000 }, async () => {
    // The same settings the page's start-up sends, made sure of here.
    await page.evaluate(async ({ dish, router }) => {
      const { invoke } = window.__PALOX__.core;
      await invoke('set_device_addresses', { dishAddress: dish, routerAddress: router });
      await invoke('set_connection_timeouts', { connectSecs: 5, requestSecs: 30 });
    }, { dish: `127.0.0.1:${dishPort}`, router: `127.0.0.1:${routerPort}` });
    // The collector records (the page starts it on load).
    await page.waitForFunction(
      () => /\d/.test(document.querySelector('#strip-download [data-ref="value"]')?.textContent ?? ''),
      null, { timeout: 20_000 },
    );
    // Requests the terminal never answers: each would hold a worker for 30 s.
    await page.evaluate(() => {
      const { invoke } = window.__PALOX__.core;
      window.__hanging = [
        invoke('dish_request', { command: 'get_diagnostics' }),
        invoke('is_router_reachable', {}),
      ].map((p) => p.catch(() => {}));
    });
    await new Promise((ok) => setTimeout(ok, 2_000)); // on the wire, and a few more samples taken

    const exited = new Promise((ok) => palox.child.once('exit', (code, signal) => ok({ code, signal })));
    const stoppedAt = Date.now();
    palox.child.kill('SIGTERM');
    const ending = await Promise.race([exited, new Promise((ok) => setTimeout(() => ok('still running'), 10_000).unref())]);
    const tookMs = Date.now() - stoppedAt;
    assert.deepEqual(ending, { code: 0, signal: null }, palox.output());
    assert.ok(tookMs <= 2_000, `the program ran on ${tookMs} ms after SIGTERM`);
    // The pending requests were cancelled, so nothing was left behind at the end.
    assert.doesNotMatch(palox.output(), /still running at quit/);
    const age = stoppedAt - newestSample();
    assert.ok(age < 3_000, `the newest stored sample is ${age} ms old`);
  });
