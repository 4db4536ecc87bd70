// End to end: ping targets and the ping dashboard against the fake terminal. The router names no
// targets, so a custom target on 127.0.0.1 added in the settings is the only one: it shows in the
// dashboard with its latency, can be pinned and is pinged by the collector; deleting it empties
// the collector's list and no further ping rows are stored.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { invokeInPage, readFixture, skip, startEnvironment } from './router-env.mjs';
import { waitForPage } from './page-wait.mjs';

let env;

before(async () => {
  if (skip) return;
  const router = await readFixture('router.json');
  router.commands.get_ping.answer.getPing.results = {};
  env = await startEnvironment({ dish: await readFixture('dish.json'), router });
});

after(async () => { await env?.stop(); });

const call = async (name, args = {}) => {
  const { value, error } = await invokeInPage(env.page, name, args);
  if (error) throw new Error(`${name}: ${error}`);
  return typeof value === 'string' && /^[[{]/.test(value) ? JSON.parse(value) : value;
};
const status = () => call('get_collector_status');

async function storedPings() {
  await call('collector_flush_now');
  await env.page.waitForTimeout(500);
  const { deviceId } = await status();
  const rows = await call('query_ping_samples_cmd', { deviceId, fromTs: 0, toTs: Date.now() + 60_000 });
  return rows.filter((r) => r.targetKey === '127.0.0.1').length;
}

async function openPingSettings() {
  await env.page.click('#tab-settings');
  await env.page.click('.settings-nav-item[data-target="settings-ping"]');
  await env.page.waitForSelector('#btn-add-ping-target', { state: 'visible', timeout: 15_000 });
}

test('a custom target added in the settings reaches the collector and the dashboard', { skip, timeout: 90_000 }, async () => {
  await waitForPage(env.page, async () => {
    const s = JSON.parse(await window.__PALOX__.core.invoke('get_collector_status', {}));
    return s.running && s.deviceId;
  }, null, { timeout: 30_000, polling: 500 });
  await openPingSettings();
  await env.page.click('#btn-add-ping-target');
  await env.page.fill('#ping-target-form-address', '127.0.0.1');
  await env.page.fill('#ping-target-form-label', 'Loopback');
  await env.page.press('#ping-target-form-address', 'Enter');
  await env.page.waitForFunction(() => document.getElementById('ping-targets-count')?.textContent === '1 of 10');
  await waitForPage(env.page, async () => JSON.parse(await window.__PALOX__.core.invoke('get_collector_status', {})).targetCount === 1,
    null, { timeout: 10_000, polling: 250 });

  await env.page.click('#tab-network');
  await env.page.waitForFunction(() => {
    const row = document.querySelector('#ping-table-body tr[data-key="127.0.0.1"]');
    return row && /\d+\.\d/.test(row.querySelector('.ping-latency')?.textContent ?? '');
  }, null, { timeout: 30_000 });
  const cells = await env.page.locator('#ping-table-body tr[data-key="127.0.0.1"] td').allInnerTexts();
  assert.match(cells[1], /^Loopback ●$/);
  assert.equal(cells[2], 'Custom');
  assert.equal(cells[4], '0.0%');
  assert.match(await env.page.locator('#ping-reachable').innerText(), /^1\/1$/);

  await env.page.click('#ping-table-body tr[data-key="127.0.0.1"] .ping-pin');
  await env.page.waitForFunction(() => document.querySelector('#ping-pinned-list li')?.textContent.includes('Loopback (Custom)'));
  await env.page.click('.ping-tab[data-tab="charts"]');
  await env.page.waitForFunction(() => /Other \d+ms/.test(document.getElementById('ping-regional-legend')?.textContent ?? ''), null, { timeout: 10_000 });

  await call('collector_ping_now');
  await waitForPage(env.page, async () => {
    await window.__PALOX__.core.invoke('collector_flush_now', {});
    const s = JSON.parse(await window.__PALOX__.core.invoke('get_collector_status', {}));
    const rows = JSON.parse(await window.__PALOX__.core.invoke('query_ping_samples_cmd', { deviceId: s.deviceId, fromTs: 0, toTs: Date.now() + 60_000 }));
    return rows.some((r) => r.targetKey === '127.0.0.1' && r.success);
  }, null, { timeout: 30_000, polling: 1000 });
});

test('a collector ping cycle updates the dashboard\'s figures and its pinned chart', { skip, timeout: 90_000 }, async () => {
  await env.page.click('#tab-network');
  await env.page.click('.ping-tab[data-tab="charts"]');
  // Pings run once a minute: the last one is seconds old before the cycle asked for below.
  await env.page.waitForFunction(() => /\d/.test(document.getElementById('ping-updated')?.textContent ?? ''), null, { timeout: 30_000 });
  const points = () => env.page.evaluate(() => {
    const chart = globalThis.Chart?.getChart(document.getElementById('ping-chart-pinned'));
    return chart?.data.datasets[0]?.data.filter((p) => p.y !== null).length ?? 0;
  });
  const before = await points();
  await call('collector_ping_now');
  await env.page.waitForFunction(() => document.getElementById('ping-updated')?.textContent === 'Just now', null, { timeout: 30_000 });
  await env.page.waitForFunction((n) => {
    const chart = globalThis.Chart?.getChart(document.getElementById('ping-chart-pinned'));
    return (chart?.data.datasets[0]?.data.filter((p) => p.y !== null).length ?? 0) > n;
  }, before, { timeout: 10_000 });
  assert.match(await env.page.locator('#ping-table-body tr[data-key="127.0.0.1"] .ping-latency').innerText(), /^\d+\.\d$/);
  // Pinned and custom, the target has two lines: its pinned label and the custom line.
  assert.match(await env.page.locator('#ping-pinned-legend').innerText(), /^Loopback \(Custom\)\s+\d+ms\s+Custom: Loopback\s+\d+ms$/);
});

test('deleting every target stops the collector\'s pings', { skip, timeout: 90_000 }, async () => {
  await openPingSettings();
  await env.page.click('#ping-targets-list .ping-target-delete');
  await env.page.click('#dialog-confirm');
  await env.page.waitForFunction(() => document.getElementById('ping-targets-count')?.textContent === '0 of 10');
  await waitForPage(env.page, async () => JSON.parse(await window.__PALOX__.core.invoke('get_collector_status', {})).targetCount === 0,
    null, { timeout: 10_000, polling: 250 });
  await env.page.waitForTimeout(12_000); // a cycle already running has finished and its rows are flushed
  const before = await storedPings();
  await call('collector_ping_now');
  await env.page.waitForTimeout(3000);
  assert.equal(await storedPings(), before, 'no new ping rows after the list was emptied');
  await env.page.click('#tab-network');
  await env.page.waitForFunction(() => !document.querySelector('#ping-table-body tr[data-key="127.0.0.1"]'));
  assert.deepEqual(env.pageErrors, []);
});
