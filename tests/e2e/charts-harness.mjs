// The program in headless mode against the fake terminal on 127.0.0.1, a browser on its page.
// Shared by the chart and alert checks.
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { IDENTIFIER, SHOTS, passSplash, repo, skip, startProgram } from './splash-env.mjs';

const CHROMIUM = '/usr/bin/chromium';
const PALOX = process.env.PALOX_BIN ?? join(repo, 'build/palox');
const FAKE = process.env.PALOX_FAKE_TERMINAL ?? join(repo, 'build/fake-terminal');
export { SHOTS, skip };

// Starts the fake terminal, the program and a browser page. `prepare(appData)` may seed files;
// `dish(fixture)` may change the dish fixture before the fake terminal reads it.
export async function startLivePage({ prepare, dish } = {}) {
  const children = [];
  const tmp = await mkdtemp(join(tmpdir(), 'palox-charts-e2e-'));
  const fixture = JSON.parse(await readFile(join(repo, 'tools/fake-terminal/fixtures/dish.json'), 'utf8'));
  dish?.(fixture);
  const fixturePath = join(tmp, 'dish.json');
  await writeFile(fixturePath, JSON.stringify(fixture));
  const fake = await startProgram(children, FAKE, ['--port', '0', '--fixture', fixturePath,
    '--router-fixture', join(repo, 'tools/fake-terminal/fixtures/router.json'), '--router-port', '0'],
  process.env, /router listening 127\.0\.0\.1:(\d+)/, 'fake-terminal');
  const dishPort = fake.output().match(/^listening 127\.0\.0\.1:(\d+)/m)[1];
  const routerPort = fake.match[1];
  const env = { ...process.env, PALOX_PUBLIC_IP_BASE_URL: 'http://127.0.0.1:9' };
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
  }, null, 2));
  await prepare?.(appData);
  const palox = await startProgram(children, PALOX, ['--headless'], env, /(http:\/\/127\.0\.0\.1:\d+\/\S+)/, 'palox --headless');
  const { chromium } = await import('playwright-core');
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 }, locale: 'en-US' });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(palox.match[1]);
  await passSplash(page);
  await mkdir(SHOTS, { recursive: true });
  return {
    page, fixture, appData, errors, palox,
    async stop() {
      await browser.close();
      for (const child of children) child.kill('SIGTERM');
      await rm(tmp, { recursive: true, force: true });
    },
  };
}
