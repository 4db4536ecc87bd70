// The whole start-up in a simulated page: an old settings file whose time-out is text makes
// the back end refuse that setting; the page still comes up and follows the collector.
import { test, after, mock } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { installDom, installShell, installTemplates, realTemplates, FRONTEND } from '../frame/dom-env.mjs';

const html = await readFile(new URL('index.html', FRONTEND), 'utf8');
const body = html.slice(html.indexOf('<body>'), html.indexOf('</body>') + 7);
const dom = installDom(`<!DOCTYPE html><html><head></head>${body}</html>`);
dom.window.matchMedia = () => ({ matches: true, addEventListener() {}, removeEventListener() {} });
// The page's own timers (update check, self-test) must not keep the test process alive.
const nodeSetTimeout = globalThis.setTimeout;
const nodeSetInterval = globalThis.setInterval;
const wait = (ms) => new Promise((resolve) => nodeSetTimeout(resolve, ms));
globalThis.setTimeout = (...args) => nodeSetTimeout(...args).unref();
globalThis.setInterval = (...args) => nodeSetInterval(...args).unref();
Object.defineProperty(globalThis, 'HTMLButtonElement', { value: dom.window.HTMLButtonElement, configurable: true });
after(() => dom.window.close());

installTemplates(await realTemplates(['components/metric-card', 'components/power-card', 'components/strip-footer',
  'components/rail-nav', 'components/app-modal', 'components/view-header', 'components/data-table', 'views/live']));

const files = new Map([['config.json', JSON.stringify({
  version: 26,
  language: 'en',
  network: { dishAddress: '127.0.0.1:9200', routerAddress: '', connectTimeoutSecs: '5', requestTimeoutSecs: 10 },
  devices: { 'ut-roof': { name: '<img src=x onerror=alert(1)>Roof', hardware: 'rev4_prod1' } },
})]]);
const listeners = new Map();
const shell = installShell({
  files,
  answers: {
    is_autostart_launch: true,
    set_minimise_to_tray: null,
    set_tray_title: null,
    set_glance_strings: null,
    set_glance_identity: null,
    set_device_addresses: null,
    set_connection_timeouts: () => { throw 'invalid args `connectSecs` for command `set_connection_timeouts`: expected an integer'; },
    reset_channels: null,
    start_collector: null,
    fetch_public_ip: JSON.stringify({ ip: '203.0.113.7', country: 'GB' }),
    dish_request: '{}',
  },
});
globalThis.__PALOX__.event.listen = async (name, handler) => {
  listeners.set(name, handler);
  return () => {};
};

const errors = [];
const savedError = console.error;
const savedLog = console.log;
console.error = (...args) => errors.push(args.map(String).join(' '));
console.log = () => {};
after(() => { console.error = savedError; console.log = savedLog; });

const main = await import('../../../frontend/js/main.js');
const { vozedudoz } = await import('../../../frontend/js/startup/startup.js');

async function until(check, what) {
  for (let i = 0; i < 200; i += 1) {
    if (check()) return;
    await wait(10);
  }
  assert.fail(`timed out waiting for ${what}`);
}

test('a refused device setting is logged and the start-up goes on', async () => {
  await until(() => vozedudoz.isStarted(), 'the live telemetry to start');
  assert.equal(document.getElementById('startup-backdrop'), null);
  assert.ok(errors.some((line) => line.includes('set_connection_timeouts') && line.includes('invalid args')), errors.join('\n'));
  const names = shell.calls.map(([name]) => name);
  assert.ok(names.indexOf('set_device_addresses') < names.indexOf('reset_channels'));
  assert.ok(names.indexOf('reset_channels') < names.indexOf('start_collector'));
  assert.equal(typeof main.switchView, 'function');
});

test('collector events reach the strip; device names go in as text', async () => {
  await until(() => listeners.has('collector:dish'), 'the dish listener');
  await until(() => document.querySelector('#strip-download [data-ref="value"]'), 'the strip cards');
  listeners.get('collector:dish')({
    event: 'collector:dish',
    payload: JSON.stringify({ dishGetStatus: {
      deviceInfo: { id: 'ut-roof', hardwareVersion: 'rev4_prod1', softwareVersion: '2024.10.13.mr1' },
      deviceState: { uptimeS: '7200' },
      downlinkThroughputBps: 187_250_000, uplinkThroughputBps: 21_500_000, popPingLatencyMs: 27.4, popPingDropRate: 0.007,
    } }),
  });
  assert.equal(document.querySelector('#strip-download [data-ref="value"]').textContent, '187.25');
  assert.equal(document.querySelector('#strip-upload [data-ref="value"]').textContent, '21.50');
  assert.equal(document.querySelector('#strip-latency [data-ref="value"]').textContent, '27');
  assert.equal(document.getElementById('strip-droprate').getAttribute('colour'), 'red');
  const name = document.getElementById('strip-terminal-name');
  assert.equal(name.textContent, '<img src=x onerror=alert(1)>Roof');
  assert.equal(name.querySelector('img'), null);
  await until(() => document.querySelector('#health-indicator [data-ref="health-score"]')?.textContent === '93', 'the health score');
  assert.equal(document.querySelector('#health-indicator [data-ref="health-detail"]').textContent, 'Stable for 2h 0m');
});

test('the dish going offline shows the offline banner', async () => {
  // A lone offline report within 3 s of a sample waits for a recheck: the page's clock moves on past that instead.
  mock.timers.enable({ apis: ['Date'], now: Date.now() });
  after(() => mock.timers.reset());
  mock.timers.tick(3100);
  listeners.get('collector:dish-offline')({ event: 'collector:dish-offline', payload: '' });
  const banner = document.getElementById('offline-banner');
  assert.equal(banner.classList.contains('hidden'), false);
  assert.equal(document.getElementById('offline-banner-text').textContent, 'Connection Lost \u2014 Dish Offline');
});
