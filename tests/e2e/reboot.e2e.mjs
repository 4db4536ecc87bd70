// End to end: the live view's Reboot button against the fake dish. The dialog opens with Cancel
// focused, its confirmation sends exactly one reboot request and it closes soon after, and a
// refused reboot shows the failure.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFixture, skip, startEnvironment } from './router-env.mjs';

let env;
let dish;

before(async () => {
  if (skip) return;
  dish = await readFixture('dish.json');
  env = await startEnvironment({ dish, router: await readFixture('router.json') });
});

after(async () => { await env?.stop(); });

const dialogOpen = () => env.page.evaluate(() => document.getElementById('reboot-dialog')?.getAttribute('aria-hidden') !== 'true');
const outcome = () => env.page.locator('#reboot-outcome').innerText();

test('the dialog opens with Cancel focused; confirm sends one reboot request and the dialog closes without waiting for the dish', { skip, timeout: 120_000 }, async () => {
  await env.page.click('#btn-reboot-live');
  await env.page.waitForFunction(() => document.getElementById('reboot-dialog')?.style.opacity === '1');
  await env.page.waitForFunction(() => document.activeElement?.id === 'reboot-cancel', null, { timeout: 5_000 });
  await env.page.click('#reboot-confirm');
  // Second clicks while the reboot runs, on the dialog and on the live view's button.
  await env.page.evaluate(() => {
    for (const id of ['reboot-confirm', 'btn-reboot-live']) document.getElementById(id).dispatchEvent(new MouseEvent('click', { bubbles: true }));
  });
  await env.page.keyboard.press('Escape');
  assert.equal(await dialogOpen(), true, 'Escape does not stop the countdown');
  await env.page.waitForFunction(() => document.getElementById('reboot-outcome')?.textContent.includes('Reboot command sent'), null, { timeout: 15_000 });
  assert.match(await outcome(), /Dish restarting…/);
  assert.equal((await env.counts()).dish.reboot, 1);

  // The dish goes away and stays away: the dialog closes all the same.
  await env.setFixtures({ dish: { ...dish, refuse: true } });
  await env.page.waitForFunction(() => document.getElementById('reboot-dialog')?.getAttribute('aria-hidden') === 'true', null, { timeout: 15_000 });
  await env.setFixtures({ dish });
  assert.equal((await env.counts()).dish.reboot, 1, 'exactly one request');
});

test('a refused reboot shows the failure with the request\'s error', { skip, timeout: 60_000 }, async () => {
  const refusing = structuredClone(dish);
  refusing.commands.reboot = { status: { code: 9, message: 'reboot refused by policy' } };
  await env.setFixtures({ dish: refusing });
  await env.page.click('#btn-reboot-live');
  await env.page.waitForFunction(() => document.getElementById('reboot-dialog')?.style.opacity === '1');
  await env.page.click('#reboot-confirm');
  await env.page.waitForFunction(() => document.getElementById('reboot-outcome')?.textContent.includes('Reboot failed'), null, { timeout: 20_000 });
  assert.match(await outcome(), /reboot refused by policy/);
  await env.page.click('#reboot-close');
  await env.page.waitForFunction(() => document.getElementById('reboot-dialog')?.getAttribute('aria-hidden') === 'true');
  assert.equal((await env.counts()).dish.reboot, 2);
  assert.deepEqual(env.pageErrors, []);
});
