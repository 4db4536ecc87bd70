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

test('a change of language words the saved list again from the sessions it holds, without asking again', async () => {
  installDom(`<!DOCTYPE html><html><body><div id="panel-session">${await readFile(new URL('templates/views/session.html', FRONTEND), 'utf8')}</div></body></html>`);
  const { EventBus } = await import('../../frontend/js/core/event-bus.js');
  const { LANGUAGE_CHANGED } = await import('../../frontend/js/core/language-change.js');
  const ja = (await import('../../frontend/js/i18n/tables/ja/index.js')).default;
  let chain = ['en'];
  const say = (key, options) => translate({ en, ja }, chain, key, options);
  const bus = new EventBus();
  const calls = [];
  const invoke = async (name) => {
    calls.push(name);
    if (name === 'list_sessions_cmd') return JSON.stringify([{ id: 'sess_1', name: 'Harbour', deviceId: 'ut01', startTime: Date.UTC(2026, 4, 3, 9, 7), durationMs: 61_000, status: 'complete' }]);
    if (name === 'list_reports') return '[]';
    return null;
  };
  const session = createSessionModule({
    invoke, listen: async () => () => {}, bus, t: say, tHtml: say, announce() {}, hooks: {}, locale: () => (chain[0] === 'ja' ? 'ja-JP' : 'en-GB'),
    config: {
      getMarkers: () => [], getSessionSettings: () => ({}), getWeatherSettings: () => ({ enabled: false }), getDevices: () => ({}),
      getConfig: () => ({}), setConfig() {}, saveConfig: async () => {},
    },
    live: { deviceId: () => 'ut01', hardwareVersion: () => 'rev3_proto2', record: () => ({}), latency: () => 30 },
  });
  session.wire();
  await session.saved.refreshSessionList();
  const rename = () => document.querySelector('.session-list-name')?.title;
  await until(() => rename(), 'the saved list');
  assert.equal(rename(), 'Click to rename');
  const asked = calls.filter((c) => c === 'list_sessions_cmd').length;
  chain = ['ja', 'en'];
  bus.emit(LANGUAGE_CHANGED, { language: 'ja' });
  assert.equal(rename(), ja.session.clickToRename);
  assert.match(document.querySelector('.session-list-meta').textContent, /5月/);
  assert.equal(calls.filter((c) => c === 'list_sessions_cmd').length, asked);
});
