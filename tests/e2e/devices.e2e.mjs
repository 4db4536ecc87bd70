// End to end: the devices view against the fake router's clients: the list with names, renaming,
// and the CSV export, which a spreadsheet library reads as text even for a formula-like name.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { readFixture, routerFixtureWithClients, skip, startEnvironment } from './router-env.mjs';

const XLSX = createRequire(import.meta.url)('xlsx-js-style');
const FORMULA = '=cmd|\' /C calc\'!A0, "quoted"';
let env;

before(async () => {
  if (skip) return;
  env = await startEnvironment({ dish: await readFixture('dish.json'), router: await routerFixtureWithClients() });
});

after(async () => { await env?.stop(); });

const names = () => env.page.locator('#devices-table .device-name').allInnerTexts();

test('the devices view lists the dish and the router\'s clients with their names', { skip, timeout: 60_000 }, async () => {
  await env.page.click('#tab-devices');
  await env.page.waitForFunction(() => document.getElementById('device-count')?.textContent === '2 devices online', null, { timeout: 30_000 });
  assert.deepEqual(await names(), [FORMULA, 'laptop']);
  const cells = await env.page.locator('#devices-table tr.device-row').nth(1).locator('td').allInnerTexts();
  assert.deepEqual(cells.map((c) => c.trim()), ['laptop', '192.168.1.20', 'aa:bb:cc:dd:ee:01', 'RF_5GHZ', '-52 dBm', '1h 0m']);
  await env.page.waitForFunction(() => document.getElementById('terminal-type')?.textContent === 'Standard', null, { timeout: 15_000 });
  assert.equal(await env.page.locator('#terminal-id').innerText(), 'ut01000000-00000000-...');
  assert.equal(await env.page.locator('#terminal-cpu').innerText(), 'Catson');
});

test('a client renamed in the view keeps its name in the settings', { skip, timeout: 30_000 }, async () => {
  await env.page.locator('#devices-table .device-name', { hasText: 'laptop' }).click();
  const box = env.page.locator('#devices-table .device-name-input');
  await box.fill('Work laptop');
  await box.press('Enter');
  await env.page.waitForFunction(() => [...document.querySelectorAll('#devices-table .device-name')].some((n) => n.textContent === 'Work laptop'));
  await env.page.waitForTimeout(500);
  const saved = JSON.parse(await readFile(join(env.appData, 'config.json'), 'utf8'));
  assert.deepEqual(saved.clientDevices['aa:bb:cc:dd:ee:01'], { name: 'Work laptop' });
});

test('the CSV export opens as text in a spreadsheet library', { skip, timeout: 30_000 }, async () => {
  const [download] = await Promise.all([env.page.waitForEvent('download'), env.page.click('#btn-export-devices')]);
  assert.match(download.suggestedFilename(), /^palox-devices-\d{13}\.csv$/);
  const csv = await readFile(await download.path(), 'utf8');
  const sheet = XLSX.read(csv, { type: 'string' }).Sheets.Sheet1;
  assert.deepEqual(['A1', 'B1', 'E1'].map((c) => sheet[c].v), ['Name', 'IP Address', 'Signal (dBm)']);
  const names = ['A2', 'A3'].map((c) => sheet[c]);
  const formulaCell = names.find((c) => String(c.v).includes('calc'));
  assert.equal(formulaCell.t, 's');
  assert.equal(formulaCell.f, undefined, 'not read as a formula');
  assert.equal(formulaCell.v, `'${FORMULA}`);
  assert.ok(names.some((c) => c.v === 'Work laptop'));
  // The toast names the file the user looks for in Downloads.
  await env.page.waitForFunction((name) => document.getElementById('action-banner-text')?.textContent === `Saved to Downloads: ${name}`,
    download.suggestedFilename(), { timeout: 5000 });
  assert.deepEqual(env.pageErrors, []);
});
