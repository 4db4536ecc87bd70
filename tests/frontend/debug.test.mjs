// The debug view: raw answers, the activity log and the network diagnosis with its hints.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { installDom } from './frame/dom-env.mjs';
import { t } from './router-helpers.mjs';

installDom();
const { createDebugView } = await import('../../frontend/js/debug/debug-view.js');
const { interfaceKind, computeHints, platformFromUserAgent } = await import('../../frontend/js/debug/network-diagnosis.js');
const template = await readFile(new URL('../../frontend/templates/views/debug.html', import.meta.url), 'utf8');

const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) Chrome/120';
const MAC_UA = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) Chrome/120';

test('interface kinds by name', () => {
  const table = [[undefined, 'virtual'], ['', 'virtual'], ['wg0', 'tunnel'], ['utun3', 'tunnel'], ['PPP0', 'tunnel'], ['ipsec1', 'tunnel'],
    ['docker0', 'bridge'], ['br-lan', 'bridge'], ['vEthernet (Default Switch)', 'bridge'], ['eth0', 'physical'], ['enp3s0', 'physical'],
    ['wlan0', 'physical'], ['Wi-Fi 2', 'physical'], ['lo', 'virtual'], ['Loopback Pseudo-Interface 1', 'virtual']];
  for (const [name, kind] of table) assert.equal(interfaceKind(name), kind, String(name));
  assert.deepEqual([LINUX_UA, MAC_UA, 'Mozilla/5.0 (Windows NT 10.0)'].map(platformFromUserAgent), ['linux', 'macos', 'windows']);
});

test('hints in their order, each at most once', () => {
  const wg = { localAddr: '10.8.0.2', interfaceName: 'wg0' };
  const eth = { localAddr: '192.168.1.20', interfaceName: 'eth0' };
  const table = [
    [{ dishRoute: wg, routerRoute: eth, dishReachable: false, routerReachable: true, bindInterfaceEnabled: false }, ['debug.hintVpnTerminal']],
    [{ dishRoute: wg, routerRoute: eth, dishReachable: false, routerReachable: true, bindInterfaceEnabled: true }, []],
    [{ dishRoute: eth, routerRoute: eth, dishReachable: true, routerReachable: true }, []],
    [{ dishRoute: null, routerRoute: null, dishReachable: false, routerReachable: false }, ['debug.hintBothUnreachable']],
    [{ dishRoute: eth, routerRoute: eth, dishReachable: false, routerReachable: true }, ['debug.hintTerminalOnly']],
    [{ dishRoute: eth, routerRoute: eth, dishReachable: true, routerReachable: false }, ['debug.hintRouterOnly']],
    [{ dishRoute: eth, routerRoute: wg, dishReachable: true, routerReachable: false }, []],
    [{ dishRoute: wg, routerRoute: null, dishReachable: false, routerReachable: false, platform: 'macos' },
      ['debug.hintBothUnreachable', 'debug.hintVpnTerminal', 'debug.hintCheckPermissions']],
  ];
  for (const [input, hints] of table) assert.deepEqual(computeHints(input), hints, JSON.stringify(input));
});

// A fake back end whose answers a test sets; it counts the calls and can hold them back.
function setup({ answers = {}, telemetry = {}, network = {}, entries = [], clipboard, userAgent = LINUX_UA, hold = false } = {}) {
  const calls = [];
  const held = [];
  const defaults = {
    'check_route:192.168.100.1': { address: '192.168.100.1', localAddr: '192.168.100.20', interfaceName: 'eth0', isLoopback: false },
    'check_route:192.168.1.1': { address: '192.168.1.1', localAddr: '192.168.1.20', interfaceName: 'eth0', isLoopback: false },
    is_dish_reachable: true,
    is_router_reachable: true,
    list_network_interfaces: [{ name: 'eth0', address: '192.168.1.20' }, { name: 'wg0', address: '10.8.0.2' }],
  };
  const table = { ...defaults, ...answers };
  const invoke = (name, args) => {
    const key = name === 'check_route' ? `${name}:${args.address}` : name;
    calls.push(key);
    const answer = () => {
      const value = table[key];
      if (value instanceof Error) return Promise.reject(value.message);
      return Promise.resolve(typeof value === 'object' ? JSON.stringify(value) : value);
    };
    if (!hold) return answer();
    return new Promise((resolve, reject) => held.push(() => answer().then(resolve, reject)));
  };
  const log = { entries: () => entries, clear: () => { entries.length = 0; } };
  const errors = [];
  const view = createDebugView({
    t, invoke, telemetry: () => telemetry, networkSettings: () => ({ bindInterfaceEnabled: false, bindInterface: 'en0', ...network }),
    log, clipboard, userAgent: () => userAgent, console: { error: (...a) => errors.push(a.join(' ')), log() {} },
  });
  const panel = document.createElement('div');
  panel.innerHTML = template;
  document.body.replaceChildren(panel);
  const ref = (name) => panel.querySelector(`[data-ref="${name}"]`);
  const text = (name) => ref(name).textContent;
  const lines = (name) => [...ref(name).querySelectorAll('.debug-line')].map((l) => [l.textContent, l.dataset.tone]);
  const shown = (attr) => [...panel.querySelectorAll(`[${attr}]`)].filter((e) => !e.classList.contains('hidden')).map((e) => e.getAttribute(attr));
  const release = () => held.splice(0).forEach((go) => go());
  return { view, panel, calls, ref, text, lines, shown, release, errors, entries };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
async function idle(view) {
  for (let i = 0; i < 100 && view.state().running; i += 1) await settle();
  assert.equal(view.state().running, false);
}
const routeCalls = (calls) => calls.filter((c) => c.startsWith('check_route')).length;

test('raw tab: the chosen device\'s last answer with two-space indentation, or "No data"', () => {
  const dish = { dishGetStatus: { deviceInfo: { id: 'ut1' }, popPingLatencyMs: 30 } };
  const h = setup({ telemetry: { rawDishData: dish, rawRouterData: null } });
  h.view.wire(h.panel);
  h.view.enter();
  assert.equal(h.text('rawOutput'), JSON.stringify(dish, null, 2));
  assert.deepEqual(h.shown('data-panel'), ['vozedudoz']);
  assert.deepEqual(h.shown('data-controls'), ['vozedudoz']);
  assert.ok(h.ref('rawDish').classList.contains('debug-button-primary'));
  h.ref('rawRouter').click();
  assert.equal(h.text('rawOutput'), 'No data');
  assert.ok(h.ref('rawRouter').classList.contains('debug-button-primary'));
  assert.equal(h.ref('rawDish').classList.contains('debug-button-primary'), false);
});

test('log tab: count, escaped coloured lines, live while shown, copy and clear', async () => {
  const entries = [
    { time: '10:00:01', level: 'info', message: 'Connected to dish', text: '[10:00:01] Connected to dish' },
    { time: '10:00:02', level: 'error', message: '<img src=x onerror=alert(1)>', text: '[10:00:02] <img src=x onerror=alert(1)>' },
  ];
  const copied = [];
  const h = setup({ entries, clipboard: { writeText: async (s) => { copied.push(s); } } });
  h.view.wire(h.panel);
  h.view.enter();
  h.panel.querySelector('[data-tab="log"]').click();
  assert.equal(h.text('logCount'), '2 entries');
  const rendered = [...h.ref('logList').querySelectorAll('.debug-log-line')];
  assert.deepEqual(rendered.map((l) => l.textContent), ['[10:00:01] Connected to dish', '[10:00:02] <img src=x onerror=alert(1)>']);
  assert.equal(h.ref('logList').querySelector('img'), null);
  assert.ok(rendered[1].querySelector('.debug-log-message').classList.contains('log-error'));

  entries.push({ time: '10:00:03', level: 'warn', message: 'third', text: '[10:00:03] third' });
  h.view.onLogAdded();
  assert.equal(h.text('logCount'), '3 entries');
  h.view.leave();
  entries.push({ time: '10:00:04', level: 'info', message: 'fourth', text: '[10:00:04] fourth' });
  h.view.onLogAdded();
  assert.equal(h.text('logCount'), '3 entries', 'no re-render while the view is not shown');

  h.ref('logCopy').click();
  await settle();
  assert.deepEqual(copied, [entries.map((e) => e.text).join('\n')]);
  assert.match(h.ref('logControls').textContent, /Log copied to clipboard/);

  h.ref('logClear').click();
  assert.equal(h.entries.length, 0);
  assert.equal(h.text('logCount'), '0 entries');
  assert.equal(h.ref('logList').textContent, 'No logs yet');
  assert.match(h.ref('logControls').textContent, /Logs cleared/);
});

test('a failing clipboard says so', async () => {
  const h = setup({ entries: [], clipboard: { writeText: async () => { throw new Error('denied'); } } });
  h.view.wire(h.panel);
  h.view.showTab('log');
  h.ref('logCopy').click();
  await settle();
  assert.match(h.ref('logControls').textContent, /Failed to copy log/);
  assert.match(h.errors.join('\n'), /\[Index\] Failed to copy:/);
});

test('network tab: a dish route through wg0 with binding off shows the VPN hint and "VPN detected"', async () => {
  const h = setup({ answers: {
    'check_route:192.168.100.1': { localAddr: '10.8.0.2', interfaceName: 'wg0' }, is_dish_reachable: false,
  } });
  h.view.wire(h.panel);
  h.view.showTab('network');
  await idle(h.view);
  assert.deepEqual([h.text('dishRoute'), h.ref('dishRoute').dataset.tone], ['10.8.0.2 (wg0)', 'warn']);
  assert.deepEqual([h.text('routerRoute'), h.ref('routerRoute').dataset.tone], ['192.168.1.20 (eth0)', 'primary']);
  assert.deepEqual([h.text('dishStatus'), h.text('dishGrpc'), h.ref('dishDot').dataset.state], ['Unreachable', 'Unreachable', 'error']);
  assert.deepEqual([h.text('routerStatus'), h.ref('routerDot').dataset.state], ['Reachable', 'ok']);
  assert.equal(h.text('dishGrpcLabel'), 'gRPC :9200');
  assert.equal(h.text('routerGrpcLabel'), 'gRPC :9000');
  assert.equal(h.text('bindStatus'), 'Disabled');
  assert.deepEqual([h.text('vpnStatus'), h.ref('vpnStatus').dataset.tone], ['VPN detected', 'warn']);
  assert.deepEqual(h.lines('interfaceList').map(([l]) => l), ['eth0 (192.168.1.20)', 'wg0 (10.8.0.2)']);
  assert.deepEqual(h.lines('hintList'), [[t('debug.hintVpnTerminal'), 'warn']]);
  assert.match(t('debug.hintVpnTerminal'), /^Traffic to the dish is routed through a VPN tunnel\./);
});

test('network tab: all well reads "No issues detected"; failed calls leave their parts unknown', async () => {
  const good = setup({ network: { bindInterfaceEnabled: true, bindInterface: 'eth0' } });
  good.view.wire(good.panel);
  await good.view.runDiagnosis();
  assert.deepEqual(good.lines('hintList'), [['No issues detected', 'ok']]);
  assert.deepEqual([good.text('bindStatus'), good.ref('bindStatus').dataset.tone], ['Enabled (eth0)', 'ok']);
  assert.equal(good.text('vpnStatus'), 'No VPN detected');

  const fail = new Error('Command is_dish_reachable failed');
  const bad = setup({ userAgent: MAC_UA, network: { bindInterfaceEnabled: true, bindInterface: '' }, answers: {
    'check_route:192.168.100.1': fail, 'check_route:192.168.1.1': { localAddr: '', interfaceName: null },
    is_dish_reachable: fail, is_router_reachable: fail, list_network_interfaces: fail,
  } });
  bad.view.wire(bad.panel);
  await bad.view.runDiagnosis();
  assert.deepEqual([bad.text('dishRoute'), bad.text('routerRoute')], ['—', '—']);
  assert.deepEqual([bad.text('dishStatus'), bad.text('routerStatus')], ['Unreachable', 'Unreachable']);
  assert.deepEqual(bad.lines('interfaceList'), [['—', 'muted']]);
  assert.equal(bad.text('bindStatus'), 'Enabled (?)');
  assert.deepEqual(bad.lines('hintList').map(([l]) => l), [t('debug.hintBothUnreachable'), t('debug.hintCheckPermissions')]);
});

test('while a diagnosis runs: "Running…", pending rows, and a second request is ignored', async () => {
  const h = setup({ hold: true });
  h.view.wire(h.panel);
  const first = h.view.runDiagnosis();
  const button = h.ref('networkRun');
  assert.deepEqual([button.textContent, button.disabled], ['Running…', true]);
  assert.deepEqual([h.text('dishStatus'), h.text('routerStatus'), h.text('hintList'), h.text('dishRoute')], ['Pending', 'Pending', 'Pending', '—']);
  assert.equal(await h.view.runDiagnosis(), null);
  button.click();
  await settle();
  assert.equal(routeCalls(h.calls), 2);
  h.release();
  await first;
  assert.deepEqual([button.textContent, button.disabled], ['Run Diagnostics', false]);
});

test('the network tab runs its diagnosis automatically on the first visit only', async () => {
  const h = setup();
  h.view.wire(h.panel);
  h.panel.querySelector('[data-tab="network"]').click();
  await settle();
  h.panel.querySelector('[data-tab="log"]').click();
  h.panel.querySelector('[data-tab="network"]').click();
  await settle();
  assert.equal(routeCalls(h.calls), 2);
  assert.equal(h.text('routerStatus'), 'Reachable', 'the last result is shown again');
});

test('Diagnose from elsewhere: the network tab and one diagnosis, also before the panel has arrived', async () => {
  for (const early of [true, false]) {
    const h = setup();
    if (early) {
      h.view.diagnose();
      assert.equal(h.calls.length, 0);
      h.view.wire(h.panel);
    } else {
      h.view.wire(h.panel);
      h.view.diagnose();
    }
    await settle();
    await settle();
    assert.equal(routeCalls(h.calls), 2, `early ${early}`);
    assert.deepEqual(h.shown('data-panel'), ['network']);
    assert.ok(h.panel.querySelector('[data-tab="network"]').classList.contains('active'));
    assert.equal(h.text('dishStatus'), 'Reachable');
  }
});
