// End to end: the glance card's page in headless mode against the fake terminal and a local
// fake public-IP service, all on 127.0.0.1. The card shows the fixture's figures and the
// service's address, copies it, takes the main window's strings, refuses main-only
// commands, and its Quit ends the program with the collector's samples written.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { skipUnless } from './needs.mjs';

const repo = fileURLToPath(new URL('../../', import.meta.url));
const CHROMIUM = '/usr/bin/chromium';
const PALOX = process.env.PALOX_BIN ?? join(repo, 'build/palox');
const FAKE = process.env.PALOX_FAKE_TERMINAL ?? join(repo, 'build/fake-terminal');
const IDENTIFIER = process.env.PALOX_IDENTIFIER ?? 'uk.co.quartzmantle.pro';

const skip = skipUnless([[CHROMIUM, 'chromium'], [PALOX, 'build/palox'], [FAKE, 'build/fake-terminal']]);

const children = [];
let tmp, browser, context, mainPage, glancePage, palox, publicIp, appData, expected;

function startProgram(command, args, env, pattern, label) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  let output = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${label} did not start:\n${output}`)), 15_000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = output.match(pattern);
      if (match) {
        clearTimeout(timer);
        resolve({ child, match, output: () => output });
      }
    });
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.once('exit', (code) => reject(new Error(`${label} ended with ${code}:\n${output}`)));
  });
}

before(async () => {
  if (skip) return;
  tmp = await mkdtemp(join(tmpdir(), 'palox-glance-e2e-'));
  const fixture = JSON.parse(await readFile(join(repo, 'tools/fake-terminal/fixtures/dish.json'), 'utf8'));
  expected = (fixture.commands.get_status.answer.dishGetStatus.downlinkThroughputBps / 1e6).toFixed(1);
  const fake = await startProgram(FAKE, ['--port', '0', '--fixture', join(repo, 'tools/fake-terminal/fixtures/dish.json'),
    '--router-fixture', join(repo, 'tools/fake-terminal/fixtures/router.json'), '--router-port', '0'],
  process.env, /router listening 127\.0\.0\.1:(\d+)/, 'fake-terminal');
  const dishPort = fake.output().match(/^listening 127\.0\.0\.1:(\d+)/m)[1];
  const routerPort = fake.match[1];

  publicIp = createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ ip: '203.0.113.9', country: 'GB' }));
  });
  await new Promise((ok) => publicIp.listen(0, '127.0.0.1', ok));

  const env = { ...process.env, PALOX_PUBLIC_IP_BASE_URL: `http://127.0.0.1:${publicIp.address().port}` };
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
      connectTimeoutSecs: 2, requestTimeoutSecs: 2, bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false,
    },
    analytics: { enabled: false, consent_asked: true },
    hardware_insights: { enabled: false, consent_asked: true },
  }));
  palox = await startProgram(PALOX, ['--headless'], env,
    /\[Shell\] Window glance: (http:\/\/127\.0\.0\.1:\d+)\S+/, 'palox --headless');
  const mainUrl = palox.output().match(/\[Shell\] Open (http:\/\/127\.0\.0\.1:\d+\/\S+)/)[1];

  const { chromium } = await import('playwright-core');
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  context = await browser.newContext();
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: palox.match[1] });
  mainPage = await context.newPage();
  await mainPage.goto(mainUrl);
  await mainPage.waitForFunction(() => Boolean(window.__PALOX__?.core));
  // What the main page's start-up does, made sure of here: the fake terminal, a collection.
  await mainPage.evaluate(async ({ dish, router }) => {
    const { invoke } = window.__PALOX__.core;
    await invoke('set_device_addresses', { dishAddress: dish, routerAddress: router });
    await invoke('start_collector', { pollMs: 1000, deviceId: 'ut01000000-00000000-00abcdef', routerAbsent: false });
  }, { dish: `127.0.0.1:${dishPort}`, router: `127.0.0.1:${routerPort}` });
  glancePage = await context.newPage();
  glancePage.on('pageerror', (error) => console.log('[glance page error]', error.message));
  await glancePage.goto(palox.match[0].replace('[Shell] Window glance: ', ''));
  // A card that is not the visible page turns its events off, as a hidden card does.
  await glancePage.bringToFront();
});

after(async () => {
  await browser?.close();
  for (const child of children) child.kill('SIGKILL');
  await new Promise((ok) => (publicIp ? publicIp.close(ok) : ok()));
  if (tmp) await rm(tmp, { recursive: true, force: true });
});

// A failed test shows what the program wrote (its log is on standard error) since the last one shown.
let shownUpTo = 0;
afterEach((t) => {
  if (t.passed || !palox || palox.output().length === shownUpTo) return;
  const output = palox.output();
  console.log(`[palox output for '${t.name}']\n${output.slice(shownUpTo)}`);
  shownUpTo = output.length;
});

const text = (id) => glancePage.locator(`#${id}`).textContent();

test('the card shows the fake terminal\'s figures and the public IP', { skip, timeout: 40_000 }, async () => {
  await glancePage.waitForFunction((want) => document.getElementById('dl').textContent === want,
    expected, { timeout: 25_000, polling: 200 });
  // The figures may come first from the history the collector seeded; the state from its first reading.
  await glancePage.waitForFunction(() => document.getElementById('state-pill').dataset.state === 'online',
    null, { timeout: 10_000, polling: 100 });
  assert.match(await text('lat'), /^\d+$/);
  // The samples keep coming as events: the newest stays fresh.
  await new Promise((ok) => setTimeout(ok, 4000));
  await glancePage.waitForFunction(() => /^(just now|2s ago)$/.test(document.getElementById('age').textContent),
    null, { timeout: 5_000, polling: 100 });
  assert.ok(await glancePage.locator('#chart-download path').count() > 0);
  await glancePage.waitForFunction(() => document.getElementById('v-ip').textContent === '203.0.113.9',
    null, { timeout: 10_000 });
});

test('clicking the address copies it and says so', { skip, timeout: 20_000 }, async () => {
  await glancePage.click('#v-ip');
  await glancePage.waitForFunction(() => document.getElementById('v-ip').textContent === 'Copied');
  assert.equal(await glancePage.evaluate(() => navigator.clipboard.readText()), '203.0.113.9');
  await glancePage.waitForFunction(() => document.getElementById('v-ip').textContent === '203.0.113.9',
    null, { timeout: 3_000 });
});

test('its own commands answer; main-only ones are refused with the access table\'s text', { skip }, async () => {
  const answers = await glancePage.evaluate(async () => {
    const { invoke } = window.__PALOX__.core;
    const attempt = (cmd, args) => invoke(cmd, args).then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
    return {
      snapshot: await attempt('get_glance_snapshot', {}),
      fit: await attempt('glance_fit', { height: 500 }),
      ping: await attempt('collector_ping_now', {}),
      strings: await attempt('set_glance_strings', { strings: { online: 'x' } }),
      stop: await attempt('stop_collector', {}),
    };
  });
  assert.equal(answers.snapshot.ok.collecting, true);
  assert.equal(answers.snapshot.ok.publicIp, '203.0.113.9');
  assert.equal(answers.snapshot.ok.latencyPoorMs, 150);
  assert.deepEqual(Object.keys(answers.snapshot.ok), ['dark', 'online', 'collecting', 'state', 'terminalName', 'sessionName',
    'publicIp', 'strings', 'latencyGoodMs', 'latencyPoorMs', 'points'], 'the snapshot reaches the page in its keys\' order');
  assert.deepEqual(Object.keys(answers.snapshot.ok.points[0] ?? {}), ['t', 'online', 'download', 'upload', 'latency', 'dropRate', 'obstruction', 'power']);
  assert.deepEqual(answers.fit, { ok: null });
  assert.deepEqual(answers.ping, { error: 'Command collector_ping_now not allowed by ACL' });
  assert.deepEqual(answers.strings, { error: 'Command set_glance_strings not allowed by ACL' });
  assert.deepEqual(answers.stop, { error: 'Command stop_collector not allowed by ACL' });
});

test('the main window\'s strings reach the card at its next snapshot', { skip, timeout: 20_000 }, async () => {
  await mainPage.evaluate(() => window.__PALOX__.core.invoke('set_glance_strings',
    { strings: { online: 'En ligne', publicIp: 'IP publique' } }));
  await glancePage.reload();
  await glancePage.waitForFunction(() => document.getElementById('state-pill').textContent === 'En ligne',
    null, { timeout: 10_000 });
  assert.equal(await text('k-ip'), 'IP publique');
  assert.equal(await text('k-power'), 'Power'); // a string not sent keeps its English default
});

test('Quit from the card ends the program with 0 and the collector\'s samples written', { skip, timeout: 30_000 }, async () => {
  const newest = () => Number(execFileSync('sqlite3', [join(appData, 'palox.db'),
    'SELECT COALESCE(MAX(timestamp), 0) FROM vozedudoz_samples'], { encoding: 'utf8' }).trim());
  const exited = new Promise((ok) => palox.child.once('exit', (code, signal) => ok({ code, signal })));
  const quitAt = Date.now();
  await glancePage.evaluate(() => window.__PALOX__.core.invoke('glance_quit', {}).catch(() => {}));
  assert.deepEqual(await exited, { code: 0, signal: null });
  assert.match(palox.output(), /\[Collector\] Thread exited/);
  const age = quitAt - newest();
  assert.ok(age < 3_000, `the newest stored sample is ${age} ms old`);
});
