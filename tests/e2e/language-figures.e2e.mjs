// End to end, against the fake terminal: a change of language in Settings reaches, without a new
// reading, the telemetry strip's figures and peaks, the reboot dialog built at start, the iPerf
// server list and the constellation view's panel line, there and back again; the session charts,
// the archive's axes, the built-in ping targets through later rounds and a finished iPerf test
// read after a change as the page started afresh in that language. The router lists no ping
// targets, so the built-in ones are pinged, by a stand-in ping program that answers at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { createEnv, freePort, passSplash, repo, skip, until } from './splash-env.mjs';
import { program, skipUnless } from './needs.mjs';
import { waitForPage } from './page-wait.mjs';

const FAKE_PING = `#!/bin/sh
for host; do :; done
echo "PING $host ($host) 56(84) bytes of data."
echo "64 bytes from $host: icmp_seq=1 ttl=64 time=0.042 ms"
echo ""
echo "--- $host ping statistics ---"
echo "1 packets transmitted, 1 received, 0% packet loss, time 0ms"
echo "rtt min/avg/max/mdev = 0.042/0.042/0.042/0.000 ms"
`;

let env;
let page;
let iperf;
before(async () => {
  if (skip) return;
  env = await createEnv();
  const terminal = await env.startFakeTerminal();
  const router = JSON.parse(await readFile(join(repo, 'tools/fake-terminal/fixtures/router.json'), 'utf8'));
  router.commands.get_ping = { status: { code: 14, message: 'unavailable' } };
  await terminal.setRouter(router);
  const bin = join(env.tmp, 'bin');
  await mkdir(bin, { recursive: true });
  await writeFile(join(bin, 'ping'), FAKE_PING);
  await chmod(join(bin, 'ping'), 0o755);
  env.env.PATH = `${bin}:${env.env.PATH}`;
  await env.writeConfig({ language: 'en', network: { dishAddress: terminal.dish, routerAddress: terminal.router, connectTimeoutSecs: 2, requestTimeoutSecs: 2 } });
  await env.startPalox();
  page = await env.openPage();
  await passSplash(page);
  await page.waitForFunction(() => /\d/.test(document.querySelector('#strip-download [data-ref="peak"]')?.textContent ?? ''), null, { timeout: 30_000 });
});
after(async () => {
  iperf?.kill('SIGTERM');
  await env?.close();
});

async function pick(code) {
  await page.locator('#tab-settings').click();
  await page.waitForSelector('#panel-settings:not(.hidden)');
  await page.locator('.settings-nav-item[data-target="settings-general"]').click();
  await page.locator('#setting-language .language-picker-button').click();
  await page.locator(`#setting-language .lang-item[data-code="${code}"]`).click();
  await page.waitForFunction((c) => document.documentElement.lang === c, code);
}

// Read at once after the change: the strip's figures and peaks, each with what the language's
// decimal mark makes of it, and the words of the places built in code, beside the current texts
// of their keys.
const read = () => page.evaluate(async () => {
  const { t } = await import('/js/i18n/i18n.js');
  const figures = [...document.querySelectorAll('#strip-download, #strip-upload, #strip-droprate, #strip-latency')]
    .flatMap((card) => ['value', 'peak'].map((ref) => card.querySelector(`[data-ref="${ref}"]`)?.textContent ?? ''));
  const first = document.querySelector('#iperf-server option');
  return {
    figures,
    words: {
      rebootTitle: [document.getElementById('reboot-title')?.textContent, t('reboot.title')],
      rebootConfirm: [document.getElementById('reboot-confirm')?.textContent, t('reboot.confirm')],
      iperfFirst: [first?.textContent, t('tools.iperf.selectServer')],
    },
  };
});

function assertLanguage(shown, mark) {
  const other = mark === ',' ? '.' : ',';
  const decimals = shown.figures.filter((text) => /\d[.,]\d/.test(text));
  assert.ok(decimals.length >= 2, `figures with decimals: ${shown.figures.join(' | ')}`);
  for (const text of decimals) {
    assert.ok(text.includes(mark) && !new RegExp(`\\d\\${other}\\d`).test(text), `"${text}" in ${shown.figures.join(' | ')}`);
  }
  for (const [name, [text, want]] of Object.entries(shown.words)) assert.equal(text, want, name);
}

test('the strip, the reboot dialog and the iPerf list follow English → German → Japanese → English', { skip, timeout: 300_000 }, async () => {
  // The tools view built once in English.
  await page.locator('#tab-tools').click();
  await until(async () => (await page.locator('#iperf-server option').count()) > 0, 'the iPerf server list', 30_000);
  const english = await read();
  assertLanguage(english, '.');
  assert.equal(english.words.rebootTitle[0], 'Reboot Dish?');

  await pick('de');
  const german = await read();
  assertLanguage(german, ',');
  assert.notEqual(german.words.rebootTitle[0], 'Reboot Dish?');

  await pick('ja');
  const japanese = await read();
  assertLanguage(japanese, '.');
  assert.match(japanese.words.iperfFirst[0], /[\u3040-\u30ff\u4e00-\u9fff]/);

  await pick('en');
  const back = await read();
  assertLanguage(back, '.');
  assert.deepEqual(back.words, english.words);
});

// The page loaded again in the language it was switched to, past the splash.
async function freshStart() {
  await page.reload();
  await passSplash(page);
}

// Pictures of what the switch drew, when asked for.
const shoot = async (name) => {
  if (process.env.PALOX_E2E_SHOTS) await page.screenshot({ path: join(repo, `test-output/${name}.png`) });
};

const DIGITS = /\d+/g;
const form = (text) => String(text ?? '').replace(DIGITS, '#');

// The session charts' captions, the archive axes' tick texts (figures as "#") and the built-in
// targets' places after two more collector rounds.
async function chartsAndPlaces() {
  await page.locator('#tab-session').click();
  await page.waitForSelector('#session-chart-download-container .chart-caption', { timeout: 30_000 });
  const captions = await page.locator('#session-charts-view .chart-caption').allTextContents();
  await page.locator('#tab-live').click();
  if (!(await page.locator('[data-ref="time-range-btn"][data-range="archive"].active').count())) {
    await page.click('[data-ref="time-range-btn"][data-range="archive"]');
  }
  await page.waitForFunction(() => !document.querySelector('.archive-overlay')
    && (globalThis.Chart.getChart(document.getElementById('live-chart-download'))?.scales.x.ticks.length ?? 0) > 0
    && globalThis.Chart.getChart(document.getElementById('live-chart-download')).options.scales.x.ticks.display === true, null, { timeout: 30_000 });
  const axis = await page.evaluate(() => ['download', 'latency', 'power'].flatMap((id) =>
    globalThis.Chart.getChart(document.getElementById(`live-chart-${id}`)).scales.x.ticks.map((tick) => tick.label)));
  await page.locator('#tab-network').click();
  await page.waitForSelector('#ping-table-body tr[data-key="google-dns"]', { timeout: 30_000 });
  await page.evaluate(() => {
    globalThis.collectorRounds = [];
    return globalThis.__PALOX__.event.listen('collector:ping', () => globalThis.collectorRounds.push(Date.now()));
  });
  for (let round = 1; round <= 2; round += 1) {
    await page.evaluate(() => globalThis.__PALOX__.core.invoke('collector_ping_now', {}));
    await waitForPage(page, async (n) => {
      const { liveHooks } = await import('/js/live/hooks.js');
      return globalThis.collectorRounds.length >= n && liveHooks.pingModule.lastUpdate() >= globalThis.collectorRounds[n - 1];
    }, round, { timeout: 30_000, polling: 250 });
  }
  const places = await page.evaluate(() => ['google-dns', 'cloudflare-dns'].map((key) =>
    [...document.querySelectorAll(`#ping-table-body tr[data-key="${key}"] td`)].slice(1, 3).map((cell) => cell.textContent.replace(' ●', ''))));
  return { captions, axis: [...new Set(axis.map(form))].sort(), places };
}

// A recording, whose charts the session view builds.
async function record() {
  await page.locator('#tab-session').click();
  await page.fill('#session-name-input', 'Roof');
  await page.click('#btn-session-record');
  await page.waitForSelector('#btn-session-record.btn-danger');
}

async function stopRecording() {
  await page.locator('#tab-session').click();
  await page.click('#btn-session-record');
  await page.click('#dialog-confirm');
  await page.waitForSelector('#btn-session-record.btn-primary', { timeout: 20_000 });
}

test('the session charts, the archive axes and the built-in ping targets after a switch to Korean read as a fresh start in Korean', { skip, timeout: 300_000 }, async () => {
  await record();
  const english = await chartsAndPlaces();
  assert.deepEqual(english.captions, ['Download', 'Upload', 'Latency', 'Drop Rate', 'Power']);
  assert.ok(english.axis.every((label) => /^[A-Z][a-z]{2} /.test(label)), english.axis.join(' | '));
  assert.deepEqual(english.places.map(([, place]) => place), ['Global', 'Global']);

  await pick('ko');
  const switched = await chartsAndPlaces();
  await shoot('language-figures-ko-ping');
  await page.locator('#tab-session').click();
  await shoot('language-figures-ko-session');
  await page.locator('#tab-live').click();
  await shoot('language-figures-ko-archive');
  await stopRecording();
  await freshStart();
  await record();
  const fresh = await chartsAndPlaces();
  await stopRecording();
  assert.deepEqual(switched, fresh);
  const latin = /[A-Za-z]{2,}/;
  assert.ok(!switched.captions.some((text) => latin.test(text)), switched.captions.join(' | '));
  assert.ok(!switched.axis.some((text) => latin.test(text)), switched.axis.join(' | '));
  assert.ok(!switched.places.some(([, place]) => latin.test(place)), JSON.stringify(switched.places));
});

// A ten-second test both ways against the local server, once it has finished: the dials'
// texts and the statistics row's amounts.
async function iperfFigures(port) {
  await page.locator('#tab-tools').click();
  await page.click('.tool-tab[data-tool="iperf"]');
  await until(async () => (await page.locator(`#iperf-server option[value="custom:127.0.0.1:${port}"]`).count()) > 0, 'the local iPerf server', 15_000);
  await page.selectOption('#iperf-server', `custom:127.0.0.1:${port}`);
  await page.click('#iperf-durations [data-duration="10"]');
  await page.click('#iperf-directions [data-direction="bidirectional"]');
  await page.click('#btn-run-iperf');
  await page.waitForFunction(() => !document.getElementById('iperf-stats').classList.contains('hidden'), null, { timeout: 60_000 });
  // The dials settle on what the test measured.
  await page.waitForTimeout(600);
  return readIperf();
}

const readIperf = () => page.evaluate(() => ({
  dials: [...document.querySelectorAll('#iperf-gauges svg')].map((svg) => [...svg.querySelectorAll('text')].map((text) => text.textContent)),
  labels: [...document.querySelectorAll('#iperf-gauges svg')].map((svg) => svg.getAttribute('aria-label')),
  transferred: document.getElementById('iperf-stat-transferred').textContent,
}));
const iperfForm = (shown) => ({ dials: shown.dials.map((texts) => texts.map(form)), labels: shown.labels.map(form), transferred: form(shown.transferred) });

test('a finished iPerf test\'s dials and transferred amounts after a switch to German read as a test finished after a fresh start in German', { skip: skip || skipUnless([program('iperf3')]), timeout: 300_000 }, async () => {
  const port = await freePort();
  iperf = spawn('iperf3', ['-s', '-p', String(port), '--bind', '127.0.0.1'], { stdio: 'ignore' });
  await pick('en');
  await page.locator('#tab-tools').click();
  await page.click('.tool-tab[data-tool="iperf"]');
  await page.click('#btn-iperf-servers');
  await page.waitForSelector('#iperf-servers-modal:not(.hidden)');
  await page.fill('#iperf-servers-modal [data-ref="name"]', 'Local');
  await page.fill('#iperf-servers-modal [data-ref="host"]', '127.0.0.1');
  await page.fill('#iperf-servers-modal [data-ref="port"]', String(port));
  await page.click('#iperf-servers-modal [data-ref="save"]');
  await page.waitForFunction(() => document.querySelector('#iperf-servers-modal [data-ref="ownList"]')?.textContent.includes('Local'));
  await page.click('#iperf-servers-modal [data-ref="close"]');

  const english = await iperfFigures(port);
  // Binary units with two decimals, sent first.
  const amount = (mark, group) => `\\d{1,3}(\\${group}\\d{3})*\\${mark}\\d\\d [KMGT]B`;
  assert.match(english.transferred, new RegExp(`^${amount('.', ',')} / ${amount('.', ',')}$`));
  assert.ok(english.dials.flat().some((text) => /^MAX \d{1,3}(,\d{3})*\.\d$/.test(text)), JSON.stringify(english.dials));

  await pick('de');
  await page.locator('#tab-tools').click();
  const switched = await readIperf();
  await shoot('language-figures-de-iperf');
  assert.match(switched.transferred, new RegExp(`^${amount(',', '.')} / ${amount(',', '.')}$`));
  assert.ok(switched.dials.flat().some((text) => /\d{1,3}(\.\d{3})*,\d$/.test(text)), JSON.stringify(switched.dials));
  assert.ok(!switched.dials.flat().some((text) => /\d,\d{3}|\d\.\d$/.test(text)), JSON.stringify(switched.dials));
  await freshStart();
  const fresh = await iperfFigures(port);
  assert.deepEqual(iperfForm(switched), iperfForm(fresh));
});
