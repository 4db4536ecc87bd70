// End to end: keys typed into Settings → Network of the page that `palox --headless` serves land
// in their fields at xdotool's speed: the dish address, then the router address in two halves
// around the dish's first answer at the saved address, each saved as the focus moves on. Keys
// typed while the page itself takes the focus from the field (its section hidden under it, a
// dialog opening over it) switch no view and turn no blur mode on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { activityLog, createEnv, passSplash, skip, until } from './splash-env.mjs';

// xdotool type's own pause between keys.
const KEY_DELAY_MS = 12;

let env;
let terminal;
let page;
before(async () => {
  if (skip) return;
  env = await createEnv();
  terminal = await env.startFakeTerminal();
  await env.writeConfig();
  await env.startPalox();
  page = await env.openPage();
  await passSplash(page);
});
after(async () => { await env?.close(); });

async function openNetwork() {
  if (!(await page.locator('#panel-settings').isVisible())) await page.locator('#tab-settings').click();
  await page.locator('.settings-nav-item[data-target="settings-network"]').click();
  await page.waitForSelector('#settings-network:not(.hidden)');
}

// Clicks the field (or tabs into it) and empties it.
async function enter(id, { byTab = false } = {}) {
  if (byTab) await page.keyboard.press('Tab');
  else await page.locator(`#${id}`).click();
  await page.waitForFunction((want) => document.activeElement?.id === want, id);
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Backspace');
}

const typeKeys = (text) => page.keyboard.type(text, { delay: KEY_DELAY_MS });

const pageState = () => page.evaluate(async () => {
  const n = (await import('/js/config/config.js')).getNetworkSettings();
  return {
    dish: n.dishAddress, router: n.routerAddress, view: document.querySelector('rail-nav').getActive(),
    privacy: document.documentElement.classList.contains('privacy-mode'),
    section: [...document.querySelectorAll('#settings-content > .settings-section')].find((s) => !s.classList.contains('hidden'))?.id,
  };
});

test('the dish and router addresses typed in a row land in their fields and are stored, around the dish\'s first answer', { skip, timeout: 120_000 }, async () => {
  await openNetwork();
  await enter('setting-dish-address');
  await typeKeys(terminal.dish);
  await enter('setting-router-address', { byTab: true });
  const half = Math.floor(terminal.router.length / 2);
  await typeKeys(terminal.router.slice(0, half));
  await until(async () => (await activityLog(page)).includes('Connected to dish'), 'the dish to answer at the saved address', 60_000);
  await typeKeys(terminal.router.slice(half));
  await page.keyboard.press('Tab');
  await until(async () => (await pageState()).router === terminal.router, 'the router address to be stored', 10_000);
  assert.deepEqual(await pageState(), {
    dish: terminal.dish, router: terminal.router, view: 'settings', privacy: false, section: 'settings-network',
  });
  assert.equal(await page.locator('#setting-router-address').inputValue(), terminal.router);
  await until(async () => (await env.readConfig()).network.routerAddress === terminal.router, 'config.json to hold the router address');
});

test('keys typed after the page took the focus from the field switch no view and turn no blur on', { skip, timeout: 60_000 }, async () => {
  const takers = [
    ['its section hidden under it', async () => {
      const { settingsView } = await import('/js/startup/startup.js');
      settingsView.showSettingsSection('settings-general');
    }],
    ['a dialog opening over it', async () => {
      const { confirmDialog } = await import('/js/ui/dialogs.js');
      confirmDialog('Opened over the field');
    }],
  ];
  for (const [label, takeFocus] of takers) {
    await openNetwork();
    await enter('setting-router-address');
    await typeKeys('192.168.');
    await page.evaluate(takeFocus);
    // A digit is a view's key and "0" toggles blur mode (three times here: on at the end).
    await typeKeys('1.1:9000');
    const state = await pageState();
    assert.equal(state.view, 'settings', label);
    assert.equal(state.privacy, false, label);
    assert.equal(state.router, terminal.router, `${label}: the partial address is not stored`);
    if (await page.locator('#dialog-cancel').count()) await page.locator('#dialog-cancel').click();
    // The user clicks on: the rail's keys work again.
    await page.locator('#settings-content').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('5');
    await page.waitForFunction(() => document.querySelector('rail-nav').getActive() === 'devices');
  }
});

// Every text field of every view, inner tab and Settings section, typed into at full speed right
// after its click (digits are views' keys, "0" is blur mode, "," opens Settings).
test('every text field of every view holds what is typed at full speed right after its click', { skip, timeout: 300_000 }, async () => {
  await page.locator('#tab-live').click();
  const faults = [];
  let typed = 0;
  for (const view of ['live', 'session', 'network', 'tools', 'devices', 'router', 'starlink', 'alerts', 'debug', 'settings']) {
    await page.locator(`#tab-${view}`).click();
    await page.waitForSelector(`#panel-${view}:not(.hidden)`);
    const places = view === 'settings'
      ? await page.locator('.settings-nav-item').evaluateAll((items) => items.map((b) => `.settings-nav-item[data-target="${b.dataset.target}"]`))
      : ['', ...await page.locator(`#panel-${view} [role="tablist"] > button`).evaluateAll((tabs) => tabs
        .filter((b) => b.checkVisibility()).map((b, i) => { b.dataset.typingTab = `${b.closest('[id^="panel-"]').id}-${i}`; return `[data-typing-tab="${b.dataset.typingTab}"]`; }))];
    for (const [p, place] of places.entries()) {
      if (place) await page.locator(place).click();
      await page.waitForTimeout(300);
      const fields = await page.evaluate(({ root, prefix }) => {
        const editable = (el) => el.matches('textarea, input:not([type]), input[type=text], input[type=search], input[type=number], '
          + 'input[type=url], input[type=email], input[type=password], input[type=tel]') && !el.disabled && !el.readOnly && el.checkVisibility();
        return [...document.querySelectorAll(`${root} input, ${root} textarea`)].filter(editable)
          .map((f, i) => { f.dataset.typingCheck = `${prefix}-${i}`; return [f.dataset.typingCheck, f.type === 'number' ? '1230' : '127.0.0.1']; });
      }, { root: `#panel-${view}`, prefix: `${view}-${p}` });
      for (const [tag, text] of fields) {
        const field = page.locator(`[data-typing-check="${tag}"]`);
        await field.click();
        await page.keyboard.press('Control+a');
        await page.keyboard.type(text, { delay: 0 });
        typed += 1;
        const state = await page.evaluate((sel) => ({
          value: document.querySelector(sel)?.value, view: document.querySelector('rail-nav').getActive(),
          privacy: document.documentElement.classList.contains('privacy-mode'),
        }), `[data-typing-check="${tag}"]`);
        if (state.value !== text || state.view !== view || state.privacy) {
          faults.push(`${view} ${place} ${tag}: ${JSON.stringify(state)}`);
          if (state.view !== view) await page.locator(`#tab-${view}`).click();
          if (state.privacy) await page.locator('.rail-item[data-rail-action="toggle-privacy"]').first().click();
        }
      }
    }
  }
  assert.ok(typed >= 10, `only ${typed} text fields found`);
  assert.deepEqual(faults, []);
});
