// The privacy filters and the support bundle: the filters' cases, a bundle built from the fake
// terminal's fixtures and sent to a local fake of the account service with none of the
// personal or secret texts in the body, and the About block's submit flow.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { installDom, settle } from '../frame/dom-env.mjs';
import {
  matchesSensitiveValue, normaliseKey, redactForSharing, redactIdentifiers, redactPersonalFields, redactSecretKeys,
  sanitiseBundle,
} from '../../../frontend/js/account/privacy-filters.js';
import {
  DISH_ENDPOINTS, ROUTER_ENDPOINTS, buildDiagnosticsPayload, bundleText, collectEndpointData, initDiagnostics,
  validateDescription,
} from '../../../frontend/js/account/support-bundle.js';
import { startFakeAccountService, uploadInvoke } from './fake-account-service.mjs';

installDom();
const service = await startFakeAccountService();
after(() => service.close());

const fixture = async (name) => JSON.parse(await readFile(new URL(`../../../tools/fake-terminal/fixtures/${name}`, import.meta.url), 'utf8'));

test('key and value tests', () => {
  const keys = [['wanIp', 'wan_ip'], ['hardwareVersion', 'hardware_version'], ['rxStats', 'rx_stats'], ['', ''], [undefined, ''],
    ['ipv4WanAddress', 'ipv4_wan_address'], ['wmm2Bytes', 'wmm2_bytes']];
  for (const [key, want] of keys) assert.equal(normaliseKey(key), want, key);
  const values = [['12:30', true], ['fe80::1', true], ['10.0.0.1', true], ['aa-bb-cc-dd-ee-ff', true], ['hello', false],
    ['1.2.3', false], [12, false], ['2026.06.12', false]];
  for (const [value, want] of values) assert.equal(matchesSensitiveValue(value), want, String(value));
});

test('the filters, case by case', () => {
  assert.deepEqual(sanitiseBundle({ wanIp: '100.64.1.2', hardwareVersion: 'rev4', peerAddress: 'x', deviceId: '10.0.0.1', nested: [{ ip: '10.0.0.1' }] }),
    { wanIp: '[REDACTED]', hardwareVersion: 'rev4', peerAddress: '[REDACTED]', deviceId: '10.0.0.1', nested: [{ ip: '[REDACTED]' }] });
  assert.equal(redactIdentifiers('via 192.168.100.1 to 8.8.8.8 and 172.20.1.1'), 'via 192.168.100.1 to [REDACTED] and 172.20.1.1');
  assert.deepEqual(Object.keys(redactIdentifiers({ 'aa:bb:cc:dd:ee:01': 1, 'aa:bb:cc:dd:ee:02': 2 })), ['[REDACTED]-1', '[REDACTED]-2']);
  const entry = { name: 'Bob phone', domain: 'lan', rxStats: { bytes: '5', packets: 3 } };
  const personal = redactPersonalFields({ clients: [entry], domain: 'lan', rxStats: { bytes: '5' }, lla: { alt: 30 } });
  assert.deepEqual(personal.clients[0], { name: 'Bob phone', domain: '[REDACTED]', rxStats: { bytes: '[REDACTED]', packets: 3 } });
  assert.equal(personal.domain, 'lan');
  assert.equal(personal.rxStats.bytes, '5');
  assert.equal(personal.lla.alt, '[REDACTED]');
  assert.equal(redactForSharing({ clients: [entry] }).clients[0].name, '[REDACTED]');
  assert.equal(redactForSharing({ name: 'kept' }).name, 'kept');
  assert.deepEqual(redactSecretKeys({ a: { b: [{ wifiPassword: { v: 1 }, psk: 'x', apiKey: 'k', passphrase: 'p', bypass: 1, passEnabled: 2, id: 1 }] } }),
    { a: { b: [{ wifiPassword: '[REDACTED]', psk: '[REDACTED]', apiKey: '[REDACTED]', passphrase: '[REDACTED]', bypass: 1, passEnabled: 2, id: 1 }] } });
});

test('description rules', () => {
  const cases = [['', false, 'Please describe your issue before submitting.'], ['          a', false, 'Description must be at least 10 characters.'],
    ['x'.repeat(2001), false, 'Description must be 2000 characters or fewer.'], ['Dish drops', true, undefined]];
  for (const [text, valid, error] of cases) assert.deepEqual(validateDescription(text), valid ? { valid } : { valid, error });
});

test('endpoints: failures are recorded, an offline router gives an empty object', async () => {
  const dish = async (name) => {
    if (name === 'get_status') return { ok: 1 };
    throw 'Request failed: unknown request';
  };
  const both = await collectEndpointData(dish, async () => ({}), true, false);
  assert.deepEqual(Object.keys(both.dish).sort(), [...DISH_ENDPOINTS].sort());
  assert.deepEqual(both.dish.get_status, { ok: 1 });
  assert.deepEqual(both.dish.get_history, { _error: 'Request failed: unknown request' });
  assert.deepEqual(both.router, {});
});

const WEATHER_KEY = '0123456789abcdef0123456789abcdef';
const PASSPHRASE = 'correct-horse-battery';

// The fixtures' answers, with a router config that carries the Wi-Fi passphrase.
async function fixtureRequests() {
  const dish = await fixture('dish.json');
  const router = await fixture('router.json');
  router.commands.wifi_get_config = { answer: { wifiGetConfig: { networks: [{ basicServiceSets: [{ ssid: 'Home', auth: { wpa2: { password: PASSPHRASE } } }], guestPassphrase: PASSPHRASE }],
    weatherNote: `appid=${WEATHER_KEY}` } } };
  const ask = (f) => async (name) => {
    const entry = f.commands[name];
    if (!entry) throw `Request failed: ${name} is not answered`;
    return entry.answer;
  };
  return { dish: ask(dish), router: ask(router), dishFixture: dish, routerFixture: router };
}

test('a bundle built from the fixtures carries no name, id, address, passphrase or key', async () => {
  service.requests.length = 0;
  service.answer(201, JSON.stringify({ bundleId: 'B-1' }));
  const f = await fixtureRequests();
  const endpoints = await collectEndpointData(f.dish, f.router, true, true);
  assert.deepEqual(Object.keys(endpoints.router).sort(), [...ROUTER_ENDPOINTS].sort());
  const bundle = buildDiagnosticsPayload({
    description: '  The dish drops every evening  ', deviceId: 'PLX-0123456789abcdef0123456789abcdef', version: '1.4.0',
    platform: 'linux x86_64', vozedudoz: { dishOnline: true, routerOnline: true, download: 120.5, device: { hardwareVersion: 'rev4_prod1', uptimeSeconds: 86400 } },
    endpoints, now: Date.UTC(2026, 0, 1),
  });
  assert.deepEqual(Object.keys(bundle), ['bundleVersion', 'timestamp', 'deviceId', 'description', 'app', 'vozedudoz', 'endpoints']);
  assert.equal(bundle.description, 'The dish drops every evening');
  assert.equal(bundle.vozedudoz.summary.hardwareVersion, 'rev4_prod1');
  const result = JSON.parse(await uploadInvoke(service)('submit_diagnostics', { payload: bundleText(bundle, [WEATHER_KEY]) }));
  assert.deepEqual(result, { success: true, bundleId: 'B-1', error: null });
  const body = service.requests[0].body;
  const status = f.routerFixture.commands.get_status.answer.wifiGetStatus;
  const forbidden = [status.clients[0].name, status.deviceInfo.id, status.dishId, status.clients[0].macAddress, status.ipv4WanAddress,
    status.ipv6WanAddresses[0], status.dhcpServers[0].leases[0].hostname, f.dishFixture.commands.get_status.answer.dishGetStatus.deviceInfo.id,
    PASSPHRASE, WEATHER_KEY, '"Home"'];
  for (const text of forbidden) assert.equal(body.includes(text), false, `${text} was sent`);
  const sentBundle = JSON.parse(body);
  assert.equal(sentBundle.endpoints.dish.get_status.dishGetStatus.deviceInfo.hardwareVersion, 'rev4_prod1');
  assert.match(sentBundle.endpoints.dish.dish_get_config._error ?? '', /not answered/);
});

test('the About block: count, refusal, busy state, reference and copy', async () => {
  service.requests.length = 0;
  service.answer(200, JSON.stringify({ bundleId: 'REF-42' }));
  const f = await fixtureRequests();
  const host = document.createElement('div');
  document.body.appendChild(host);
  const copied = [];
  const counted = [];
  let record = { dishOnline: false, routerOnline: false };
  const invoke = uploadInvoke(service, {
    dish_request: ({ command }) => f.dish(command).then(JSON.stringify),
    router_request: ({ command }) => f.router(command).then(JSON.stringify),
    get_device_id: 'PLX-0123456789abcdef0123456789abcdef',
  });
  const timers = [];
  initDiagnostics(host, {
    invoke, telemetry: () => record, countUsage: (n) => counted.push(n), appInfo: async () => ({ version: '1.4.0', platform: 'linux x86_64' }),
    secrets: async () => [WEATHER_KEY], copyText: async (text) => copied.push(text), timers: { setTimeout: (fn) => timers.push(fn) },
  });
  const box = host.querySelector('#diagnostics-description');
  const button = host.querySelector('#btn-submit-diagnostics');
  const statusText = () => host.querySelector('[data-ref="inline-action-status"]')?.textContent;
  const type = (text) => { box.value = text; box.dispatchEvent(new window.Event('input')); };

  type('          a');
  assert.equal(button.disabled, false, 'ten spaces and a letter enable the button');
  assert.equal(host.querySelector('#diagnostics-char-count').textContent, 'diagnostics.characterCount');
  button.click();
  await settle();
  assert.equal(statusText(), 'Description must be at least 10 characters.');
  type('The dish drops every evening');
  button.click();
  await settle();
  assert.equal(statusText(), 'diagnostics.noVozedudoz diagnostics.connectFirst');
  assert.equal(service.requests.length, 0);

  record = { dishOnline: true, routerOnline: false };
  button.click();
  assert.equal(button.disabled, true);
  for (let i = 0; i < 50 && service.requests.length === 0; i += 1) await new Promise((r) => setTimeout(r, 10));
  for (let i = 0; i < 50 && button.disabled; i += 1) await new Promise((r) => setTimeout(r, 10));
  assert.equal(service.requests.length, 1);
  assert.equal(service.requests[0].headers['x-device-id'], 'PLX-0123456789abcdef0123456789abcdef');
  assert.deepEqual(JSON.parse(service.requests[0].body).endpoints.router, {});
  assert.equal(statusText(), 'diagnostics.submitted diagnostics.reference');
  assert.deepEqual(counted, ['diagnostics_submitted']);
  assert.equal(box.value, '');
  assert.equal(button.disabled, true);
  assert.equal(button.textContent, 'diagnostics.submitButton');
  const reference = host.querySelector('#diagnostics-reference');
  assert.equal(reference.classList.contains('hidden'), false);
  reference.click();
  await settle();
  assert.deepEqual(copied, ['REF-42']);
  assert.equal(host.querySelector('#diagnostics-reference-hint').textContent, 'diagnostics.copied');
  timers.forEach((fn) => fn());
  assert.equal(host.querySelector('#diagnostics-reference-hint').textContent, 'diagnostics.clickToCopy');

  service.answer(429);
  type('The dish drops every evening');
  button.click();
  for (let i = 0; i < 50 && !/failedToSubmit/.test(statusText()); i += 1) await new Promise((r) => setTimeout(r, 10));
  // The service's refusal in the interface language's words.
  assert.equal(statusText(), 'diagnostics.failedToSubmit: common.serviceFailure.status');
  assert.equal(box.value, 'The dish drops every evening', 'a failure keeps the description');
});
