// End to end: Escape closes every dialog of the main window, only the top one when two are
// stacked, against the fake terminal. (The weather, location, consent and translation dialogs,
// which need a service or a position of their own, have their Escape cases in weather, gps,
// startup-states and translation.)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createEnv, passSplash, skip, until } from './splash-env.mjs';

let env;
let page;
before(async () => {
  if (skip) return;
  env = await createEnv();
  const terminal = await env.startFakeTerminal();
  await env.writeConfig({ network: { dishAddress: terminal.dish, routerAddress: terminal.router, connectTimeoutSecs: 2, requestTimeoutSecs: 2 } });
  await env.startPalox();
  page = await env.openPage();
  await passSplash(page);
  await page.waitForFunction(() => document.querySelector('#strip-download [data-ref="value"]')?.textContent !== '\u2014', null, { timeout: 20_000 });
});
after(async () => { await env?.close(); });

const visible = (selector) => page.locator(selector).first().isVisible();
const view = (id) => page.locator(`#tab-${id}`).click();
const rebootOpen = () => page.evaluate(() => document.getElementById('reboot-dialog')?.style.opacity === '1');

// Each dialog: how a user opens it, and whether it is open. `under`: a dialog that stays open
// below it once Escape has closed it.
const markersOpen = () => visible('#markers-settings-modal:not(.hidden)');
async function openMarkers() {
  if (await markersOpen()) return;
  await view('session');
  await page.click('#btn-markers-settings');
}
const DIALOGS = [
  { name: 'Marker Settings', open: openMarkers, isOpen: markersOpen },
  { name: 'the reset confirmation over Marker Settings', open: async () => { await openMarkers(); await page.click('#btn-markers-reset'); },
    isOpen: () => visible('.dialog-overlay'), under: markersOpen },
  { name: 'the empty-label alert over Marker Settings',
    open: async () => { await page.click('#btn-markers-add'); await page.fill('#markers-settings-form-label', ''); await page.click('#markers-settings-form-save'); },
    isOpen: () => visible('.dialog-overlay'), under: markersOpen },
  { name: 'Marker Settings with its form open', open: () => {}, isOpen: markersOpen },
  { name: 'the iPerf servers dialog',
    open: async () => {
      await view('tools');
      // The tabs answer once the view is wired.
      await until(async () => { await page.click('.tool-tab[data-tool="iperf"]'); return visible('#btn-iperf-servers'); }, 'the iPerf tab');
      await page.click('#btn-iperf-servers');
    },
    isOpen: () => visible('#iperf-servers-modal:not(.hidden)') },
  { name: 'the live chart dialog', open: async () => { await view('live'); await page.click('#live-chart-download-container [data-ref="chart-expand-btn"]'); },
    isOpen: () => visible('.chart-modal:not(.hidden)') },
  { name: 'the obstruction dialog', open: () => page.click('#strip-obstruction'), isOpen: () => visible('.obstruction-modal:not(.hidden)') },
  { name: 'the reboot dialog', open: () => page.click('#btn-reboot-live'), isOpen: rebootOpen },
  { name: 'the stop-recording confirmation',
    open: async () => { await view('session'); await page.click('#btn-session-record'); await page.waitForTimeout(2500); await page.click('#btn-session-record'); },
    isOpen: () => visible('.dialog-overlay') },
  { name: 'the report options', open: () => page.evaluate(() => document.dispatchEvent(new CustomEvent('session:export-pdf'))),
    isOpen: () => visible('#report-options-modal:not(.hidden)') },
  { name: 'the router chart dialog', open: async () => { await view('router'); await page.click('[data-chart-key="latency"]'); },
    isOpen: () => visible('.chart-modal:not(.hidden)') },
];


test('Escape closes every dialog, only the top one of two', { skip, timeout: 180_000 }, async () => {
  for (const dialog of DIALOGS) {
    await dialog.open();
    await until(dialog.isOpen, `${dialog.name} to open`);
    await page.keyboard.press('Escape');
    await until(async () => !(await dialog.isOpen()), `Escape to close ${dialog.name}`, 3_000);
    if (dialog.under) assert.equal(await dialog.under(), true, `Escape over ${dialog.name} leaves the dialog under it open`);
  }
});
