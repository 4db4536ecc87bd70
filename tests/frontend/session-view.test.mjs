// The session view in a page: the saved list's search and rename, and the markers settings
// modal's add, duplicate and edit rules.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

import { installDom, FRONTEND } from './frame/dom-env.mjs';
import { createSavedSessions } from '../../frontend/js/session/saved-sessions.js';
import { createMarkersSettings } from '../../frontend/js/session/markers-settings.js';
import { markerIdFromLabel } from '../../frontend/js/config/config-lists.js';
import { DEFAULT_MARKERS } from '../../frontend/js/config/defaults.js';
import en from '../../frontend/js/i18n/tables/en/index.js';
import ja from '../../frontend/js/i18n/tables/ja/index.js';
import { translate } from '../../frontend/js/i18n/translate.js';

const t = (key, o) => (o ? `${key} ${JSON.stringify(o)}` : key);
const settle = () => new Promise((ok) => setTimeout(ok, 0));

beforeEach(() => installDom('<!DOCTYPE html><html><body><div id="panel-sessions-list"></div></body></html>'));

function savedRig(sessions, { tr = t, locale = () => undefined } = {}) {
  const calls = [];
  const invoke = async (name, args) => {
    calls.push({ name, args });
    return name === 'list_sessions_cmd' ? JSON.stringify(sessions) : null;
  };
  const saved = createSavedSessions({
    invoke, t: tr, recorder: { addLog() {} }, elements: (id) => document.getElementById(id),
    config: { getDevices: () => ({ ut01: { name: 'Roof Dish' } }) }, console: { log() {}, error() {} }, locale,
  });
  return { saved, calls, names: () => [...document.querySelectorAll('.session-list-name')].map((n) => n.textContent) };
}

const SESSIONS = [
  { id: 'sess_1', name: 'Morning drive', deviceId: 'ut01', startTime: 1, durationMs: 0, status: 'complete' },
  { id: 'sess_2', name: 'Harbour', deviceId: 'ut02', terminalHardware: 'rev4_prod1', startTime: 2, durationMs: 61_000, status: 'recording' },
];

test('search matches the name or the device label, ignoring case', async () => {
  const { saved, names } = savedRig(SESSIONS);
  const cases = [['', ['Morning drive', 'Harbour']], ['ROOF', ['Morning drive']], ['harb', ['Harbour']]];
  for (const [search, want] of cases) {
    await saved.setSearch(search);
    assert.deepEqual(names(), want, search);
  }
  await saved.setSearch('nothing like it');
  assert.equal(document.querySelector('.session-list-empty').textContent, 'session.noSessionsMatchSearch');
  assert.equal(document.querySelectorAll('.session-badge-incomplete').length, 0);
  await saved.setSearch('');
  assert.equal(document.querySelectorAll('.session-badge-incomplete').length, 1, 'an unfinished session is marked');
});

test('a session\'s device is listed and found by its model name, not its hardware code', async () => {
  const sessions = [
    { id: 'sess_3', name: 'Field', deviceId: 'ut03', terminalHardware: 'rev3_proto2', startTime: 3, durationMs: 0, status: 'complete' },
    { id: 'sess_4', name: 'Shed', deviceId: 'ut04', startTime: 4, durationMs: 0, status: 'complete' },
    ...SESSIONS,
  ];
  const cases = [
    ['en', '', ['Standard Actuated', 'Unknown', 'Roof Dish', 'Standard']],
    ['en', 'standard actuated', ['Standard Actuated']],
    ['en', 'rev3', []],
    ['ja', '', null],
  ];
  for (const [language, search, want] of cases) {
    const tr = (key, o) => translate({ en, ja }, [language, 'en'], key, o);
    const { saved } = savedRig(sessions, { tr });
    await saved.setSearch(search);
    const labels = [...document.querySelectorAll('.session-list-meta .privacy-sensitive')].map((n) => n.textContent);
    if (language === 'ja') {
      assert.equal(labels[0], tr('utils.terminal.standardActuated'));
      assert.notEqual(labels[0], 'Standard Actuated', 'the model name in the interface language');
    } else {
      assert.deepEqual(labels, want, search);
    }
  }
});

test('a session name and device label with markup are listed as text', async () => {
  const hostile = '<img src=x onerror=alert(1)>"';
  const { saved, names } = savedRig([{ ...SESSIONS[0], name: hostile, deviceId: 'ut09', terminalHardware: '<b>rev</b>' }]);
  await saved.refreshSessionList();
  assert.deepEqual(names(), [hostile]);
  assert.equal(document.querySelector('.session-list-item img, .session-list-item b'), null);
  assert.equal(document.querySelector('.session-list-meta .privacy-sensitive').textContent, '<b>rev</b>');
});

test('a rename sends only a changed, non-empty name', async () => {
  const cases = [['  Evening drive ', 'Enter', 'Evening drive'], ['   ', 'Enter', null], ['Morning drive', 'Enter', null], ['Other', 'Escape', null]];
  for (const [typed, key, want] of cases) {
    const { saved, calls } = savedRig(SESSIONS);
    await saved.refreshSessionList();
    document.querySelector('[data-session-id="sess_1"] [data-action="rename"]').click();
    const input = document.querySelector('.session-rename-input');
    input.value = typed;
    input.dispatchEvent(new KeyboardEvent('keydown', { key }));
    input.dispatchEvent(new Event('blur'));
    await settle();
    const renames = calls.filter((c) => c.name === 'update_session_bookmark');
    assert.deepEqual(renames.map((c) => c.args), want ? [{ id: 'sess_1', name: want }] : [], `${typed} + ${key}`);
  }
});

test('a refresh while a name is typed keeps the field, its text and the focus, in the list\'s order', async () => {
  const third = { id: 'sess_3', name: 'Quay', deviceId: 'ut01', startTime: 3, durationMs: 0, status: 'complete' };
  const { saved, calls } = savedRig([...SESSIONS, third]);
  await saved.refreshSessionList();
  document.querySelector('[data-session-id="sess_2"] [data-action="rename"]').click();
  const input = document.querySelector('.session-rename-input');
  input.value = 'Harbour at dusk';
  await saved.refreshSessionList();
  assert.equal(document.querySelector('.session-rename-input'), input);
  assert.equal(document.activeElement, input);
  assert.equal(input.value, 'Harbour at dusk');
  const rows = [...document.querySelectorAll('.session-list-item')].map((r) => r.dataset.sessionId);
  assert.deepEqual(rows, ['sess_1', 'sess_2', 'sess_3']);
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
  input.dispatchEvent(new Event('blur'));
  await settle();
  assert.deepEqual(calls.filter((c) => c.name === 'update_session_bookmark').map((c) => c.args), [{ id: 'sess_2', name: 'Harbour at dusk' }]);
});

test('the markers settings add, refuse a duplicate and keep a translated label when unchanged', async () => {
  document.body.innerHTML = await readFile(new URL('templates/modals/markers-settings-modal.html', FRONTEND), 'utf8');
  let markers = structuredClone(DEFAULT_MARKERS);
  const alerts = [];
  const store = {
    async addMarker(m) {
      const id = markerIdFromLabel(m.label);
      if (markers.some((x) => x.id === id)) throw new Error(`Marker with ID "${id}" already exists`);
      markers.push({ ...m, id });
    },
    async updateMarker(id, patch) {
      const i = markers.findIndex((m) => m.id === id);
      markers[i] = { ...markers[i], ...patch };
      if ('label' in patch) delete markers[i].labelKey;
    },
  };
  const settings = createMarkersSettings({
    t: (k) => (k.startsWith('session.marker.') ? `T:${k}` : k), addLog() {}, getMarkers: () => markers, store,
    alert: async (m) => alerts.push(m), confirm: async () => true, mount: async () => {},
  });
  await settings.open();
  const fill = (label) => { document.getElementById('markers-settings-form-label').value = label; };

  settings.openForm(null);
  fill('  My   Marker!! ');
  assert.equal(await settings.save(), true);
  assert.equal(markers.at(-1).id, 'my-marker');
  assert.equal(markers.at(-1).color, 'cyan');
  settings.openForm(null);
  fill('my marker');
  assert.equal(await settings.save(), false);
  assert.deepEqual(alerts, ['Marker with ID "my-marker" already exists']);
  settings.openForm(null);
  fill('   ');
  assert.equal(await settings.save(), false);
  assert.equal(alerts.at(-1), 'log.pleaseEnterMarkerLabel');

  settings.openForm(markers.find((m) => m.id === 'note'));
  document.querySelector('[data-colour="pink"]').click();
  assert.equal(await settings.save(), true);
  const note = markers.find((m) => m.id === 'note');
  assert.equal(note.labelKey, 'session.marker.note', 'an unchanged label stays translated');
  assert.equal(note.color, 'pink');
  assert.equal(document.getElementById('markers-settings-count').textContent, String(markers.length));
});

test('in Japanese, Korean and Ukrainian the Summary labels, the saved list\'s start times and a duplicate marker share no word with English', async () => {
  const { bindPage } = await import('../../frontend/js/i18n/bind.js');
  const { installShell } = await import('./frame/dom-env.mjs');
  const lists = await import('../../frontend/js/config/config-lists.js');
  const { forgetConfig } = await import('../../frontend/js/config/config.js');
  const { dayMonth } = await import('../../frontend/js/core/time-text.js');
  const view = await readFile(new URL('templates/views/session.html', FRONTEND), 'utf8');
  const modal = await readFile(new URL('templates/modals/markers-settings-modal.html', FRONTEND), 'utf8');
  const latin = /[A-Za-z]/;
  // Noon on Christmas Day (UTC): the 25th in any time zone a test machine runs in.
  const startTime = Date.UTC(2026, 11, 25, 12, 0);
  for (const [code, locale] of [['ja', 'ja-JP'], ['ko', 'ko-KR'], ['uk', 'uk-UA']]) {
    const table = code === 'ja' ? ja : (await import(`../../frontend/js/i18n/tables/${code}/index.js`)).default;
    let chain = [code, 'en'];
    const say = (key, o) => translate({ en, [code]: table }, chain, key, o);

    installDom(`<!DOCTYPE html><html><body>${view}</body></html>`);
    bindPage(document.body, say, say);
    const label = (id) => document.getElementById(id).previousElementSibling.textContent;
    const labels = [label('summary-start-time'), label('summary-end-time'), label('summary-query-time')];
    assert.deepEqual(labels, [table.session.summaryStart, table.session.summaryEnd, table.session.summaryQuery], code);
    for (const text of labels) assert.doesNotMatch(text, latin, `${code}: ${text}`);

    // The saved list drawn in English, then again once the language changed.
    installDom('<!DOCTYPE html><html><body><div id="panel-sessions-list"></div></body></html>');
    chain = ['en'];
    let tag = 'en-GB';
    const { saved } = savedRig([{ id: 'sess_1', name: 'Harbour', startTime, durationMs: 0, status: 'complete' }], { tr: say, locale: () => tag });
    await saved.refreshSessionList();
    const startText = () => document.querySelector('.session-list-meta span').textContent;
    assert.match(startText(), /^25 Dec at \d\d:\d\d$/);
    chain = [code, 'en'];
    tag = locale;
    saved.render();
    const when = startText();
    assert.ok(when.startsWith(dayMonth(startTime, locale)), `${code}: ${when}`);
    assert.doesNotMatch(when, latin, `${code}: ${when}`);

    // The store's own refusal, as the marker settings show it.
    installShell();
    forgetConfig();
    document.body.innerHTML = modal;
    const alerts = [];
    const settings = createMarkersSettings({
      t: say, addLog() {}, getMarkers: () => [], store: lists, alert: async (m) => alerts.push(m), confirm: async () => true, mount: async () => {},
    });
    await settings.open();
    for (let i = 0; i < 2; i += 1) {
      settings.openForm(null);
      document.getElementById('markers-settings-form-label').value = 'Fuel Stop';
      await settings.save();
    }
    assert.deepEqual(alerts, [say('modals.markers.alreadyExists', { id: 'fuel-stop' })], code);
    assert.ok(alerts[0].includes('"fuel-stop"'), alerts[0]);
    assert.doesNotMatch(alerts[0].replace('"fuel-stop"', '').replace('ID', ''), latin, `${code}: ${alerts[0]}`);
  }
});

test('a session shown while it runs reads "In progress" in the language of the moment, and its figures follow a change', async () => {
  const { createSessionView } = await import('../../frontend/js/session/session-view.js');
  const { bindPage } = await import('../../frontend/js/i18n/bind.js');
  const { setNumberLocale } = await import('../../frontend/js/core/number-text.js');
  const de = (await import('../../frontend/js/i18n/tables/de/index.js')).default;
  const html = await readFile(new URL('templates/views/session.html', FRONTEND), 'utf8');
  installDom(`<!DOCTYPE html><html><body>${html}</body></html>`);
  let chain = ['en'];
  const say = (key, o) => translate({ en, de, ja }, chain, key, o);
  const recorder = {
    isRecording: () => false, isViewingSaved: () => true, getSessionName: () => 'Harbour', markerTypes: () => [],
    getMarkers: () => [], getSummary: () => ({}), getInterimSummary: () => ({}), getSessionSamples: () => [],
    getStartTime: () => 0, shownLabel: (m) => m.label,
  };
  const view = createSessionView({ recorder, saved: { refreshSessionList() {}, render() {} }, t: say, doc: document, locale: () => 'en-GB', emit: () => {} });
  view.bind({ confirmStop: async () => true });
  view.onViewed({ name: 'Harbour', startTime: Date.UTC(2026, 0, 2, 3, 4, 5), endTime: null, summary: { avgDownload: 187.65 }, markers: [] });
  const text = (id) => document.getElementById(id).textContent;
  assert.equal(text('summary-end-time'), 'In progress');
  assert.equal(text('summary-avg-download'), '187.7 Mbps');
  try {
    chain = ['de', 'en'];
    setNumberLocale('de-DE');
    bindPage(document.body, say, say);
    view.retext();
    assert.equal(text('summary-end-time'), say('session.inProgress'));
    assert.notEqual(text('summary-end-time'), 'In progress');
    assert.match(text('summary-avg-download'), /^187,7 /);
    chain = ['ja', 'en'];
    bindPage(document.body, say, say);
    assert.equal(text('summary-end-time'), ja.session.inProgress);
  } finally {
    setNumberLocale('en-GB');
  }
});

test('"New Session" after a saved session leaves the Summary tab and its PDF Report button for the saved list', async () => {
  const { createSessionView } = await import('../../frontend/js/session/session-view.js');
  const html = await readFile(new URL('templates/views/session.html', FRONTEND), 'utf8');
  installDom(`<!DOCTYPE html><html><body>${html}</body></html>`);
  let viewing = true;
  const recorder = {
    isRecording: () => false, isViewingSaved: () => viewing, getSessionName: () => '', markerTypes: () => [],
    getMarkers: () => [], getSummary: () => null, getInterimSummary: () => ({}), getSessionSamples: () => [],
    getStartTime: () => 0, shownLabel: (m) => m.label, newView: () => { viewing = false; },
  };
  const view = createSessionView({ recorder, saved: { refreshSessionList() {}, render() {} }, t, doc: document, locale: () => 'en-GB', emit: () => {} });
  view.bind({ confirmStop: async () => true });
  view.onViewed({ name: 'Harbour', startTime: 1, endTime: 2, summary: { avgDownload: 187.65 }, markers: [] });
  const tab = (name) => document.querySelector(`#session-panel-tabs [data-tab="${name}"]`);
  const section = (name) => document.querySelector(`#sessions-panel [data-panel-tab="${name}"]`);
  assert.equal(section('summary').classList.contains('hidden'), false);
  view.newSessionView();
  assert.equal(tab('summary').classList.contains('hidden'), true, 'the Summary tab is gone');
  assert.equal(section('summary').classList.contains('hidden'), true, 'its section, with the PDF Report button, is not shown');
  assert.equal(section('saved').classList.contains('hidden'), false, 'the saved list is shown');
  assert.equal(tab('saved').classList.contains('active'), true);
});
