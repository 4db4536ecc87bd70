// End to end: the live view's Reboot button against the fake dish. The dialog's confirmation
// sends exactly one reboot request, the progress lasts until the dish answers again, and a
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

test('confirm sends one reboot request and the progress ends when the dish answers again', { skip, timeout: 120_000 }, async () => {
  await env.page.click('#btn-reboot-live');
  await env.page.waitForFunction(() => document.getElementById('reboot-dialog')?.style.opacity === '1');
  await env.page.click('#reboot-confirm');
  // Second clicks while the reboot runs, on the dialog and on the live view's button.
  await env.page.evaluate(() => {
    for (const id of ['reboot-confirm', 'btn-reboot-live']) document.getElementById(id).dispatchEvent(new MouseEvent('click', { bubbles: true }));
  });
  await env.page.keyboard.press('Escape');
  assert.equal(await dialogOpen(), true, 'Escape does not stop the countdown');
  await env.page.waitForFunction(() => document.getElementById('reboot-outcome')?.textContent.includes('Reboot command sent'), null, { timeout: 15_000 });
  assert.equal((await env.counts()).dish.reboot, 1);

  // The dish goes away for a while, then answers again.
  await env.setFixtures({ dish: { ...dish, refuse: true } });
  await env.page.waitForTimeout(7000);
  assert.equal(await dialogOpen(), true);
  assert.match(await outcome(), /Dish restarting…/);
  await env.setFixtures({ dish });
  await env.page.waitForFunction(() => document.getElementById('reboot-dialog')?.getAttribute('aria-hidden') === 'true', null, { timeout: 30_000 });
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
