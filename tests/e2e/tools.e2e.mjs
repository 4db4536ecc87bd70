// End to end: the tools view of `palox --headless` against the fake terminal and local
// services on loopback: ping and traceroute of 127.0.0.1, a DNS lookup answered by a local
// dnsmasq, a port check of a listening and a closed port, and an iperf3 test against a local
// server that moves the gauge and lands in the history.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { program, skipUnless } from './needs.mjs';
import { readFixture, repo, skip, startEnvironment } from './router-env.mjs';
import { freePort } from './splash-env.mjs';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';
import { leafText } from '../../frontend/js/i18n/translate.js';

const children = [];
let env;
let listener;

// Starts a helper program and resolves once it has run for a moment without ending.
function startHelper(command, args) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ child, ok: true, output: () => output }), 700);
    child.on('exit', () => { clearTimeout(timer); resolve({ child, ok: false, output: () => output }); });
  });
}

before(async () => {
  if (skip) return;
  env = await startEnvironment({ dish: await readFixture('dish.json'), router: await readFixture('router.json') });
  listener = createServer((socket) => socket.end());
  await new Promise((resolve) => listener.listen(0, '127.0.0.1', resolve));
  await env.page.click('#tab-tools');
  await env.page.waitForSelector('#btn-run-ping', { state: 'visible', timeout: 15_000 });
  // The tools module is loaded on demand; its server list is filled once it is wired.
  await env.page.waitForFunction(() => document.querySelectorAll('#iperf-server option').length > 1, null, { timeout: 15_000 });
});

after(async () => {
  for (const child of children) child.kill('SIGTERM');
  listener?.close();
  await env?.stop();
});

const card = (list) => env.page.locator(`#${list} .tool-card`).first();
const waitStatus = (list, status, timeout = 30_000) => env.page.waitForFunction(
  ([l, s]) => document.querySelector(`#${l} .tool-card`)?.dataset.status === s, [list, status], { timeout });

test('pinging 127.0.0.1 from the tools view shows both paths\' statistics', { skip, timeout: 60_000 }, async () => {
  await env.page.fill('#ping-target', '127.0.0.1');
  await env.page.click('#btn-run-ping');
  await waitStatus('ping-results', 'complete', 40_000);
  const text = await card('ping-results').innerText();
  assert.match(text, /10 packets sent/);
  assert.match(text, /both paths/);
  const loss = await card('ping-results').locator('.tool-stats tr:nth-child(4) td').first().innerText();
  assert.equal(loss.trim(), '0.0%');
  assert.equal(await card('ping-results').locator('.tool-verdict').getAttribute('data-verdict'), 'healthy');
});

test('a traceroute to 127.0.0.1 shows one hop', { skip: skip || skipUnless([program('traceroute')]), timeout: 60_000 }, async () => {
  await env.page.click('.tool-tab[data-tool="trace"]');
  await env.page.fill('#trace-target', '127.0.0.1');
  await env.page.click('#btn-run-trace');
  await waitStatus('trace-results', 'complete');
  const output = await card('trace-results').locator('pre').innerText();
  const hops = output.split('\n').filter((line) => /^\s*\d+\s/.test(line));
  assert.equal(hops.length, 1, output);
  assert.match(hops[0], /127\.0\.0\.1/);
});

test('a DNS lookup is answered by a local dnsmasq', { skip: skip || skipUnless([program('dnsmasq')]), timeout: 60_000 }, async (t) => {
  // The lookup names a server but no port, so the local server listens on port 53 of a loopback address.
  const dns = await startHelper('dnsmasq', ['--no-daemon', '--port=53', '--listen-address=127.0.0.2', '--bind-interfaces',
    '--no-resolv', '--no-hosts', '--address=/palox.test/127.0.0.1', '--conf-file=/dev/null', '--pid-file=']);
  if (!dns.ok) {
    t.skip(`dnsmasq could not listen on 127.0.0.2:53: ${dns.output().slice(0, 200)}`);
    return;
  }
  await env.page.click('.tool-tab[data-tool="dns"]');
  await env.page.evaluate(() => {
    const select = document.getElementById('dns-server');
    select.append(new Option('Local (127.0.0.2)', '127.0.0.2'));
    select.value = '127.0.0.2';
  });
  await env.page.fill('#dns-hostname', 'palox.test');
  await env.page.click('#btn-run-dns');
  await waitStatus('dns-results', 'complete');
  const text = await card('dns-results').innerText();
  assert.match(text, /A via 127\.0\.0\.2/);
  assert.match(text, /Address: 127\.0\.0\.1/);
});

test('a port check tells a listening from a closed local port', { skip, timeout: 30_000 }, async () => {
  await env.page.click('.tool-tab[data-tool="port"]');
  await env.page.fill('#port-host', '127.0.0.1');
  const closed = await freePort();
  for (const port of [listener.address().port, closed]) {
    await env.page.fill('#port-number', String(port));
    await env.page.click('#btn-run-port');
    await env.page.waitForFunction((p) => {
      const c = document.querySelector('#port-results .tool-card');
      return c?.dataset.status === 'complete' && c.textContent.includes(`:${p}`);
    }, port, { timeout: 15_000 });
  }
  const lines = await env.page.locator('#port-results .tool-port-line').allInnerTexts();
  assert.deepEqual(lines, [`Port ${closed} is Closed`, `Port ${listener.address().port} is Open`]);
});

test('an iperf3 test against a local server moves the gauge and lands in the history', { skip: skip || skipUnless([program('iperf3')]), timeout: 90_000 }, async () => {
  const port = await freePort();
  // Not a one-off server (-1): the reachability check's bare connect would be its one client.
  const server = await startHelper('iperf3', ['-s', '-p', String(port), '--bind', '127.0.0.1']);
  assert.ok(server.ok, server.output());
  await env.page.click('.tool-tab[data-tool="iperf"]');
  await env.page.click('#btn-iperf-servers');
  await env.page.waitForSelector('#iperf-servers-modal:not(.hidden)');
  await env.page.fill('#iperf-servers-modal [data-ref="name"]', 'Local');
  await env.page.fill('#iperf-servers-modal [data-ref="host"]', '127.0.0.1');
  await env.page.fill('#iperf-servers-modal [data-ref="port"]', String(port));
  await env.page.click('#iperf-servers-modal [data-ref="save"]');
  await env.page.waitForFunction(() => document.querySelector('#iperf-servers-modal [data-ref="ownList"]')?.textContent.includes('Local'));
  await env.page.click('#iperf-servers-modal [data-ref="close"]');
  await env.page.selectOption('#iperf-server', `custom:127.0.0.1:${port}`);
  assert.equal(await env.page.inputValue('#iperf-port'), String(port));
  await env.page.click('#iperf-durations [data-duration="10"]');
  await env.page.click('#iperf-directions [data-direction="download"]');
  await env.page.click('#btn-run-iperf');
  // The download gauge follows the dish's live throughput while the test runs.
  await env.page.waitForFunction(() => Number(document.querySelector('#iperf-gauge-download svg')?.getAttribute('aria-valuenow')) > 1, null, { timeout: 20_000 });
  await env.page.waitForFunction(() => !document.getElementById('iperf-stats').classList.contains('hidden'), null, { timeout: 40_000 });
  const row = await env.page.locator('#iperf-history .iperf-history-row').first().innerText();
  assert.match(row, new RegExp(`127\\.0\\.0\\.1:${port}`));
  assert.match(row, /↓ \d{1,3}(,\d{3})*\.\d\d/);
  await env.page.waitForTimeout(500);
  const saved = JSON.parse(await readFile(join(env.appData, 'config.json'), 'utf8'));
  assert.equal(saved.iperfHistory[0].port, port);
  assert.ok(saved.iperfHistory[0].download > 0);
  assert.equal(saved.iperfHistory[0].upload, null);
  // The result stays on the gauge: loopback measures far more than the dish's live download.
  const measured = Math.round(saved.iperfHistory[0].download * 10) / 10;
  await env.page.waitForFunction((value) => Number(document.querySelector('#iperf-gauge-download svg')?.getAttribute('aria-valuenow')) === value,
    measured, { timeout: 5_000 });
  assert.equal(await env.page.locator('#iperf-progress-label').textContent(), 'Complete');
  // The statistics row lies below the dials, not over them.
  const dial = await env.page.locator('#iperf-gauge-download svg').boundingBox();
  const caption = await env.page.locator('#iperf-gauges figcaption').first().boundingBox();
  const stats = await env.page.locator('#iperf-stats').boundingBox();
  assert.ok(dial.y + dial.height <= caption.y + 0.5, `dial ends at ${dial.y + dial.height}, caption starts at ${caption.y}`);
  assert.ok(caption.y + caption.height <= stats.y + 0.5, `caption ends at ${caption.y + caption.height}, statistics start at ${stats.y}`);
  if (process.env.PALOX_E2E_SHOTS) await env.page.screenshot({ path: join(repo, 'test-output/tools-iperf-result.png') });
  // A language change re-words the dial at once, without a reload: Swedish writes its own unit and figures.
  const setLanguage = (code) => env.page.evaluate((c) => import('/js/i18n/i18n.js').then((m) => m.changeLanguage(c)), code);
  await setLanguage('sv');
  const gauge = env.page.locator('#iperf-gauge-download svg');
  const unit = leafText(TABLES.sv, 'utils.units.mbps');
  assert.equal(unit, 'Mbit/s');
  assert.ok((await gauge.locator('.speed-gauge-readout').textContent()).endsWith(unit));
  const [head, tail] = leafText(TABLES.sv, 'tools.iperf.downloadSpeed').replace('{{unit}}', unit).split('{{value}}');
  const label = await gauge.getAttribute('aria-label');
  assert.ok(label.startsWith(head) && label.endsWith(tail) && /^\d{1,3}([\u00a0\u202f ]\d{3})*,\d$/.test(label.slice(head.length, -tail.length)), label);
  await setLanguage('en');
  assert.match(await gauge.getAttribute('aria-label'), /^download speed: \d{1,3}(,\d{3})*\.\d Mbps$/);
  assert.deepEqual(env.pageErrors, []);
});
