// End to end: names from the network that carry markup — a DHCP client, a lease's host name,
// the dish's and the router's versions and a DHCP domain from the fake terminal, a place
// from a stand-in geocoder — reach the page as text: shown as written, and nothing of them runs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFixture, routerFixtureWithClients, skip, startEnvironment } from './router-env.mjs';

const mark = (who) => `<img src=x onerror="window.__pwned=(window.__pwned||[]).concat('${who}')">`;
const CLIENT = mark('client');
const PLACE = `<script>window.__pwned=['place']</script>`;
let env, geocoder, geocoderAsked = 0;

before(async () => {
  if (skip) return;
  geocoder = createServer((req, res) => {
    geocoderAsked += 1;
    res.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
    res.end(JSON.stringify([{ lat: '48.1372', lon: '11.5756', display_name: PLACE, name: PLACE }]));
  });
  await new Promise((r) => geocoder.listen(0, '127.0.0.1', r));
  const dish = await readFixture('dish.json');
  const info = dish.commands.get_device_info.answer.getDeviceInfo.deviceInfo;
  info.hardwareVersion = mark('dish');
  info.softwareVersion = `<b onmouseover="window.__pwned=['dish-sw']">2026</b>`;
  const router = await routerFixtureWithClients();
  const status = router.commands.get_status.answer.wifiGetStatus;
  status.clients[0].name = CLIENT;
  status.deviceInfo.hardwareVersion = mark('router');
  status.dhcpServers[0].domain = mark('domain');
  status.dhcpServers[0].leases[0].hostname = mark('lease');
  const local = `http://127.0.0.1:${geocoder.address().port}`;
  env = await startEnvironment({
    dish, router,
    config: { mapServices: { tileBaseUrl: '', rasterBaseUrl: 'http://127.0.0.1:9', placeSearchBaseUrl: local, docsBaseUrl: 'http://127.0.0.1:9' } },
  });
});

after(async () => {
  await env?.stop();
  await new Promise((r) => (geocoder ? geocoder.close(r) : r()));
});

const injected = () => env.page.evaluate(() => ({
  pwned: window.__pwned ?? null,
  elements: document.querySelectorAll('img[src="x"], b[onmouseover]').length
    + [...document.scripts].filter((script) => script.textContent.includes('__pwned')).length,
}));

test('device, router and lease names with markup are shown as text in the devices and router views', { skip, timeout: 90_000 }, async () => {
  await env.page.click('#tab-devices');
  await env.page.waitForFunction((name) => [...document.querySelectorAll('#devices-table .device-name')].some((n) => n.textContent === name),
    CLIENT, { timeout: 30_000 });
  await env.page.click('#tab-router');
  await env.page.waitForFunction((domain) => [...document.querySelectorAll('.dhcp-domain')].some((n) => n.textContent === domain),
    mark('domain'), { timeout: 30_000 });
  await env.page.mouse.move(10, 10);
  assert.deepEqual(await injected(), { pwned: null, elements: 0 });
});

test('a place from the geocoder with a script tag runs nothing', { skip, timeout: 60_000 }, async () => {
  await env.page.evaluate(() => import('/js/startup/startup.js').then((m) => m.switchView('settings')));
  await env.page.locator('.settings-nav-item[data-target="settings-geolocation"]').click();
  const search = env.page.locator('[data-settings-mount="geolocation"] [data-ref="search"]');
  await search.fill('Munich');
  await search.press('Enter');
  await env.page.waitForFunction(() => !document.querySelector('[data-settings-mount="geolocation"] [data-ref="saveLocation"]')?.classList.contains('hidden'),
    null, { timeout: 15_000 });
  assert.equal(geocoderAsked, 1);
  assert.deepEqual(await injected(), { pwned: null, elements: 0 });
  assert.deepEqual(env.pageErrors, []);
});
