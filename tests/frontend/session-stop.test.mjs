// The Stop dialog of a recording states the number of samples the saved session will hold: the
// store's count, also when the page received fewer updates than the collector stored.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

import { installDom, FRONTEND } from './frame/dom-env.mjs';
import en from '../../frontend/js/i18n/tables/en/index.js';
import { translate } from '../../frontend/js/i18n/translate.js';
import { createSessionModule } from '../../frontend/js/session/session-module.js';

const t = (key, options) => translate({ en }, ['en'], key, options);
const settle = (ms = 0) => new Promise((ok) => setTimeout(ok, ms));

async function until(check, what) {
  for (let i = 0; i < 500; i++) {
    if (check()) return;
    await settle(10);
  }
  assert.fail(`waited in vain for ${what}`);
}

test('the Stop dialog and the saved summary give the same, stored count', async () => {
  installDom(`<!DOCTYPE html><html><body><div id="panel-session">${await readFile(new URL('templates/views/session.html', FRONTEND), 'utf8')}</div></body></html>`);
  const stored = { dataPoints: 195, duration: 195_000, avgDownload: 120 };
  const calls = [];
  const invoke = async (name, args) => {
    calls.push(name);
    if (name === 'get_session_summary') return JSON.stringify(stored);
    if (name === 'list_sessions_cmd' || name === 'list_reports') return '[]';
    return null;
  };
  const hooks = {};
  const session = createSessionModule({
    invoke, listen: async () => () => {}, bus: { on() {}, emit() {} }, t, tHtml: t, announce() {}, hooks, locale: () => 'en-GB',
    config: {
      getMarkers: () => [], getSessionSettings: () => ({}), getWeatherSettings: () => ({ enabled: false }), getDevices: () => ({}),
      getConfig: () => ({}), setConfig() {}, saveConfig: async () => {},
    },
    live: { deviceId: () => 'ut01', hardwareVersion: () => 'rev3_proto2', record: () => ({}), latency: () => 30 },
  });
  session.wire();
  document.getElementById('btn-session-record').click();
  await until(() => session.recorder.isRecording(), 'the recording');
  for (let i = 0; i < 96; i++) hooks.recordSample({ download: 100, upload: 10, latency: 30, dropRate: 0, power: 50, satellites: 9 });

  document.getElementById('btn-session-record').click();
  await until(() => document.querySelector('.dialog-message'), 'the Stop dialog');
  const text = document.querySelector('.dialog-message').textContent;
  document.getElementById('dialog-confirm').click();
  await until(() => !session.recorder.isRecording() && session.recorder.getSummary(), 'the stop');
  assert.match(text, / with 195 data points\.$/);
  assert.equal(session.recorder.getSummary().dataPoints, 195);
  assert.ok(session.recorder.getLogEntries().some((e) => /^Session recorded: 195 data points\b/.test(e.message)),
    JSON.stringify(session.recorder.getLogEntries().map((e) => e.message)));
});
