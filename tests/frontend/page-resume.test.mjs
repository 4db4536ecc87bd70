// What the page keeps for a load in the same window: the view and the recording, read back by
// the next load only, and nothing kept from a broken or failing storage.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createPageResume } from '../../frontend/js/startup/page-resume.js';

function memoryStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  return { getItem: (k) => (items.has(k) ? items.get(k) : null), setItem: (k, v) => items.set(k, String(v)), items };
}
const quiet = { warn() {} };

test('the next load finds the view and the recording the last one left', () => {
  const storage = memoryStorage();
  const first = createPageResume({ storage, console: quiet });
  assert.equal(first.earlier(), null, 'a first load has nothing to go back to');
  first.setView('session');
  first.setRecording({ sessionId: 'sess-1', name: 'Roof', startTime: 1000, limit: 0, extra: 'dropped' });
  const second = createPageResume({ storage, console: quiet });
  assert.deepEqual(second.earlier(), { view: 'session', recording: { sessionId: 'sess-1', name: 'Roof', startTime: 1000, limit: 0 }, typing: false });
  second.setRecording(null);
  second.setView('live');
  assert.deepEqual(second.earlier().view, 'session', 'what this load found stays as it was');
  assert.deepEqual(createPageResume({ storage, console: quiet }).earlier(), { view: 'live', recording: null, typing: false });
});

test('the next load knows whether a text field had the focus when this one ended', () => {
  const storage = memoryStorage();
  const first = createPageResume({ storage, console: quiet });
  first.setView('settings');
  first.setTyping(true);
  assert.equal(createPageResume({ storage, console: quiet }).earlier().typing, true);
  first.setTyping(false);
  assert.equal(createPageResume({ storage, console: quiet }).earlier().typing, false);
});

test('unreadable or odd contents and a failing storage give nothing to resume', () => {
  const cases = [
    ['not json', memoryStorage({ 'palox.resume': '{' }), null],
    ['a number', memoryStorage({ 'palox.resume': '3' }), null],
    ['a recording without start', memoryStorage({ 'palox.resume': '{"view":"tools","recording":{"sessionId":"a"}}' }), { view: 'tools', recording: null, typing: false }],
    ['a view that is no text', memoryStorage({ 'palox.resume': '{"view":7,"typing":"yes"}' }), { view: null, recording: null, typing: false }],
  ];
  for (const [name, storage, expected] of cases) assert.deepEqual(createPageResume({ storage, console: quiet }).earlier(), expected, name);
  const throwing = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('denied'); } };
  const resume = createPageResume({ storage: throwing, console: quiet });
  assert.equal(resume.earlier(), null);
  assert.doesNotThrow(() => resume.setView('live'));
});
