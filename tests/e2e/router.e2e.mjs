// End to end: the router view against the fake terminal's router fixture. It shows the router's
// status, clients and latency and the cards drawn from its Wi-Fi configuration; its trend history is saved per router and survives a restart of
// the program; a router id that would leave the history folder is refused.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { join, relative } from 'node:path';
import { invokeInPage, readFixture, skip, startEnvironment } from './router-env.mjs';
import { until } from './splash-env.mjs';

let env;
let router;
const ROUTER_ID = 'ut01000000-00000000-00abcdef';
const PUBLIC_IP = { ip: '203.0.113.7', country: 'GB' };

before(async () => {
  if (skip) return;
  router = await readFixture('router.json');
  env = await startEnvironment({ dish: await readFixture('dish.json'), router, publicIp: PUBLIC_IP });
});

after(async () => { await env?.stop(); });

const text = (ref) => env.page.locator(`#panel-router [data-ref="${ref}"]`).innerText();
const historyFile = (id) => join(env.appData, 'router-history', `${id}.json`);
const savedSamples = async (id) => JSON.parse(await readFile(historyFile(id), 'utf8'));
// The history saved for a router, once the file is there and its samples satisfy `enough`.
async function savedWhen(id, enough) {
  let samples = null;
  await until(async () => {
    samples = await savedSamples(id).catch(() => null);
    return samples !== null && enough(samples);
  }, `the saved history of ${id}`, 30_000);
  return samples;
}

async function allFiles(dir) {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...await allFiles(path));
    else out.push(relative(env.tmp, path));
  }
  return out;
}

// Clicking the tab of the view already shown leaves and enters it again, which drops its Wi-Fi
// configuration until the next batch of details, minutes later.
async function openRouterView() {
  if (await env.page.getAttribute('#tab-router', 'aria-selected') !== 'true') await env.page.click('#tab-router');
  await env.page.waitForFunction(() => document.querySelector('#panel-router [data-ref="routerStatusText"]')?.textContent === 'Online',
    null, { timeout: 30_000 });
}

// The points of the latency chart, drawn from the view's history: the samples come with the
// router's statuses, one every 10 s after the first.
const latencyPoints = () => env.page.evaluate(() => {
  const canvas = document.querySelector('#panel-router [data-ref="trendLatencyCanvas"]');
  return window.Chart?.getChart?.(canvas)?.data.datasets[0]?.data.filter((p) => p.y !== null).length ?? 0;
});

// Waits until the chart's points satisfy `enough`.
async function waitForPoints(enough, what) {
  const end = Date.now() + 60_000;
  for (let n = await latencyPoints(); !enough(n); n = await latencyPoints()) {
    if (Date.now() > end) throw new Error(`the latency chart never had ${what}: ${n} points`);
    await env.page.waitForTimeout(250);
  }
}

// Leaving the view saves the history.
async function leaveRouterView() {
  await env.page.click('#tab-live');
}

test('the router view shows the fixture\'s status, clients and latency', { skip, timeout: 60_000 }, async () => {
  await openRouterView();
  const status = router.commands.get_status.answer.wifiGetStatus;
  assert.equal(await text('routerModel'), status.deviceInfo.hardwareVersion);
  assert.equal(await text('routerFirmware'), status.deviceInfo.softwareVersion);
  assert.equal(await text('routerUptime'), '12h 0m');
  assert.match(await text('dhcpContent'), /laptop\s*192\.168\.1\.20\s*aa:bb:cc:dd:ee:01/);
  assert.match(await text('latencyChainContent'), new RegExp(`Internet\\s*${status.pingLatencyMs.toFixed(1)} ms`));
  const totals = await env.page.locator('#panel-router [data-ref="waterfallRows"] .waterfall-bar').allInnerTexts();
  // The device writes every latency field, so the PoP IPv6 hop comes with its default 0.
  assert.deepEqual(totals, [status.dishPingLatencyMs, status.popPingLatencyMs, 0, status.pingLatencyMs].map((v) => v.toFixed(1)));
  assert.match(await text('wanContent'), /100\.64\.12\.34\s*CGNAT/);
  assert.match(await text('systemContent'), /Uptime\s*12h 0m[\s\S]*Dish\s*ut01000000-00000000-00abcdef/);
  await env.page.waitForFunction(() => document.querySelector('#panel-router [data-ref="interfacesContent"]')?.textContent.includes('eth0'),
    null, { timeout: 15_000 });
  assert.match(await text('interfacesContent'), /eth0.*1 Gbps/s);
});

test('the router view fills the Wi-Fi, DHCP range, QoS and mode cards from the router\'s Wi-Fi configuration', { skip, timeout: 60_000 }, async () => {
  await openRouterView();
  const config = router.commands.wifi_get_config.answer.wifiGetConfig.wifiConfig;
  await env.page.waitForFunction(() => document.querySelectorAll('#panel-router [data-ref="wifiBssContent"] .wifi-card').length > 0,
    null, { timeout: 15_000 });
  const heads = await env.page.locator('#panel-router [data-ref="wifiBssContent"] .wifi-head').allInnerTexts();
  const expected = config.networks.flatMap((n) => n.basicServiceSets.map((s) => `${s.band === 'RF_2GHZ' ? '2.4 GHz' : '5 GHz'} ${s.ssid}`));
  assert.deepEqual(heads.map((h) => h.replace(/\s+/g, ' ').trim()), expected);
  assert.equal(expected.length, 4);
  const lan = config.networks.find((n) => n.domain === 'lan');
  assert.match(await text('dhcpContent'), new RegExp(`lan[\\s\\S]*\\.${lan.dhcpv4Start}\u2013\\.${lan.dhcpv4End}`));
  const cake = config.wanCakeRateLimit;
  assert.match(await text('qosContent'), new RegExp(`CAKE Rate Limit[\\s\\S]*Bandwidth\\s*${cake.bandwidth} Mbps[\\s\\S]*`
    + `Priority Queue\\s*${{ DIFFSERV4: 'DiffServ4' }[cake.priorityQueueParameter]}[\\s\\S]*ACK Filter\\s*${{ ACK_FILTER: 'Normal' }[cake.ackFilter]}[\\s\\S]*Manual RTT\\s*Auto`));
  const badges = await env.page.locator('#panel-router [data-ref="firmwareContent"] .router-badge').evaluateAll(
    (nodes) => nodes.map((n) => `${n.textContent.trim()}:${n.classList.contains('on') ? 'on' : 'off'}`));
  // The router writes every flag, so the two it leaves unset come as false.
  assert.deepEqual(badges, ['Bypass:on', 'AP Mode:off', 'Repeater:off', 'Secure DNS:on']);
});

test('the trend history is saved per router and survives a restart', { skip, timeout: 150_000 }, async () => {
  await openRouterView();
  // The first status loads the history; every later one (every 10 s) adds a sample.
  await waitForPoints((n) => n > 0, 'a point');
  await leaveRouterView();
  const before = await savedWhen(ROUTER_ID, (samples) => samples.length >= 1);
  assert.ok(before.length >= 1, `saved ${before.length} samples`);
  assert.equal(before[0].pop_latency, router.commands.get_status.answer.wifiGetStatus.popPingLatencyMs);

  await env.restartProgram();
  await openRouterView();
  await waitForPoints((n) => n > before.length, `more than ${before.length} points`);
  await leaveRouterView();
  const afterRestart = await savedWhen(ROUTER_ID, (samples) => samples.length > before.length);
  assert.ok(afterRestart.length > before.length, `${afterRestart.length} samples after the restart`);
  assert.deepEqual(afterRestart.slice(0, before.length).map((s) => s.t), before.map((s) => s.t), 'the old samples were loaded and kept');
  await openRouterView();
  await env.page.waitForFunction(() => document.querySelector('#panel-router [data-ref="trendsEmptyState"]')?.classList.contains('hidden'),
    null, { timeout: 15_000 });
  // The latency chart is drawn from the loaded history.
  const drawn = await env.page.waitForFunction(() => {
    const canvas = document.querySelector('#panel-router [data-ref="trendLatencyCanvas"]');
    const chart = window.Chart?.getChart?.(canvas);
    return chart ? chart.data.datasets.map((d) => d.data.filter((p) => p.y !== null).length) : null;
  }, null, { timeout: 15_000 });
  const [dishPoints, popPoints] = await drawn.jsonValue();
  assert.ok(dishPoints >= afterRestart.length && popPoints >= afterRestart.length, `${dishPoints}, ${popPoints} points`);
  assert.match(await text('trendsRecordingNote'), /^Recording… \d+ min of data$/);

  await env.page.click('#panel-router [data-chart-key="latency"]');
  const modal = env.page.locator('.router-chart-modal');
  await modal.locator('[data-ref="stat-max"]').filter({ hasText: 'ms' }).waitFor({ timeout: 5000 });
  assert.equal(await modal.locator('[data-ref="modal-title"]').innerText(), 'Latency');
  await env.page.keyboard.press('Escape');
  await env.page.waitForFunction(() => document.querySelector('.router-chart-modal')?.classList.contains('hidden'));
});

// The strip footer's WAN and public address once both are known.
async function footerAddresses() {
  const read = await env.page.waitForFunction(() => {
    const text = (name) => document.querySelector(`#strip-footer [data-bind="${name}"]`)?.textContent ?? '';
    const wan = text('wan');
    const publicIp = text('public-ip');
    return wan !== '\u2014' && wan !== '' && publicIp !== '\u2014' && publicIp !== '' ? { wan, publicIp } : null;
  }, null, { timeout: 30_000 });
  return read.jsonValue();
}

test('after the page is loaded again the router view and the strip\'s addresses come back', { skip, timeout: 120_000 }, async () => {
  const status = router.commands.get_status.answer.wifiGetStatus;
  const wan = status.ipv4WanAddress.split('/')[0];
  await openRouterView();
  assert.deepEqual(await footerAddresses(), { wan, publicIp: `\u{1F1EC}\u{1F1E7} ${PUBLIC_IP.ip}` });

  await env.reloadPage();
  // The collector runs on with the router answering; the new page is told what it knows.
  await openRouterView();
  assert.equal(await text('routerModel'), status.deviceInfo.hardwareVersion);
  assert.ok(await env.page.locator('#panel-router [data-ref="routerEmptyState"]').isHidden(), 'the empty state is hidden');
  assert.match(await text('wanContent'), /100\.64\.12\.34\s*CGNAT/);
  assert.deepEqual(await footerAddresses(), { wan, publicIp: `\u{1F1EC}\u{1F1E7} ${PUBLIC_IP.ip}` });
  assert.deepEqual(env.pageErrors, []);
});

test('a router id with "../" is refused and nothing is written outside the history folder', { skip, timeout: 90_000 }, async () => {
  const hostile = structuredClone(router);
  hostile.commands.get_status.answer.wifiGetStatus.dishId = '../../../escape';
  const filesBefore = await allFiles(env.tmp);
  await env.setFixtures({ router: hostile });
  await openRouterView();
  // Leaving the view saves the history of the router it has taken, once that history has loaded.
  // Its points tell nothing of which router it is: the store's rows may give the new one more
  // than the old one had, so the view is left and entered until the new router's file is there.
  await until(async () => {
    await leaveRouterView();
    if (await savedSamples('escape').then(() => true, () => false)) return true;
    await env.page.waitForTimeout(500);
    await openRouterView();
    return false;
  }, 'the saved history of the new router', 60_000);
  const written = (await allFiles(env.tmp)).filter((f) => !filesBefore.includes(f) && /escape/.test(f));
  assert.deepEqual(written, [relative(env.tmp, historyFile('escape'))]);

  for (const id of ['../../../escape', '..', 'a/b', 'C:x', '']) {
    const answer = await invokeInPage(env.page, 'save_router_history', { routerId: id, data: '[]' });
    assert.deepEqual(answer, { error: 'Invalid router_id' }, id);
    assert.deepEqual(await invokeInPage(env.page, 'load_router_history', { routerId: id }), { error: 'Invalid router_id' }, id);
  }
  assert.deepEqual((await allFiles(env.tmp)).filter((f) => /escape/.test(f)), [relative(env.tmp, historyFile('escape'))]);
  assert.deepEqual(env.pageErrors, []);
});
