// End to end: Escape closes every dialog of the main window, only the top one when two are
// stacked, Tab and Shift+Tab keep the focus inside each and it goes back where it was on closing,
// against the fake terminal. (The weather, location, consent and translation dialogs,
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
  { name: 'Marker Settings', open: openMarkers, isOpen: markersOpen, within: '#markers-settings-modal' },
  { name: 'the reset confirmation over Marker Settings', open: async () => { await openMarkers(); await page.click('#btn-markers-reset'); },
    isOpen: () => visible('.dialog-overlay'), under: markersOpen, within: '.dialog-overlay' },
  { name: 'the empty-label alert over Marker Settings',
    open: async () => { await page.click('#btn-markers-add'); await page.fill('#markers-settings-form-label', ''); await page.click('#markers-settings-form-save'); },
    isOpen: () => visible('.dialog-overlay'), under: markersOpen, within: '.dialog-overlay' },
  // Open since before the alert: the focus goes back to what opened Marker Settings, checked there.
  { name: 'Marker Settings with its form open', open: () => {}, isOpen: markersOpen, within: '#markers-settings-modal', back: false },
  { name: 'the iPerf servers dialog',
    open: async () => {
      await view('tools');
      // The tabs answer once the view is wired.
      await until(async () => { await page.click('.tool-tab[data-tool="iperf"]'); return visible('#btn-iperf-servers'); }, 'the iPerf tab');
      await page.click('#btn-iperf-servers');
    },
    isOpen: () => visible('#iperf-servers-modal:not(.hidden)'), within: '#iperf-servers-modal' },
  { name: 'the live chart dialog', open: async () => { await view('live'); await page.click('#live-chart-download-container [data-ref="chart-expand-btn"]'); },
    isOpen: () => visible('.chart-modal:not(.hidden)'), within: '.chart-modal:not(.hidden)' },
  { name: 'the obstruction dialog', open: () => page.click('#strip-obstruction'), isOpen: () => visible('.obstruction-modal:not(.hidden)'), within: '.obstruction-modal:not(.hidden)' },
  { name: 'the reboot dialog', open: () => page.click('#btn-reboot-live'), isOpen: rebootOpen, within: '#reboot-dialog' },
  { name: 'the stop-recording confirmation',
    open: async () => { await view('session'); await page.click('#btn-session-record'); await page.waitForTimeout(2500); await page.click('#btn-session-record'); },
    isOpen: () => visible('.dialog-overlay'), within: '.dialog-overlay' },
  { name: 'the report options', open: () => page.evaluate(() => document.dispatchEvent(new CustomEvent('session:export-pdf'))),
    isOpen: () => visible('#report-options-modal:not(.hidden)'), within: '#report-options-modal' },
  { name: 'the router chart dialog', open: async () => { await view('router'); await page.click('[data-chart-key="latency"]'); },
    isOpen: () => visible('.chart-modal:not(.hidden)'), within: '.chart-modal:not(.hidden)' },
];


// The element with the focus when a dialog is opened: the one the last click of its opening lands
// on, or else the one focused before; `focusInside` says whether the focus is inside the open dialog.
const noteOpener = () => page.evaluate(() => {
  globalThis.__opener = document.activeElement;
  globalThis.__noteOpener = () => { globalThis.__opener = document.activeElement; };
  document.addEventListener('click', globalThis.__noteOpener, { capture: true });
});
const openerNoted = () => page.evaluate(() => document.removeEventListener('click', globalThis.__noteOpener, { capture: true }));
const focusInside = (within) => page.evaluate((sel) => {
  const root = [...document.querySelectorAll(sel)].find((el) => el.checkVisibility());
  return Boolean(root && root.contains(document.activeElement));
}, within);
const focusables = (within) => page.evaluate((sel) => {
  const root = [...document.querySelectorAll(sel)].find((el) => el.checkVisibility());
  return root ? [...root.querySelectorAll('a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])')]
    .filter((el) => el.checkVisibility()).length : 0;
}, within);
const focusDescribed = () => page.evaluate(() => {
  const el = document.activeElement;
  return el ? `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}${el.className ? `.${String(el.className).split(' ').join('.')}` : ''}` : 'nothing';
});

test('Escape closes every dialog, only the top one of two; Tab and Shift+Tab stay inside each, and the focus goes back', { skip, timeout: 240_000 }, async () => {
  for (const dialog of DIALOGS) {
    await noteOpener();
    await dialog.open();
    await until(dialog.isOpen, `${dialog.name} to open`);
    await openerNoted();
    let at = '';
    await until(async () => { at = await focusDescribed(); return focusInside(dialog.within); }, () => `the focus inside ${dialog.name} (at ${at})`, 3_000);
    // Round the dialog once and a step further, forwards then backwards.
    const steps = Math.min((await focusables(dialog.within)) + 1, 30);
    for (const keyName of ['Tab', 'Shift+Tab']) {
      for (let i = 0; i < steps; i += 1) {
        await page.keyboard.press(keyName);
        assert.equal(await focusInside(dialog.within), true, `${keyName} ${i + 1} leaves ${dialog.name} for ${await focusDescribed()}`);
      }
    }
    await page.keyboard.press('Escape');
    await until(async () => !(await dialog.isOpen()), `Escape to close ${dialog.name}`, 3_000);
    if (dialog.under) assert.equal(await dialog.under(), true, `Escape over ${dialog.name} leaves the dialog under it open`);
    if (dialog.back !== false) {
      await until(async () => { at = await focusDescribed(); return page.evaluate(() => document.activeElement === globalThis.__opener); },
        () => `the focus back where it was before ${dialog.name} (at ${at})`, 3_000);
    }
  }
});
