// The session recorder against a fake back end: the order of the start and stop commands,
// outage markers, speed-test onsets, the log limit, the duration limit and deleting the
// session being recorded.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createSessionRecorder, LOG_LIMIT } from '../../frontend/js/session/session-recorder.js';
import { createSavedSessions } from '../../frontend/js/session/saved-sessions.js';
import { DEFAULT_MARKERS } from '../../frontend/js/config/defaults.js';

const T0 = 1_772_704_800_000;

// A back end that records every call; `answers[name]` is a value or a function of the args.
function fakeBackend(answers = {}) {
  const calls = [];
  const invoke = async (name, args = {}) => {
    calls.push({ name, args });
    const answer = answers[name];
    if (answer instanceof Error) throw answer.message;
    return typeof answer === 'function' ? answer(args) : answer ?? null;
  };
  return { calls, invoke, names: () => calls.map((c) => c.name) };
}

function rig(answers) {
  const backend = fakeBackend(answers);
  let now = T0;
  const intervals = new Map();
  let nextTimer = 1;
  const timers = {
    setInterval: (fn, ms) => { intervals.set(nextTimer, { fn, ms }); return nextTimer++; },
    clearInterval: (id) => intervals.delete(id),
    setTimeout: () => nextTimer++,
  };
  const recorder = createSessionRecorder({
    invoke: backend.invoke, t: (key, o) => (o ? `${key} ${JSON.stringify(o)}` : key), now: () => now, timers,
    sleep: async () => {},
    config: { getMarkers: () => DEFAULT_MARKERS, getSessionSettings: () => ({}), getWeatherSettings: () => ({ enabled: false }) },
    live: { deviceId: () => 'ut01', hardwareVersion: () => 'rev4', record: () => ({}), latency: () => 33 },
    console: { log() {}, warn() {}, error() {} },
  });
  return {
    backend, recorder, intervals,
    advance: (ms) => { now += ms; },
    tick: () => { for (const { fn, ms } of [...intervals.values()]) if (ms === 1000) fn(); },
  };
}

const status = (download, extra = {}) => ({ download, upload: 10, latency: 30, dropRate: 0, power: 50, satellites: 10, ...extra });

test('the glance card hears of a session only after its bookmark exists', async () => {
  const ok = rig();
  assert.equal(await ok.recorder.startRecording(0), true);
  const names = ok.backend.names();
  assert.ok(names.indexOf('create_session_bookmark') < names.indexOf('set_glance_session'));
  assert.deepEqual(ok.backend.calls.find((c) => c.name === 'insert_session_marker').args.markerType, 'session-start');

  const failing = rig({ create_session_bookmark: new Error('Insert session failed: disk full') });
  assert.equal(await failing.recorder.startRecording(0), false);
  assert.equal(failing.recorder.isRecording(), false);
  assert.deepEqual(failing.backend.names(), ['get_collector_status', 'create_session_bookmark']);
  assert.equal(failing.intervals.size, 0, 'no timers run');
  assert.ok(failing.recorder.getLogEntries().some((e) => e.level === 'error' && e.message.includes('disk full')));
});

test('the final summary is read after the collector has written its rows', async () => {
  const stored = { dataPoints: 3, duration: 2000, avgDownload: 150 };
  // A write already under way when the flush was asked for lands after the first reading.
  const readings = [{ dataPoints: 2, duration: 1000, avgDownload: 100 }, stored, stored];
  const r = rig({ get_session_summary: () => JSON.stringify(readings.shift() ?? stored) });
  await r.recorder.startRecording(0);
  const id = r.recorder.getRecordingSessionId();
  r.recorder.ingestVozedudoz(status(100));
  r.advance(1000);
  r.recorder.ingestVozedudoz(status(200));
  await r.recorder.stopRecording(false);
  const names = r.backend.names();
  const clear = r.backend.calls.findIndex((c) => c.name === 'set_collector_session' && c.args.sessionId === null);
  assert.ok(clear >= 0 && clear < names.indexOf('collector_flush_now'), 'the collector session is cleared before the flush');
  assert.ok(names.indexOf('collector_flush_now') < names.indexOf('get_session_summary'));
  const final = r.backend.calls.filter((c) => c.name === 'update_session_bookmark').at(-1).args;
  assert.equal(final.id, id);
  assert.equal(final.status, 'complete');
  assert.deepEqual(JSON.parse(final.summaryJson), stored);
  assert.deepEqual(r.recorder.getSummary(), stored);
});

test('without stored rows the page summary skips offline samples', async () => {
  const r = rig({ get_session_summary: 'null' });
  await r.recorder.startRecording(0);
  r.recorder.ingestVozedudoz(status(100));
  r.recorder.ingestVozedudoz(null);
  r.recorder.ingestVozedudoz(status(300));
  await r.recorder.stopRecording(false);
  const summary = JSON.parse(r.backend.calls.filter((c) => c.name === 'update_session_bookmark').at(-1).args.summaryJson);
  assert.equal(summary.avgDownload, 200);
  assert.equal(summary.dataPoints, 3);
  const interim = JSON.parse(r.backend.calls.find((c) => c.name === 'update_session_bookmark').args.summaryJson);
  assert.equal(interim.avgDown, 200, 'the interim summary follows the same rule');
});

test('each loss of the dish adds one outage marker', async () => {
  const r = rig();
  await r.recorder.startRecording(0);
  for (const online of [true, false, false, true, false, true, false, false]) r.recorder.ingestVozedudoz(online ? status(50) : null);
  await new Promise((ok) => setImmediate(ok));
  assert.equal(r.recorder.getMarkers().filter((m) => m.type === 'outage').length, 3);
  assert.equal(r.recorder.getSessionSamples().filter((s) => s.download === null).length, 5);
});

test('a speed test is marked at its onset, and another session\'s test is ignored', async () => {
  const r = rig();
  await r.recorder.startRecording(0);
  const downloads = [5, 8, 40, 180, 200, 190];
  for (const d of downloads) {
    r.advance(1000);
    r.recorder.ingestVozedudoz(status(d, { upload: d / 10, latency: d === 200 ? 25 : 30 }));
  }
  assert.equal(r.recorder.onSpeedTestEvent({ sessionId: 'sess_other', timestamp: T0 + 6000 }), null);
  const result = r.recorder.onSpeedTestEvent(JSON.stringify({ timestamp: T0 + 6000, startTimestamp: T0 + 1000 }));
  assert.deepEqual(result, { download: 200, upload: 20, latency: 25, timestamp: T0 + 3000 });
  const marker = r.recorder.getMarkers().find((m) => m.type === 'speed-test');
  assert.equal(marker.label, '↓200 ↑20 Mbps 25ms');
  assert.equal(marker.timestamp, T0 + 3000);
});

test('the activity log keeps the newest entries and the limit stops a recording', async () => {
  const r = rig();
  for (let i = 0; i < LOG_LIMIT + 20; i++) r.recorder.addLog('info', `line ${i}`);
  const entries = r.recorder.getLogEntries();
  assert.equal(entries.length, LOG_LIMIT);
  assert.equal(entries[0].message, 'line 20');

  await r.recorder.startRecording(30 * 60_000);
  r.advance(30 * 60_000 - 1);
  r.tick();
  assert.equal(r.recorder.isRecording(), true);
  r.advance(1);
  r.tick();
  assert.equal(r.recorder.isRecording(), false);
});

test('deleting the session being recorded stops the recording first and never sends a missing id', async () => {
  const r = rig();
  const saved = createSavedSessions({
    invoke: r.backend.invoke, t: (k) => k, recorder: r.recorder, elements: () => null, confirm: async () => true,
    console: { log() {}, error() {} },
  });
  await r.recorder.startRecording(0);
  const id = r.recorder.getRecordingSessionId();
  r.recorder.ingestVozedudoz(status(100));
  await saved.deleteSessionConfirmed(id);
  const names = r.backend.names();
  const complete = r.backend.calls.findIndex((c) => c.name === 'update_session_bookmark' && c.args.status === 'complete');
  const del = names.indexOf('delete_session_cmd');
  assert.ok(complete >= 0 && complete < del, 'the recording ends before the delete');
  assert.equal(r.backend.calls[del].args.sessionId, id);
  assert.equal(r.recorder.isRecording(), false);
  assert.equal(r.recorder.getSessionId(), null);
  assert.equal(r.recorder.getSessionSamples().length, 0);
  await r.recorder.flush();
  const idArgs = r.backend.calls.slice(del).flatMap((c) => ['id', 'sessionId'].filter((k) => k in c.args).map((k) => c.args[k]));
  assert.ok(idArgs.every((v) => typeof v === 'string' && v.length > 0), 'no later call carries a missing id');
});

test('a tool result belongs to the session only while it is recorded', async () => {
  const r = rig();
  await r.recorder.storeDiagnosticResult({ tool: 'ping', target: '1.1.1.1', result: { ok: true } });
  await r.recorder.startRecording(0);
  const id = r.recorder.getRecordingSessionId();
  await r.recorder.storeDiagnosticResult({ tool: 'dns', params: { type: 'A' }, result: [] });
  const stored = r.backend.calls.filter((c) => c.name === 'insert_diagnostic_result_cmd').map((c) => c.args);
  assert.equal('sessionId' in stored[0], false);
  assert.equal(stored[1].sessionId, id);
  assert.equal(stored[1].paramsJson, '{"type":"A"}');
  assert.equal(stored[0].resultJson, '{"ok":true}');
});

// A back end whose collector records `live.id` (null: nothing), with the store's session `sess-1`.
function collectorRig(live, extra = {}) {
  const stored = [0, 1, 2].map((i) => ({ timestamp: T0 - 60_000 + i * 1000, download: 100 + i, upload: 10, latency: 30, dropRate: 0, power: 50, satellites: 9 }));
  const markers = [{ timestamp: T0 - 60_000, type: 'session-start', label: 'Start' }];
  const incomplete = [{ id: 'sess-1', name: 'Roof', status: 'recording' }, { id: 'sess-0', name: 'Old', status: 'recording' }];
  return rig({
    get_collector_status: () => {
      if (live.id === undefined) throw new Error('no collector');
      return JSON.stringify({ sessionId: live.id });
    },
    get_session_overview: ({ sessionId }) => JSON.stringify(sessionId === 'sess-1'
      ? { name: 'Roof', startTime: T0 - 60_000, status: 'recording', chartData: stored, gpsTrack: [], markers } : null),
    get_incomplete_sessions_cmd: () => JSON.stringify(incomplete),
    get_session_summary: () => 'null',
    ...extra,
  });
}

function savedOf(r, offered = []) {
  return createSavedSessions({
    invoke: r.backend.invoke, t: (k) => k, recorder: r.recorder, elements: () => null, confirm: async () => true,
    recoveryDialog: async ({ rows }) => { offered.push(rows[0][1]); return 'ignore'; }, console: { log() {}, error() {} },
  });
}

test('a page that starts while the collector records shows that recording with its stored samples, and never offers it for recovery', async () => {
  const live = { id: 'sess-1' };
  const restored = [];
  const r = collectorRig(live);
  const joined = createSessionRecorder({
    invoke: r.backend.invoke, t: (k) => k, now: () => T0, timers: { setInterval: () => 1, clearInterval() {}, setTimeout: () => 1 },
    config: { getMarkers: () => DEFAULT_MARKERS, getSessionSettings: () => ({}), getWeatherSettings: () => ({ enabled: false }) },
    live: { deviceId: () => 'ut01', hardwareVersion: () => 'rev4', record: () => ({}), latency: () => 33 },
    console: { log() {}, warn() {}, error() {} },
    hooks: { onSamplesRestored: (samples, all) => restored.push([samples.length, all.length]) },
  });
  assert.equal(await joined.joinRecording(null), true);
  assert.equal(joined.isRecording(), true);
  assert.equal(joined.getRecordingSessionId(), 'sess-1');
  assert.equal(joined.getStartTime(), T0 - 60_000, 'the timer runs from the session\'s start');
  assert.equal(joined.getSessionName(), 'Roof');
  assert.deepEqual(restored, [[3, 1]]);
  joined.ingestVozedudoz(status(300));
  assert.deepEqual(joined.getSessionSamples().map((x) => x.download), [100, 101, 102, 300]);
  for (const name of ['create_session_bookmark', 'insert_session_marker', 'set_collector_session']) {
    assert.equal(r.backend.names().includes(name), false, `${name}: the collector's recording stands as it is`);
  }
  assert.equal(await joined.joinRecording(null), false, 'one recording at a time');

  // The recovery question leaves out the collector's session in a page that has joined it and in one that has not.
  const offered = [];
  await savedOf({ ...r, recorder: joined }, offered).checkIncompleteSessions();
  await savedOf(r, offered).checkIncompleteSessions();
  assert.deepEqual(offered, ['Old', 'Old']);
  // A collector that cannot be asked gets nothing offered (a delete could hit what it records).
  live.id = undefined;
  await savedOf(r, offered).checkIncompleteSessions();
  assert.deepEqual(offered, ['Old', 'Old']);
});

test('what the window kept of its own recording gives the limit only for that session; Record joins a recording under way', async () => {
  const r = collectorRig({ id: 'sess-1' });
  assert.equal(await r.recorder.joinRecording({ sessionId: 'sess-1', name: 'Mine', limit: 600_000 }), true);
  assert.equal(r.recorder.getLimit(), 600_000);
  assert.equal(r.recorder.getSessionName(), 'Mine');
  const other = collectorRig({ id: 'sess-1' });
  assert.equal(await other.recorder.joinRecording({ sessionId: 'sess-9', name: 'Mine', limit: 600_000 }), true);
  assert.equal(other.recorder.getLimit(), 0);
  const idle = collectorRig({ id: null });
  assert.equal(await idle.recorder.joinRecording(null), false);
  assert.equal(idle.backend.names().includes('get_session_overview'), false);

  const clicked = collectorRig({ id: 'sess-1' });
  assert.equal(await clicked.recorder.startRecording(0), true);
  assert.equal(clicked.recorder.getRecordingSessionId(), 'sess-1', 'the session the collector records');
  assert.equal(clicked.backend.names().includes('create_session_bookmark'), false, 'no second session');
});

test('a stop in another page ends the recording here without writing to it, and a recording started elsewhere is shown', async () => {
  const live = { id: 'sess-1' };
  const r = collectorRig(live);
  r.recorder.watchCollector();
  const watch = [...r.intervals.values()].find((x) => x.ms === 2000).fn;
  await watch();
  assert.equal(r.recorder.getRecordingSessionId(), 'sess-1', 'an idle page shows the recording that runs');
  live.id = null;
  const before = r.backend.calls.length;
  await watch();
  assert.equal(r.recorder.isRecording(), false);
  const later = r.backend.calls.slice(before).map((c) => c.name);
  for (const name of ['update_session_bookmark', 'set_collector_session', 'insert_session_marker']) assert.equal(later.includes(name), false, name);
  assert.ok(r.recorder.getLogEntries().some((e) => e.message.startsWith('log.sessionRecorded')));
  assert.equal([...r.intervals.values()].filter((x) => x.ms !== 2000).length, 0, 'the tick and the flush are stopped');
  live.id = 'sess-1';
  await watch();
  assert.equal(r.recorder.isRecording(), false, 'a session once ended here is not taken up again');

  // A page's own start is not taken for a stop elsewhere while the collector has not heard of it yet.
  const own = collectorRig({ id: null });
  own.recorder.watchCollector();
  assert.equal(await own.recorder.startRecording(0), true);
  const ownId = own.recorder.getRecordingSessionId();
  own.backend.calls.length = 0;
  own.recorder.joinRecording(null);
  assert.equal(own.recorder.isRecording(), true);
  assert.equal(own.recorder.getRecordingSessionId(), ownId);
});

test('deleting the session another page records joins and stops it before the delete', async () => {
  const live = { id: 'sess-1' };
  const r = collectorRig(live, { set_collector_session: ({ sessionId }) => { live.id = sessionId; return null; } });
  await savedOf(r).deleteSessionConfirmed('sess-1');
  const names = r.backend.names();
  const stop = r.backend.calls.findIndex((c) => c.name === 'set_collector_session' && c.args.sessionId === null);
  const complete = r.backend.calls.findIndex((c) => c.name === 'update_session_bookmark' && c.args.status === 'complete');
  const del = names.indexOf('delete_session_cmd');
  assert.ok(stop >= 0 && complete > stop && del > complete, names.join(','));
  assert.equal(live.id, null, 'the collector no longer writes under the id');
  assert.equal(r.recorder.isRecording(), false);
  assert.equal(r.recorder.getSessionId(), null);
});
