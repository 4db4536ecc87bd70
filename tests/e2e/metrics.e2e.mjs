// End to end: the metrics endpoint of `palox --headless --metrics-listen` against the fake
// terminal, with no page open. A real Prometheus (Debian's, on loopback, scraping every second)
// finds the terminal's figures through its query API; promtool has nothing to say about a
// scrape; a terminal taken away shows as palox_dish_up 0 with its figures gone. On another
// address than loopback the endpoint asks for the bearer token of --metrics-token-file (401
// without it, 200 with it, and Prometheus scrapes with its authorization setting). Bad input
// (an address that is not this computer's, a port in use) is said, and the program runs on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { readFile } from 'node:fs/promises';
import { CHROMIUM, FAKE, launchChromium, startPaloxOnFakeTerminal } from './fake-terminal-palox.mjs';
import { bin, bridgeClient } from './headless-palox.mjs';
import { program, skipUnless } from './needs.mjs';
import { passSplash, until } from './splash-env.mjs';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';
import { leafText } from '../../frontend/js/i18n/translate.js';

const PROMETHEUS = program('prometheus');
const PROMTOOL = program('promtool');
const skip = skipUnless([[bin, 'the program (build/palox)'], [FAKE, 'the fake terminal (build/fake-terminal)'],
  [PROMETHEUS[0], 'prometheus (Debian package prometheus)'], [PROMTOOL[0], 'promtool (Debian package prometheus)']]);

const browserSkip = skip || skipUnless([[CHROMIUM, 'chromium']]);
const children = [];
let browser;
const dirs = [];
const paloxes = [];

async function freePort() {
  const server = net.createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

function get(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.get(url, { headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
  });
}

function tmp() {
  const dir = mkdtempSync(join(tmpdir(), 'palox-metrics-e2e-'));
  dirs.push(dir);
  return dir;
}

// The endpoint's line on the log: "[Metrics] Listening on ADDR".
async function listening(palox) {
  await until(() => palox.log.some((l) => l.startsWith('[Metrics] Listening on ')), 'the endpoint to listen', 15_000);
  return palox.log.find((l) => l.startsWith('[Metrics] Listening on ')).match(/on (\S+)/)[1];
}

// Prometheus on loopback scraping `jobs` every second; resolves with a query function.
async function startPrometheus(jobs) {
  const dir = tmp();
  const lines = ['global:', '  scrape_interval: 1s', '  scrape_timeout: 900ms', 'scrape_configs:'];
  for (const job of jobs) {
    lines.push(`  - job_name: ${job.name}`, '    static_configs:', `      - targets: ['${job.target}']`);
    if (job.tokenFile) lines.push('    authorization:', '      type: Bearer', `      credentials_file: ${job.tokenFile}`);
  }
  writeFileSync(join(dir, 'prometheus.yml'), `${lines.join('\n')}\n`);
  // Prometheus takes no port 0: a free port is picked, and picked again if another process took
  // it before Prometheus listened (it then ends saying so).
  let origin = '';
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const child = spawn(PROMETHEUS[0], [`--config.file=${join(dir, 'prometheus.yml')}`, `--storage.tsdb.path=${join(dir, 'data')}`,
      `--web.listen-address=127.0.0.1:${port}`, '--log.level=warn'], { stdio: ['ignore', 'ignore', 'pipe'] });
    children.push(child);
    let said = '';
    child.stderr.on('data', (d) => { said = (said + d).slice(-4000); });
    origin = `http://127.0.0.1:${port}`;
    let ready = false;
    const ended = () => child.exitCode !== null || child.signalCode !== null;
    await until(async () => (ready = (await get(`${origin}/-/ready`).catch(() => ({}))).status === 200) || ended(),
      () => `prometheus to be ready on ${origin}: ${said}`, 30_000);
    if (ready && !ended()) break;
    if (attempt === 3 || !/address already in use/.test(said)) throw new Error(`prometheus ended on ${origin}: ${said}`);
  }
  const query = async (q) => {
    const r = await get(`${origin}/api/v1/query?query=${encodeURIComponent(q)}`);
    const answer = JSON.parse(r.body);
    assert.equal(answer.status, 'success', r.body);
    return answer.data.result;
  };
  return { query };
}

// Runs `steps`; a failure says how the program's log ends, which a flake on a loaded machine
// needs to be understood.
async function withLogOnFailure(palox, steps) {
  try {
    await steps();
  } catch (error) {
    error.message += `\nthe program's log ends:\n${palox.log.slice(-40).join('\n')}`;
    throw error;
  }
}

// Waits until the query answers one series whose value passes `ok`; answers that series. A wait
// that ends says what Prometheus answered last.
async function seriesWhen(prometheus, q, ok, what, ms = 30_000) {
  let last = null;
  await until(async () => {
    last = await prometheus.query(q);
    return last.length === 1 && ok(Number(last[0].value[1]), last[0].metric);
  }, () => `${what} (${q}); Prometheus answered ${JSON.stringify(last)}`, ms);
  return last[0];
}

before(async () => {
  if (skip) return;
});

after(async () => {
  await browser?.close();
  for (const p of paloxes) await p.stop().catch(() => {});
  for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
});

test('Prometheus finds the terminal\'s figures through the endpoint, with no page open, and a gone terminal as such', { skip, timeout: 180_000 }, async () => {
  // Port 0: the endpoint takes a free one and says which, so no other process can take it first.
  const palox = await startPaloxOnFakeTerminal(children, { args: ['--metrics-listen', '127.0.0.1:0'] });
  paloxes.push(palox);
  await withLogOnFailure(palox, async () => {
    const address = await listening(palox);
    assert.match(address, /^127\.0\.0\.1:[1-9]\d*$/);
    const port = Number(address.split(':')[1]);
    const url = `http://127.0.0.1:${port}/metrics`;
    // No page was opened: the program polls by itself.
    await until(async () => (await get(url)).body.includes('\npalox_dish_up 1\n'), 'the dish polled with no page open', 30_000);

    const scrape = await get(url);
    assert.equal(scrape.status, 200);
    assert.equal(scrape.headers['content-type'], 'text/plain; version=0.0.4; charset=utf-8');
    const lint = spawnSync(PROMTOOL[0], ['check', 'metrics'], { input: scrape.body, encoding: 'utf8' });
    assert.equal(lint.status, 0, lint.stdout + lint.stderr);
    assert.equal(lint.stdout + lint.stderr, '', 'promtool has nothing to say');
    const open = await get(url, { Accept: 'application/openmetrics-text;version=1.0.0,text/plain;version=0.0.4;q=0.5' });
    assert.match(open.headers['content-type'], /^application\/openmetrics-text; version=1\.0\.0/);
    assert.ok(open.body.endsWith('# EOF\n'));
    for (const path of ['/', '/index.html', '/metrics/x', '/__palox__/ipc']) assert.equal((await get(`http://127.0.0.1:${port}${path}`)).status, 404, path);

    const prometheus = await startPrometheus([{ name: 'palox', target: `127.0.0.1:${port}` }]);
    // The fixture's figures, in base units.
    await seriesWhen(prometheus, 'palox_dish_up', (v) => v === 1, 'the dish up');
    await seriesWhen(prometheus, 'palox_dish_pop_ping_latency_seconds', (v) => v === 0.0275, 'the PoP latency (27.5 ms)');
    await seriesWhen(prometheus, 'palox_dish_pop_ping_drop_ratio', (v) => v === 0.004, 'the drop ratio');
    await seriesWhen(prometheus, 'palox_dish_obstruction_ratio', (v) => v === 0.0125, 'the obstruction');
    // The dish sends it as a 32-bit float: 187654320 bit/s.
    await seriesWhen(prometheus, 'palox_dish_downlink_throughput_bytes_per_second', (v) => Math.abs(v - 187654320 / 8) < 1, 'the downlink');
    await seriesWhen(prometheus, 'palox_dish_gps_satellites', (v) => v === 14, 'the satellites');
    await seriesWhen(prometheus, 'palox_dish_uptime_seconds', (v) => v === 86400, 'the uptime');
    await seriesWhen(prometheus, 'palox_dish_state{state="ONLINE"}', (v) => v === 1, 'the state');
    await seriesWhen(prometheus, 'palox_dish_info', (v, m) => v === 1 && m.id === 'ut01000000-00000000-00abcdef'
      && m.software_version === '2026.06.12.mr81164', 'the versions');
    await seriesWhen(prometheus, 'palox_router_up', (v) => v === 1, 'the router up');
    await seriesWhen(prometheus, 'palox_router_clients', (v) => v === 1, 'the router clients');
    await seriesWhen(prometheus, 'palox_router_ping_latency_seconds{destination="internet"}', (v) => v === 0.0315, 'the router WAN latency');
    await seriesWhen(prometheus, 'palox_polls_total{device="dish"}', (v) => v > 1, 'the polls counted');
    await seriesWhen(prometheus, 'up{job="palox"}', (v) => v === 1, 'the scrape up');

    // The terminal goes away: up-like series 0 and the figures gone, not left at their last numbers.
    palox.fake.kill('SIGTERM');
    await seriesWhen(prometheus, 'palox_dish_up', (v) => v === 0, 'the dish not answering');
    await until(async () => (await prometheus.query('palox_dish_pop_ping_latency_seconds')).length === 0,
      'the latency gone from Prometheus', 30_000);
    const gone = (await get(url)).body;
    assert.ok(gone.includes('\npalox_dish_up 0\n'));
    assert.ok(!gone.includes('\npalox_dish_pop_ping_latency_seconds '));
    assert.ok(!gone.includes('\npalox_dish_info{'));
    await seriesWhen(prometheus, 'palox_poll_failures_total{device="dish",kind="no_answer"}', (v) => v > 0, 'the failures counted');
    // The rest of the program runs on: the page's door still answers a command.
    const client = await bridgeClient(palox.main);
    assert.equal((await client.call('get_metrics_endpoint')).ok, true);
  });
});

test('on another address than loopback the endpoint asks the bearer token, and Prometheus brings it', { skip, timeout: 120_000 }, async () => {
  const dir = tmp();
  const tokenFile = join(dir, 'token');
  writeFileSync(tokenFile, 'e2e-token-3f9a2c\n');
  // 0.0.0.0 holds loopback too, where the test reaches it.
  const palox = await startPaloxOnFakeTerminal(children, { args: ['--metrics-listen', '0.0.0.0:0', '--metrics-token-file', tokenFile] });
  paloxes.push(palox);
  await withLogOnFailure(palox, async () => {
    const address = await listening(palox);
    assert.match(address, /^0\.0\.0\.0:[1-9]\d*$/);
    const port = Number(address.split(':')[1]);
    const url = `http://127.0.0.1:${port}/metrics`;
    const refused = await get(url);
    assert.equal(refused.status, 401);
    assert.equal(refused.headers['www-authenticate'], 'Bearer realm="palox"');
    assert.ok(!refused.body.includes('palox_'));
    assert.equal((await get(url, { Authorization: 'Bearer wrong' })).status, 401);
    const allowed = await get(url, { Authorization: 'Bearer e2e-token-3f9a2c' });
    assert.equal(allowed.status, 200);
    assert.ok(allowed.body.includes('palox_dish_up'));
    // The token is never on the log.
    assert.ok(!palox.log.some((l) => l.includes('e2e-token-3f9a2c')));

    const prometheus = await startPrometheus([{ name: 'with-token', target: `127.0.0.1:${port}`, tokenFile },
      { name: 'without-token', target: `127.0.0.1:${port}` }]);
    await seriesWhen(prometheus, 'up{job="with-token"}', (v) => v === 1, 'the scrape with the token');
    await seriesWhen(prometheus, 'up{job="without-token"}', (v) => v === 0, 'the scrape without it refused');
    await seriesWhen(prometheus, 'palox_dish_up{job="with-token"}', (v) => v === 1, 'the figures with the token');
  });
});

test('an address that is not this computer\'s and a port in use are said, and the program runs on', { skip, timeout: 120_000 }, async () => {
  const holder = net.createServer();
  await new Promise((r) => holder.listen(0, '127.0.0.1', r));
  const busy = holder.address().port;
  try {
    const palox = await startPaloxOnFakeTerminal(children, { args: ['--metrics-listen', `127.0.0.1:${busy}`] });
    paloxes.push(palox);
    await until(() => palox.log.some((l) => l.includes(`port ${busy} is in use by another program`)), 'the port-in-use line', 15_000);
    const client = await bridgeClient(palox.main);
    let status = JSON.parse((await client.call('get_metrics_endpoint')).value);
    assert.equal(status.listening, false);
    assert.equal(status.problem.code, 'port-in-use');
    // From the Settings view: an address of no interface here, then a bad text, then a good one.
    status = JSON.parse((await client.call('set_metrics_endpoint', { enabled: true, listen: '192.0.2.1:9817' })).value);
    assert.equal(status.problem.code, 'token-store', 'another address than loopback first needs a token: none can be kept here');
    status = JSON.parse((await client.call('set_metrics_endpoint', { enabled: true, listen: '127.0.0.1:99999' })).value);
    assert.equal(status.problem.code, 'bad-address');
    const port = await freePort();
    status = JSON.parse((await client.call('set_metrics_endpoint', { enabled: true, listen: `127.0.0.1:${port}` })).value);
    assert.equal(status.listening, true);
    assert.equal(status.problem, null);
    assert.equal((await get(`http://127.0.0.1:${port}/metrics`)).status, 200);
    assert.ok(palox.alive());
  } finally {
    holder.close();
  }
});

// In Japanese, a language that shares no words with English: the page's texts are the table's.
test('Settings → Other Tools turns the endpoint on, says where it listens and shows the job to paste', { skip: browserSkip, timeout: 180_000 }, async () => {
  const ja = (key, params = {}) => leafText(TABLES.ja, key).replace(/\{\{(\w+)\}\}/g, (_, n) => String(params[n]));
  const palox = await startPaloxOnFakeTerminal(children, { config: { language: 'ja' } });
  paloxes.push(palox);
  browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(palox.main.url);
  await passSplash(page);
  await page.locator('#tab-settings').click();
  const nav = page.locator('.settings-nav-item[data-target="settings-connections"]');
  assert.equal((await nav.textContent()).trim(), ja('connections.title'));
  await nav.click();
  await page.waitForSelector('#settings-connections:not(.hidden) #metrics-card');
  assert.equal(await page.locator('#metrics-card h4').textContent(), ja('metrics.title'));
  await page.waitForFunction((want) => document.querySelector('#metrics-status')?.textContent === want, ja('metrics.status.off'));
  // The MQTT panel's slot is there for it.
  assert.equal(await page.locator('#settings-connections [data-settings-mount="mqtt"]').count(), 1);

  const port = await freePort();
  await page.fill('#setting-metrics-listen', `127.0.0.1:${port}`);
  await page.locator('#setting-metrics-enabled').check();
  const url = `http://127.0.0.1:${port}/metrics`;
  await page.waitForFunction((want) => document.querySelector('#metrics-status')?.textContent === want,
    ja('metrics.status.listening', { url }), { timeout: 15_000 });
  assert.match(await page.locator('#metrics-scrape-config').textContent(), new RegExp(`targets: \\['127\\.0\\.0\\.1:${port}'\\]`));
  assert.equal((await get(url)).status, 200);
  const stored = JSON.parse(await readFile(join(palox.appData, 'config.json'), 'utf8'));
  assert.deepEqual(stored.metrics, { enabled: true, listen: `127.0.0.1:${port}` });

  // A port in use: said in the page's language, and the page goes on.
  const holder = net.createServer();
  await new Promise((r) => holder.listen(0, '127.0.0.1', r));
  const busy = holder.address().port;
  try {
    await page.fill('#setting-metrics-listen', `127.0.0.1:${busy}`);
    await page.press('#setting-metrics-listen', 'Tab');
    await page.waitForFunction((want) => document.querySelector('#metrics-status')?.textContent === want,
      ja('metrics.problem.portInUse', { port: busy }), { timeout: 15_000 });
  } finally {
    holder.close();
  }
  await page.locator('#setting-metrics-enabled').uncheck();
  await page.waitForFunction((want) => document.querySelector('#metrics-status')?.textContent === want, ja('metrics.status.off'));
  assert.deepEqual(errors, []);
});
