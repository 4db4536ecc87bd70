// Settings → Other Tools → Prometheus: the panel over a fake back end. What it shows for each
// state of the endpoint, what it stores and sends, the token shown only when asked, and the
// scrape job to paste.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom } from './frame/dom-env.mjs';

installDom();
const { isValidListenAddress, mountMetricsSection, scrapeJobText, scrapeTarget, statusLine } =
  await import('../../frontend/js/metrics/metrics-settings.js');
const en = (await import('../../frontend/js/i18n/tables/en/index.js')).default;

// The English table's text for a key, with its {{params}} filled.
const t = (key, params = {}) => {
  const text = key.split('.').reduce((node, part) => node?.[part], en);
  assert.equal(typeof text, 'string', `no English text for ${key}`);
  return text.replace(/\{\{(\w+)\}\}/g, (_, name) => String(params[name]));
};
const settle = () => new Promise((r) => setTimeout(r, 0));

function backEnd(status) {
  const calls = [];
  const state = { status, token: 'tok-123' };
  const invoke = async (name, args) => {
    calls.push([name, args]);
    if (name === 'get_metrics_endpoint') return JSON.stringify(state.status);
    if (name === 'set_metrics_endpoint') {
      state.status = { ...state.status, enabled: args.enabled, listen: args.listen, listening: args.enabled,
        address: args.enabled ? args.listen : null, tokenNeeded: !args.listen.startsWith('127.') };
      return JSON.stringify(state.status);
    }
    if (name === 'get_metrics_token') return state.token;
    if (name === 'renew_metrics_token') { state.token = 'tok-456'; return null; }
    if (name === 'list_network_interfaces') return JSON.stringify([{ name: 'eth0', address: '192.168.1.20' }]);
    throw new Error(`unexpected ${name}`);
  };
  return { calls, state, invoke };
}

function mount(status, stored = {}) {
  const back = backEnd(status);
  let record = { version: 26, ...stored };
  const saved = [];
  const config = {
    getConfig: () => record,
    setConfig: (k, v) => { record = { ...record, [k]: v }; },
    saveConfig: async () => { saved.push(structuredClone(record)); return true; },
  };
  const copied = [];
  const container = document.createElement('div');
  document.body.replaceChildren(container);
  const section = mountMetricsSection(container, { invoke: back.invoke, t, config, document,
    clipboard: () => ({ writeText: async (text) => { copied.push(text); } }) });
  const el = (id) => container.querySelector(`#${id}`);
  return { ...back, section, el, saved, copied, record: () => record };
}

const OFF = { enabled: false, listen: '127.0.0.1:9817', forRun: false, listening: false, address: null, loopback: true,
  tokenNeeded: false, tokenSource: null, problem: null };

test('the listen address is checked as the back end reads it', () => {
  for (const good of ['127.0.0.1:9817', '0.0.0.0:9817', 'localhost:1', '[::1]:9817', '10.0.0.255:65535'])
    assert.ok(isValidListenAddress(good), good);
  for (const bad of ['', '9817', '127.0.0.1', '127.0.0.1:', '127.0.0.1:65536', '256.0.0.1:1', 'host.example:9817', ' 127.0.0.1:9817'])
    assert.ok(!isValidListenAddress(bad), bad);
});

test('the scrape job names where a scraper reaches this computer, and the token file only when one is asked', () => {
  assert.equal(scrapeTarget('127.0.0.1:9817'), '127.0.0.1:9817');
  assert.equal(scrapeTarget('0.0.0.0:9817', [{ name: 'eth0', address: '192.168.1.20' }]), '192.168.1.20:9817');
  assert.equal(scrapeTarget('0.0.0.0:9817', []), '127.0.0.1:9817');
  const plain = scrapeJobText('127.0.0.1:9817', { tokenNeeded: false });
  assert.match(plain, /^scrape_configs:\n {2}- job_name: palox\n/);
  assert.match(plain, /targets: \['127\.0\.0\.1:9817'\]/);
  assert.ok(!plain.includes('authorization'));
  assert.match(scrapeJobText('192.168.1.20:9817', { tokenNeeded: true }), /authorization:\n {6}type: Bearer\n {6}credentials_file: /);
});

test('each state of the endpoint is said in words', () => {
  const cases = [
    [OFF, 'The endpoint is off.'],
    [{ ...OFF, enabled: true, listening: true, address: '127.0.0.1:9817' }, 'Serving metrics at http://127.0.0.1:9817/metrics.'],
    [{ ...OFF, enabled: true, listening: true, address: '127.0.0.1:9817', forRun: true },
      'Serving metrics at http://127.0.0.1:9817/metrics. (Set for this run by --metrics-listen.)'],
    [{ ...OFF, enabled: true, listen: '127.0.0.1:80', problem: { code: 'port-in-use', detail: 'x' } },
      'Port 80 is in use by another program. Choose another port.'],
    [{ ...OFF, enabled: true, listen: '192.0.2.1:9817', problem: { code: 'not-this-computer', detail: 'x' } },
      '192.0.2.1 is not an address of this computer.'],
    [{ ...OFF, enabled: true, listen: '[::2]:9817', problem: { code: 'not-this-computer', detail: 'x' } },
      '::2 is not an address of this computer.'],
    [{ ...OFF, enabled: true, problem: { code: 'something-new', detail: 'the detail' } }, 'The endpoint cannot listen: the detail'],
  ];
  for (const [status, text] of cases) assert.equal(statusLine(status, t).text, text);
  assert.equal(statusLine(cases[3][0], t).type, 'error');
});

test('turning it on stores the record, hands it to the back end and shows what to paste', async () => {
  const p = mount(OFF);
  await p.section.refresh();
  assert.equal(p.el('setting-metrics-enabled').checked, false);
  assert.equal(p.el('setting-metrics-listen').value, '127.0.0.1:9817');
  assert.ok(p.el('metrics-scrape-block').classList.contains('hidden'));
  p.el('setting-metrics-enabled').checked = true;
  p.el('setting-metrics-enabled').dispatchEvent(new Event('change'));
  await settle(); await settle(); await settle();
  assert.deepEqual(p.record().metrics, { enabled: true, listen: '127.0.0.1:9817' });
  assert.equal(p.saved.length, 1);
  assert.deepEqual(p.calls.find(([n]) => n === 'set_metrics_endpoint')[1], { enabled: true, listen: '127.0.0.1:9817' });
  assert.equal(p.el('metrics-status').textContent, 'Serving metrics at http://127.0.0.1:9817/metrics.');
  assert.ok(!p.el('metrics-scrape-block').classList.contains('hidden'));
  assert.match(p.el('metrics-scrape-config').textContent, /targets: \['127\.0\.0\.1:9817'\]/);
  assert.ok(p.el('metrics-token-block').classList.contains('hidden'), 'no token on loopback');
  p.el('metrics-scrape-copy').click();
  await settle();
  assert.match(p.copied[0], /^scrape_configs:/);
});

test('a bad address is marked and neither stored nor sent', async () => {
  const p = mount(OFF);
  await p.section.refresh();
  p.el('setting-metrics-listen').value = '127.0.0.1:99999';
  p.el('setting-metrics-listen').dispatchEvent(new Event('change'));
  await settle();
  assert.ok(p.el('setting-metrics-listen').classList.contains('!border-error'));
  assert.equal(p.el('metrics-status').textContent, 'Write the address as ADDRESS:PORT, for example 127.0.0.1:9817.');
  assert.equal(p.saved.length, 0);
  assert.ok(!p.calls.some(([n]) => n === 'set_metrics_endpoint'));
});

test('on another address the token is shown only when asked, copied and renewed', async () => {
  const p = mount({ ...OFF, enabled: true, listen: '0.0.0.0:9817', listening: true, address: '0.0.0.0:9817', loopback: false,
    tokenNeeded: true, tokenSource: 'store' });
  await p.section.refresh();
  assert.ok(!p.el('metrics-token-block').classList.contains('hidden'));
  assert.ok(!p.el('metrics-token-value').textContent.includes('tok-'), 'hidden until asked');
  assert.ok(!p.calls.some(([n]) => n === 'get_metrics_token'), 'not even fetched');
  assert.match(p.el('metrics-scrape-config').textContent, /targets: \['192\.168\.1\.20:9817'\][\s\S]*credentials_file/);
  p.el('metrics-token-show').click();
  await settle(); await settle();
  assert.equal(p.el('metrics-token-value').textContent, 'tok-123');
  assert.equal(p.el('metrics-token-show').textContent, 'Hide');
  p.el('metrics-token-copy').click();
  await settle(); await settle();
  assert.deepEqual(p.copied, ['tok-123']);
  p.el('metrics-token-renew').click();
  await settle(); await settle(); await settle(); await settle();
  assert.equal(p.el('metrics-token-value').textContent, 'tok-456');
  assert.equal(p.el('metrics-token-status').textContent, 'A new token is in force. Give it to Prometheus.');
  p.section.leave();
  assert.ok(!p.el('metrics-token-value').textContent.includes('tok-'), 'hidden again when the view is left');
});

test('a token from --metrics-token-file cannot be renewed here', async () => {
  const p = mount({ ...OFF, enabled: true, listen: '0.0.0.0:9817', listening: true, address: '0.0.0.0:9817', loopback: false,
    tokenNeeded: true, tokenSource: 'file' });
  await p.section.refresh();
  assert.equal(p.el('metrics-token-renew').disabled, true);
});
