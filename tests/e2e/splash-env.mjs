// Shared set-up of the splash, settings and actions end-to-end tests: the fake terminal, the
// program in headless mode in a private home, an optional private Xvfb screen for screenshots,
// and headless Chromium. Everything listens on or talks to 127.0.0.1 only.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { skipUnless } from './needs.mjs';

export const repo = fileURLToPath(new URL('../../', import.meta.url));
const CHROMIUM = '/usr/bin/chromium';
const PALOX = process.env.PALOX_BIN ?? join(repo, 'build/palox');
const FAKE = process.env.PALOX_FAKE_TERMINAL ?? join(repo, 'build/fake-terminal');
export const IDENTIFIER = 'uk.co.quartzmantle.pro';
export const SHOTS = join(repo, 'test-output');
export const CLOSED = '127.0.0.1:9';

export const skip = skipUnless([[CHROMIUM, 'chromium'], [PALOX, 'the program (build/palox, or PALOX_BIN)'], [FAKE, 'the fake terminal (build/fake-terminal, or PALOX_FAKE_TERMINAL)']]);

// Starts a program and waits for a line of its output that matches.
export function startProgram(children, command, args, env, pattern, label) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  let output = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${label} did not start:\n${output}`)), 15_000);
    const onData = (chunk) => {
      output += chunk;
      const match = output.match(pattern);
      if (match) {
        clearTimeout(timer);
        resolve({ child, match, output: () => output });
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`${label} ended with ${code}:\n${output}`)); });
  });
}

export async function createEnv() {
  const children = [];
  const tmp = await mkdtemp(join(tmpdir(), 'palox-newcomer-e2e-'));
  const env = {
    ...process.env, PALOX_PUBLIC_IP_BASE_URL: `http://${CLOSED}`, PALOX_UPDATE_ENDPOINT: `http://${CLOSED}/pro/latest.json`,
    PALOX_WEATHER_BASE_URL: `http://${CLOSED}`,
    PALOX_ACCOUNT_SERVICE_URL: `http://${CLOSED}`, PALOX_SATELLITE_DATA_URL: `http://${CLOSED}`, PALOX_TEST: '1',
  };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const dirs = { HOME: 'home', XDG_DATA_HOME: 'data', XDG_CONFIG_HOME: 'config', XDG_CACHE_HOME: 'cache', XDG_DOWNLOAD_DIR: 'downloads' };
  for (const [name, dir] of Object.entries(dirs)) {
    env[name] = join(tmp, dir);
    await mkdir(env[name], { recursive: true });
  }
  const appData = join(env.XDG_DATA_HOME, IDENTIFIER);
  await mkdir(appData, { recursive: true });
  let browser = null;
  let context = null;
  let palox = null;

  const self = {
    tmp, env, appData, downloads: env.XDG_DOWNLOAD_DIR,

    async writeConfig(extra = {}) {
      await writeFile(join(appData, 'config.json'), JSON.stringify({
        version: 26,
        language: 'en',
        network: {
          dishAddress: CLOSED, routerAddress: CLOSED, connectTimeoutSecs: 2, requestTimeoutSecs: 2,
          bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false,
        },
        analytics: { enabled: false, consent_asked: true },
        hardware_insights: { enabled: false, consent_asked: true },
        ...extra,
      }, null, 2));
    },
    readConfig: async () => JSON.parse(await readFile(join(appData, 'config.json'), 'utf8')),

    // The fake dish and router on free loopback ports: { dish, router } addresses and
    // setRouter(fixture), which makes the router answer from another fixture object. `dish`: a
    // dish fixture object in place of the shipped one.
    async startFakeTerminal({ dish } = {}) {
      let dishFixture = join(repo, 'tools/fake-terminal/fixtures/dish.json');
      if (dish) {
        dishFixture = join(tmp, 'dish-fixture.json');
        await writeFile(dishFixture, JSON.stringify(dish));
      }
      const routerFixture = join(tmp, 'router-fixture.json');
      await writeFile(routerFixture, await readFile(join(repo, 'tools/fake-terminal/fixtures/router.json')));
      const fake = await startProgram(children, FAKE, ['--port', '0', '--fixture', dishFixture,
        '--router-fixture', routerFixture, '--router-port', '0'],
      process.env, /router listening 127\.0\.0\.1:(\d+)/, 'fake-terminal');
      const dishPort = fake.output().match(/^listening 127\.0\.0\.1:(\d+)/m)[1];
      const setRouter = async (fixture) => {
        const reloads = (fake.output().match(/^reloaded/gm) ?? []).length;
        await writeFile(routerFixture, JSON.stringify(fixture));
        fake.child.kill('SIGUSR1');
        const end = Date.now() + 5_000;
        while ((fake.output().match(/^reloaded/gm) ?? []).length === reloads && Date.now() < end) {
          await new Promise((ok) => setTimeout(ok, 50));
        }
      };
      return { dish: `127.0.0.1:${dishPort}`, router: `127.0.0.1:${fake.match[1]}`, setRouter };
    },

    // A private X screen for the program's screen capture; sets DISPLAY for the next start.
    async startXvfb() {
      const xvfb = await startProgram(children, 'Xvfb', ['-displayfd', '1', '-screen', '0', '800x600x24', '-nolisten', 'tcp'],
        process.env, /^(\d+)\s*$/m, 'Xvfb');
      env.DISPLAY = `:${xvfb.match[1]}`;
    },

    // `args`: further launch arguments (for example --mqtt-broker URL).
    async startPalox(args = []) {
      palox = await startProgram(children, PALOX, ['--headless', ...args], env, /(http:\/\/127\.0\.0\.1:\d+\/\S+)/, 'palox --headless');
      return palox;
    },

    async stopPalox() {
      if (!palox) return;
      const child = palox.child;
      child.removeAllListeners('exit');
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((ok) => child.once('exit', ok));
        child.kill('SIGTERM');
        await exited;
      }
      palox = null;
    },

    paloxOutput: () => palox?.output() ?? '',

    async openPage() {
      if (!browser) {
        const { chromium } = await import('playwright-core');
        browser = await chromium.launch({
          executablePath: CHROMIUM,
          args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
        });
      }
      // One browser profile for every page: the printed ticket buys the page's cookie once, so later
      // pages of the same program come in with that cookie.
      if (!context) context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      page.on('pageerror', (error) => console.log('[page error]', error.message));
      page.consoleLines = [];
      page.on('console', (message) => page.consoleLines.push(message.text()));
      await page.route(/^(?!http:\/\/127\.0\.0\.1)/, (route) => route.abort());
      await page.goto(palox.match[1]);
      return page;
    },

    async close() {
      await browser?.close();
      for (const child of children) {
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      }
      await rm(tmp, { recursive: true, force: true });
    },
  };
  return self;
}

// A loopback port free a moment ago, for a helper program that takes its port as an argument.
export async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// Waits until check() holds, failing with what was awaited after ms (`what`, or what the function
// `what` says when the wait ends: what was seen by then).
export async function until(check, what, ms = 10_000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((ok) => setTimeout(ok, 100));
  }
  throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
}

// Waits for the splash's outcome and leaves it with its primary way on. The limits are for a
// loaded two-core machine: the conditions end the waits, the limits only bound a stuck page.
export async function passSplash(page) {
  await page.waitForFunction(() => {
    const splash = document.querySelector('app-splash');
    const visible = (ref) => splash?.querySelector(`[data-ref="${ref}"]`)?.classList.contains('hidden') === false;
    return visible('connectedContent') || visible('failedContent');
  }, null, { timeout: 90_000 });
  const connected = await page.locator('app-splash [data-ref="connectedContent"]').isVisible();
  await page.locator(connected ? 'app-splash [data-ref="continueBtn"]' : 'app-splash [data-ref="continueAnywayBtn"]').click();
  await page.waitForFunction(() => !document.querySelector('app-splash') && !document.getElementById('startup-backdrop'), null, { timeout: 60_000 });
}

// The activity log's messages, or the console's "[Index] level: message" lines while the page has
// no activity log.
export async function activityLog(page) {
  const entries = await page.evaluate(async () => {
    const { liveHooks } = await import('/js/live/hooks.js');
    return typeof liveHooks.getLogEntries === 'function' ? liveHooks.getLogEntries().map((e) => e.message) : null;
  });
  return entries ?? page.consoleLines.filter((l) => l.startsWith('[Index] ')).map((l) => l.replace(/^\[Index\] \w+: /, ''));
}
