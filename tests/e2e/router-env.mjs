// Shared start-up of the router, devices and reboot end-to-end tests: the fake terminal with
// fixtures written into a temporary folder (so a test can change them and signal a reload), the
// program in headless mode pointed at it, and a headless Chromium page on the program's window.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { skipUnless } from './needs.mjs';

export const repo = fileURLToPath(new URL('../../', import.meta.url));
const CHROMIUM = '/usr/bin/chromium';
const PALOX = process.env.PALOX_BIN ?? join(repo, 'build/palox');
const FAKE = process.env.PALOX_FAKE_TERMINAL ?? join(repo, 'build/fake-terminal');
const IDENTIFIER = 'uk.co.quartzmantle.pro';

export const skip = skipUnless([[CHROMIUM, 'chromium'], [PALOX, 'the program (build/palox, or PALOX_BIN)'], [FAKE, 'the fake terminal (build/fake-terminal, or PALOX_FAKE_TERMINAL)']]);

export const readFixture = async (name) => JSON.parse(await readFile(join(repo, 'tools/fake-terminal/fixtures', name), 'utf8'));

// The router fixture with the clients a devices test needs: roles, a formula-like name, a repeater.
export async function routerFixtureWithClients() {
  const fixture = await readFixture('router.json');
  const status = fixture.commands.get_status.answer.wifiGetStatus;
  status.clients = [
    { ...status.clients[0], role: 'CLIENT' },
    { name: '=cmd|\' /C calc\'!A0, "quoted"', macAddress: 'aa:bb:cc:dd:ee:02', ipAddress: '192.168.1.21', signalStrength: -71,
      iface: 'ETH', associatedTimeS: 90061, role: 'CLIENT' },
    { name: 'mesh-node', macAddress: 'aa:bb:cc:dd:ee:03', ipAddress: '192.168.1.2', role: 'REPEATER' },
  ];
  return fixture;
}

function startProgram(children, command, args, env, pattern, label) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  let output = '';
  const watchers = [];
  child.stdout.on('data', (chunk) => {
    output += chunk;
    for (const w of [...watchers]) w();
  });
  child.stderr.on('data', (chunk) => { output += chunk; });
  const started = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${label} did not start:\n${output}`)), 15_000);
    const check = () => {
      const match = output.match(pattern);
      if (!match) return;
      clearTimeout(timer);
      watchers.splice(watchers.indexOf(check), 1);
      resolve(match);
    };
    watchers.push(check);
    child.on('exit', (code) => reject(new Error(`${label} ended with ${code}:\n${output}`)));
  });
  // Resolves with the first match of the pattern in output written after this call.
  const next = (regex, timeout = 10_000) => new Promise((resolve, reject) => {
    const from = output.length;
    const timer = setTimeout(() => reject(new Error(`no ${regex} from ${label}`)), timeout);
    const check = () => {
      const match = output.slice(from).match(regex);
      if (!match) return;
      clearTimeout(timer);
      watchers.splice(watchers.indexOf(check), 1);
      resolve(match);
    };
    watchers.push(check);
  });
  return { child, started, next, output: () => output };
}

// dish, router: fixture objects. Answers the running set with helpers to change the fixtures,
// read the fake's request counts, restart the program and stop everything.
// `config`: records laid over the settings file written here. `publicIp`: the answer of a local
// public-IP service (else the lookup finds nothing listening).
export async function startEnvironment({ dish, router, config: extraConfig = {}, publicIp = null }) {
  const children = [];
  const tmp = await mkdtemp(join(tmpdir(), 'palox-router-e2e-'));
  let publicIpServer = null;
  if (publicIp) {
    publicIpServer = createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(publicIp));
    });
    await new Promise((ok) => publicIpServer.listen(0, '127.0.0.1', ok));
  }
  const dishPath = join(tmp, 'dish.json');
  const routerPath = join(tmp, 'router.json');
  await writeFile(dishPath, JSON.stringify(dish));
  await writeFile(routerPath, JSON.stringify(router));
  const fake = startProgram(children, FAKE, ['--port', '0', '--fixture', dishPath, '--router-fixture', routerPath, '--router-port', '0'],
    process.env, /router listening 127\.0\.0\.1:(\d+)/, 'fake-terminal');
  const routerPort = (await fake.started)[1];
  const dishPort = fake.output().match(/^listening 127\.0\.0\.1:(\d+)/m)[1];

  const closed = 'http://127.0.0.1:9';
  const env = {
    ...process.env,
    PALOX_PUBLIC_IP_BASE_URL: publicIpServer ? `http://127.0.0.1:${publicIpServer.address().port}` : closed,
    PALOX_UPDATE_ENDPOINT: `${closed}/pro/latest.json`,
    PALOX_WEATHER_BASE_URL: closed, PALOX_ACCOUNT_SERVICE_URL: closed, PALOX_SATELLITE_DATA_URL: closed,
  };
  for (const [name, dir] of Object.entries({ HOME: 'home', XDG_DATA_HOME: 'data', XDG_CONFIG_HOME: 'config', XDG_CACHE_HOME: 'cache', XDG_DOWNLOAD_DIR: 'downloads' })) {
    env[name] = join(tmp, dir);
    await mkdir(env[name], { recursive: true });
  }
  const appData = join(env.XDG_DATA_HOME, IDENTIFIER);
  await mkdir(appData, { recursive: true });
  await writeFile(join(appData, 'config.json'), JSON.stringify({
    version: 26,
    language: 'en',
    network: {
      dishAddress: `127.0.0.1:${dishPort}`, routerAddress: `127.0.0.1:${routerPort}`,
      connectTimeoutSecs: 2, requestTimeoutSecs: 2, bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false,
    },
    analytics: { enabled: false, consent_asked: true },
    hardware_insights: { enabled: false, consent_asked: true },
    ...extraConfig,
  }, null, 2));

  const { chromium } = await import('playwright-core');
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  const set = { tmp, appData, env, browser, page: null, palox: null, fake, pageErrors: [] };

  // The start-up splash waits for the user to continue once the devices have answered.
  async function passSplash(page) {
    const ready = await page.waitForFunction(() => {
      if (!document.getElementById('startup-backdrop')) return 'ready';
      const button = document.querySelector('app-splash [data-ref="continueBtn"]');
      if (button && !button.disabled && button.offsetParent !== null) {
        button.click();
        return null;
      }
      return null;
    }, null, { timeout: 40_000, polling: 250 });
    await ready.dispose();
  }

  async function openProgram() {
    const palox = startProgram(children, PALOX, ['--headless'], env, /(http:\/\/127\.0\.0\.1:\d+\/\S+)/, 'palox --headless');
    const [, url] = await palox.started;
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
    page.on('pageerror', (error) => set.pageErrors.push(error.message));
    if (process.env.PALOX_E2E_CONSOLE) page.on('console', (m) => console.log('[console]', m.text().slice(0, 300)));
    await page.goto(url);
    await passSplash(page);
    set.palox = palox;
    set.page = page;
  }
  await openProgram();

  return Object.assign(set, {
    // Replaces a fixture and makes the fake read it again.
    async setFixtures({ dish: d, router: r }) {
      if (d) await writeFile(dishPath, JSON.stringify(d));
      if (r) await writeFile(routerPath, JSON.stringify(r));
      const reloaded = fake.next(/reloaded/);
      fake.child.kill('SIGUSR1');
      await reloaded;
    },
    // { dish: { command: n }, router: { … } } of the calls the fake has received.
    async counts() {
      const line = fake.next(/counts([^\n]*)\n/);
      fake.child.kill('SIGUSR2');
      const [, rest] = await line;
      const out = { dish: {}, router: {} };
      let side = null;
      for (const word of rest.trim().split(/\s+/)) {
        if (word === 'dish' || word === 'router') side = word;
        else if (side) {
          const [name, n] = word.split('=');
          out[side][name] = Number(n);
        }
      }
      return out;
    },
    // Loads the page again (as F5 does) while the program runs on, and passes its splash.
    async reloadPage() {
      await set.page.reload();
      await passSplash(set.page);
    },
    // Ends the program with SIGTERM and starts it again on the same data folder.
    async restartProgram() {
      await set.page.close();
      set.palox.child.removeAllListeners('exit');
      const exited = new Promise((resolve) => set.palox.child.once('exit', resolve));
      set.palox.child.kill('SIGTERM');
      await exited;
      await openProgram();
    },
    async stop() {
      await browser.close().catch(() => {});
      publicIpServer?.close();
      for (const child of children) child.kill('SIGTERM');
      await rm(tmp, { recursive: true, force: true });
    },
  });
}

export const invokeInPage = (page, name, args) => page.evaluate(async ([n, a]) => {
  try {
    return { value: await window.__PALOX__.core.invoke(n, a) };
  } catch (error) {
    return { error: String(error?.message ?? error) };
  }
}, [name, args]);
