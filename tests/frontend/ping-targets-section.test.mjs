// The Ping Targets settings section: add, edit and a confirmed delete through the settings
// store, each announced on the bus; refusals are shown and announce nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { mountPingTargetsSection } from '../../frontend/js/ping/ping-targets-section.js';
import { translate } from '../../frontend/js/i18n/translate.js';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';

const t = (key, options) => translate(TABLES, ['en'], key, options);

function setUp({ confirmAnswer = true } = {}) {
  const { window } = new JSDOM('<div id="mount"></div>');
  const doc = window.document;
  const targets = [];
  const emitted = [];
  const alerts = [];
  const logs = [];
  const config = {
    getCustomPingTargets: () => targets,
    addCustomPingTarget: async ({ address, label }) => {
      if (targets.some((x) => x.address === address)) throw new Error(`Target "${address}" already exists`);
      targets.push({ id: String(targets.length + 1), address, label });
    },
    updateCustomPingTarget: async (id, patch) => Object.assign(targets.find((x) => x.id === id), patch),
    deleteCustomPingTarget: async (id) => targets.splice(targets.findIndex((x) => x.id === id), 1),
  };
  const section = mountPingTargetsSection(doc.getElementById('mount'), { t, config, bus: { emit: (name) => emitted.push(name) } }, {
    alert: async (message) => alerts.push(message), confirm: async () => confirmAnswer, addLog: (level, text) => logs.push(`${level}: ${text}`),
  });
  const q = (id) => doc.getElementById(id);
  const add = async (address, label = '') => {
    q('btn-add-ping-target').click();
    q('ping-target-form-address').value = address;
    q('ping-target-form-label').value = label;
    await section.save();
  };
  return { doc, q, section, targets, emitted, alerts, logs, add };
}

test('adding, editing and deleting a target goes through the store and is announced', async () => {
  const env = setUp();
  assert.equal(env.q('ping-targets-list').textContent, 'No custom targets configured yet');
  await env.add('  192.0.2.7 ', ' Office ');
  assert.deepEqual(env.targets, [{ id: '1', address: '192.0.2.7', label: 'Office' }]);
  assert.equal(env.q('ping-targets-count').textContent, '1 of 10');
  assert.match(env.q('ping-targets-list').textContent, /192\.0\.2\.7Office/);
  env.section.editPingTarget('1');
  assert.equal(env.q('ping-target-form-title').textContent, 'Edit Ping Target');
  env.q('ping-target-form-address').value = 'vpn.example';
  await env.section.save();
  assert.equal(env.targets[0].address, 'vpn.example');
  await env.section.deletePingTargetConfirm('1');
  assert.deepEqual(env.targets, []);
  assert.deepEqual(env.emitted, ['ping:targets-changed', 'ping:targets-changed', 'ping:targets-changed']);
  assert.deepEqual(env.logs, ['success: Ping target "192.0.2.7" added', 'success: Ping target "vpn.example" updated', 'info: Ping target "vpn.example" deleted']);
});

test('an empty address, a duplicate and a declined delete change nothing', async () => {
  const env = setUp({ confirmAnswer: false });
  await env.add('   ');
  await env.add('a.example');
  await env.add('a.example');
  await env.section.deletePingTargetConfirm('1');
  assert.deepEqual(env.alerts, ['Please enter an address', 'Target "a.example" already exists']);
  assert.equal(env.targets.length, 1);
  assert.deepEqual(env.emitted, ['ping:targets-changed']);
});

test('a label or address with markup is listed as text', async () => {
  const env = setUp();
  await env.add('"><img src=x onerror=alert(1)>', '<b>Office</b> & co');
  const row = env.q('ping-targets-list').querySelector('.ping-target-row');
  assert.equal(row.querySelector('img, b'), null);
  assert.equal(row.querySelector('.ping-target-address').textContent, '"><img src=x onerror=alert(1)>');
  assert.equal(row.querySelector('.ping-target-label').textContent, '<b>Office</b> & co');
  assert.equal(row.dataset.id, '1');
});
