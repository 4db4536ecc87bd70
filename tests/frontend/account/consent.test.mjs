// The consent dialogs and the Data Sharing switches over the real settings store: answers are
// recorded in config.json, only accepted services start, Escape declines, and a switch stays
// disabled until its question was answered.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { installDom, installShell, key, settle, FRONTEND } from '../frame/dom-env.mjs';

installDom();
const config = await import('../../../frontend/js/config/config.js');
const { createFragment } = await import('../../../frontend/js/core/template-loader.js');
const { createConsent, ANALYTICS_PROMPT_MS, HARDWARE_PROMPT_MS } = await import('../../../frontend/js/account/consent.js');
const { mountDataSharingSection } = await import('../../../frontend/js/account/data-sharing-section.js');

const templates = {};
for (const name of ['modals/analytics-consent', 'modals/hardware-consent']) {
  templates[name] = await readFile(new URL(`templates/${name}.html`, FRONTEND), 'utf8');
}

let files;
let started;
let timers;
async function load(record) {
  files = new Map([['config.json', JSON.stringify({ version: 26, language: 'en', ...record })]]);
  installShell({ files });
  config.forgetConfig();
  await config.loadConfig();
}
const stored = () => JSON.parse(files.get('config.json'));

function consent() {
  return createConsent({
    config,
    loadFragment: async (name) => createFragment(templates[name]),
    startAnalytics: () => started.push('analytics'),
    startHardwareInsights: () => started.push('hardware'),
    now: () => Date.UTC(2026, 2, 1, 9, 30),
    timers: { setTimeout: (fn, ms) => timers.push([ms, fn]) },
    console: { log() {}, error() {} },
  });
}

async function until(check) {
  for (let i = 0; i < 100; i += 1) {
    if (check()) return;
    await settle();
  }
  assert.fail('condition never held');
}

const visible = (id) => {
  const el = document.getElementById(id);
  return Boolean(el) && !el.classList.contains('hidden');
};

beforeEach(() => {
  document.body.innerHTML = '';
  started = [];
  timers = [];
});

test('both questions in turn: accept analytics, Escape declines hardware insights', async () => {
  await load({});
  const done = consent().showConsentScreens();
  await until(() => visible('analytics-consent-modal'));
  assert.equal(document.getElementById('analytics-consent-title').textContent, 'Help Us Fix Bugs Faster');
  assert.equal(document.getElementById('analytics-consent-accept').textContent, "That's Fine");
  assert.deepEqual(started, []);
  document.getElementById('analytics-consent-accept').click();
  await until(() => visible('hardware-consent-modal') && !document.getElementById('analytics-consent-modal'));
  assert.deepEqual(started, ['analytics']);
  key(document.body, 'Escape');
  await done;
  assert.equal(document.getElementById('hardware-consent-modal'), null);
  assert.deepEqual(started, ['analytics']);
  const saved = stored();
  assert.deepEqual(
    { ...saved.analytics, lastFlushDate: undefined, install_id: undefined },
    { enabled: true, consent_asked: true, consent_at: '2026-03-01T09:30:00.000Z', consent_version: '1.0', lastFlushDate: undefined, install_id: undefined },
  );
  assert.equal(saved.hardware_insights.enabled, false);
  assert.equal(saved.hardware_insights.consent_asked, true);
  assert.equal(saved.hardware_insights.consent_version, '1.0');
});

test('only the unanswered question is asked; nothing when both are answered', async () => {
  await load({ analytics: { enabled: false, consent_asked: true } });
  const done = consent().showConsentScreens();
  await until(() => visible('hardware-consent-modal'));
  assert.equal(document.getElementById('analytics-consent-modal'), null);
  document.getElementById('hardware-consent-accept').click();
  await done;
  assert.deepEqual(started, ['hardware']);
  assert.equal(stored().hardware_insights.enabled, true);

  await consent().showConsentScreens();
  assert.equal(document.querySelector('.consent-modal'), null);
});

test('the later prompts ask only what is still unanswered', async () => {
  await load({ hardware_insights: { enabled: false, consent_asked: true } });
  const c = consent();
  c.promptAnalyticsConsentLater();
  c.promptHardwareConsentLater();
  assert.deepEqual(timers.map(([ms]) => ms), [ANALYTICS_PROMPT_MS, HARDWARE_PROMPT_MS]);
  timers[1][1]();
  await settle();
  assert.equal(document.querySelector('.consent-modal'), null);
  timers[0][1]();
  await until(() => visible('analytics-consent-modal'));
  document.getElementById('analytics-consent-decline').click();
  await until(() => stored().analytics?.consent_asked === true);
  assert.equal(stored().analytics.enabled, false);
  assert.equal(visible('analytics-consent-modal'), false);
  assert.deepEqual(started, []);
});

test('the Data Sharing switches follow the records and start or stop their service', async () => {
  await load({ analytics: { enabled: true, consent_asked: true }, hardware_insights: { enabled: false, consent_asked: false } });
  const calls = [];
  const host = document.createElement('div');
  document.body.appendChild(host);
  const section = mountDataSharingSection(host, {
    t: (k) => k,
    config,
    services: {
      analytics: { start: () => calls.push('analytics on'), stop: () => calls.push('analytics off') },
      hardware_insights: { start: () => calls.push('hardware on'), stop: () => calls.push('hardware off') },
    },
  });
  const analytics = host.querySelector('#setting-analytics-enabled');
  const hardware = host.querySelector('#setting-hardware-insights-enabled');
  assert.deepEqual([analytics.checked, analytics.disabled, hardware.checked, hardware.disabled], [true, false, false, true]);
  analytics.checked = false;
  analytics.dispatchEvent(new window.Event('change'));
  await until(() => stored().analytics.enabled === false);
  assert.deepEqual(calls, ['analytics off']);

  config.setHardwareInsightsSettings({ consent_asked: true });
  section.refresh();
  assert.equal(hardware.disabled, false);
  hardware.checked = true;
  hardware.dispatchEvent(new window.Event('change'));
  await until(() => stored().hardware_insights.enabled === true);
  assert.deepEqual(calls, ['analytics off', 'hardware on']);

  const toggle = host.querySelector('#analytics-details-toggle');
  toggle.click();
  assert.equal(visible('analytics-details'), true);
  assert.equal(toggle.getAttribute('aria-expanded'), 'true');
  toggle.click();
  assert.equal(visible('analytics-details'), false);
});
