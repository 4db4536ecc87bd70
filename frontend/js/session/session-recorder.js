// Recording a session from the live telemetry: bookmark, collector session, tick and flush,
// samples and markers, scheduled speed tests, the stop sequence with its final summary, and
// the activity log of the last 500 entries.

import { durationText, interimSummary, makeSessionId, savedSamples, summariseSamples, timeOfDay } from './session-format.js';
import { markerColour } from '../config/defaults.js';
import { jsonOrNull } from '../core/json.js';
import { collectorStatus, namedText } from '../core/collector-status.js';
import { uptimeSeconds } from '../report/report-utils.js';
import { numberText } from '../core/number-text.js';

export const LOG_LIMIT = 500;
export const TICK_MS = 1000;
export const FLUSH_MS = 300_000;
const SPEED_TEST_GUARD_MS = 60_000;
const SUMMARY_SETTLE_MS = 250;
const SUMMARY_READS = 8;
export const WATCH_MS = 2000;
const SESSION_START = { id: 'session-start', label: 'Session Start', labelKey: 'session.marker.sessionStart', color: 'emerald' };
const UNTITLED = 'Untitled Session';

const finiteOrNull = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

// deps: invoke, listen, t, announce, locale(), now(), timers { setInterval, clearInterval, setTimeout },
// config { getSessionSettings, getWeatherSettings, getMarkers }, live { deviceId(), hardwareVersion(),
// record(), latency() }, position() -> {lat, lon, alt, source}|null, weather() -> current weather|null,
// hooks: see `on` below; console.
export function createSessionRecorder(deps) {
  const { invoke, t } = deps;
  const now = deps.now ?? (() => Date.now());
  const timers = deps.timers ?? globalThis;
  const log = deps.console ?? console;
  const announce = deps.announce ?? (() => {});
  const sleep = deps.sleep ?? ((ms) => new Promise((resolve) => timers.setTimeout(resolve, ms)));
  const on = {
    onLogAdded: () => {}, onRecordingStart: () => {}, onRecordingStop: () => {}, onAutoStop: () => {},
    onSpeedTestResult: () => {}, onRouteUpdate: () => {}, onMarkersChanged: () => {}, onStateChange: () => {}, onSamplesRestored: () => {},
    notifyFinished: () => {}, ...(deps.hooks ?? {}),
  };

  const s = {
    recording: false, sessionId: null, name: '', startTime: null, limit: 0, samples: [], markers: [], pending: 0,
    summary: null, online: true, weatherEnabled: false, speedTestRunning: false, lastSave: null, log: [],
    viewingSaved: false, viewedId: null, holding: false, endedId: null,
  };
  let tickTimer = null;
  let flushTimer = null;
  let speedTimer = null;
  let flushing = Promise.resolve();

  function addLog(level, message) {
    const time = timeOfDay(now(), deps.locale?.());
    const entry = { time, level, message, text: `[${time}] ${message}`, className: `log-${level}` };
    s.log.push(entry);
    if (s.log.length > LOG_LIMIT) s.log.splice(0, s.log.length - LOG_LIMIT);
    on.onLogAdded(level, message, entry);
    return entry;
  }

  function markerTypes() {
    const list = deps.config?.getMarkers?.();
    return Array.isArray(list) ? list : [];
  }
  const shownLabel = (type) => (type?.labelKey ? t(type.labelKey) : type?.label ?? '');

  // A labelled instant of the recording; stored only while recording with a session id.
  async function addMarker(typeId, label, timestamp) {
    const type = typeId === SESSION_START.id ? SESSION_START : markerTypes().find((m) => m.id === typeId);
    if (!type) {
      log.log('[Session] Marker not found: ' + typeId);
      return null;
    }
    const at = timestamp ?? now();
    const text = label ?? shownLabel(type);
    const position = deps.position?.() ?? null;
    const entry = {
      time: timeOfDay(at, deps.locale?.()), label: text, type: type.id, color: markerColour(type.color).className,
      colorName: type.color, icon: type.icon ?? null, timestamp: at,
      gps: position ? { lat: position.lat ?? null, lon: position.lon ?? null, alt: position.alt ?? null } : null,
    };
    s.markers.push(entry);
    on.onMarkersChanged(s.markers);
    addLog('info', t('log.markerAdded', { label: text }));
    if (s.recording && s.sessionId) {
      try {
        await invoke('insert_session_marker', {
          sessionId: s.sessionId, timestamp: at, markerType: type.id, label: text, colorName: type.color,
          icon: type.icon ?? null, gpsLat: entry.gps?.lat ?? null, gpsLon: entry.gps?.lon ?? null,
        });
      } catch (error) {
        addLog('warn', t('log.markerSaveFailed', { error: String(error) }));
      }
    }
    return entry;
  }

  async function flush() {
    if (!s.sessionId) return;
    s.lastSave = now();
    const count = s.pending;
    s.pending = 0;
    const run = invoke('update_session_bookmark', { id: s.sessionId, summaryJson: JSON.stringify(interimSummary(s.samples)) })
      .then(() => { if (count > 0) addLog('info', t('log.flushedSamples', { count })); })
      .catch((error) => addLog('error', t('log.flushBufferFailed', { error: String(error) })));
    flushing = run;
    await run;
  }

  function sessionSettings() {
    try {
      return deps.config?.getSessionSettings?.() ?? {};
    } catch {
      return {};
    }
  }

  async function runScheduledSpeedTest() {
    if (s.speedTestRunning || !s.recording) return;
    s.speedTestRunning = true;
    addLog('info', t('session.scheduledSpeedTestRunning'));
    try {
      await invoke('router_request', { command: 'start_speedtest' });
    } catch (error) {
      addLog('error', t('session.speedTestFailed', { error: String(error) }));
    } finally {
      timers.setTimeout(() => { s.speedTestRunning = false; }, SPEED_TEST_GUARD_MS);
    }
  }

  function tick() {
    if (!s.recording) return;
    const elapsed = now() - s.startTime;
    if (s.limit > 0 && elapsed >= s.limit) {
      stopRecording(true);
      return;
    }
    on.onStateChange({ tick: true, timerText: durationText(elapsed) + (s.limit > 0 ? ` / ${durationText(s.limit)}` : '') });
  }

  // The session the collector records now: its id, null when none, undefined when it cannot say.
  async function collectorSessionId() {
    const status = await collectorStatus(invoke, log);
    return status ? namedText(status.sessionId) : undefined;
  }

  let starting = false;
  async function startRecording(limitMs = 0) {
    if (s.recording || starting || stopping) return false;
    starting = true;
    try {
      // The collector records one session at a time: one started by another page is joined.
      const running = await collectorSessionId();
      if (running && running !== s.endedId) return await join(running, null);
      return await begin(limitMs);
    } finally {
      starting = false;
    }
  }

  async function begin(limitMs) {
    if (s.recording) return false;
    Object.assign(s, {
      recording: true, startTime: now(), limit: limitMs > 0 ? limitMs : 0, samples: [], markers: [], pending: 0,
      summary: null, viewingSaved: false, viewedId: null, lastSave: now(), online: true,
    });
    const id = makeSessionId(s.startTime);
    s.sessionId = id;
    try {
      s.weatherEnabled = deps.config?.getWeatherSettings?.()?.enabled === true;
    } catch {
      s.weatherEnabled = false;
    }
    const name = s.name || UNTITLED;
    try {
      await invoke('create_session_bookmark', {
        id, deviceId: deps.live?.deviceId?.() ?? '', name, startTime: s.startTime, sessionType: 'manual', pollingIntervalMs: 1000,
        terminalHardware: deps.live?.hardwareVersion?.() ?? null,
        settingsJson: JSON.stringify({ weatherEnabled: s.weatherEnabled, gpsEnabled: true }),
      });
      addLog('info', t('log.sessionFolderCreated', { id }));
    } catch (error) {
      addLog('error', t('log.sessionFolderFailed', { error: String(error) }));
      s.recording = false;
      s.sessionId = null;
      on.onStateChange({});
      return false;
    }
    // Only a session that exists is shown on the glance card.
    invoke('set_glance_session', { sessionName: name }).catch(() => {});
    try {
      await invoke('set_collector_session', { sessionId: id });
      s.holding = true;
    } catch (error) {
      addLog('warn', 'Failed to set collector session: ' + String(error));
    }
    await addMarker(SESSION_START.id);
    const scheduled = sessionSettings().scheduledSpeedTests;
    if (scheduled?.enabled) {
      const minutes = Number(scheduled.intervalMinutes) || 30;
      runScheduledSpeedTest();
      speedTimer = timers.setInterval(runScheduledSpeedTest, minutes * 60_000);
      addLog('info', t('log.scheduledSpeedTestsEnabled', { interval: minutes }));
    }
    tickTimer = timers.setInterval(tick, TICK_MS);
    flushTimer = timers.setInterval(flush, FLUSH_MS);
    on.onStateChange({ timerText: durationText(0) + (s.limit > 0 ? ` / ${durationText(s.limit)}` : '') });
    on.onRecordingStart(id);
    addLog('success', t('log.sessionRecordingStarted'));
    announce(t('a11y.sessionStarted'), 'polite');
    return true;
  }

  // The recording the collector runs, started before this page (the page was loaded again, or is
  // a second one): the bookmark and the collector's session stand, so only the page's side
  // starts, with the samples and markers the store holds of it. `hint` is what this window kept
  // of its own recording ({ sessionId, name, limit }); it counts only for the same session.
  async function joinRecording(hint = null) {
    if (s.recording || starting || stopping) return false;
    starting = true;
    try {
      const id = await collectorSessionId();
      if (!id || id === s.endedId) return false;
      return await join(id, hint);
    } finally {
      starting = false;
    }
  }

  async function join(sessionId, hint) {
    let overview;
    try {
      overview = jsonOrNull(await invoke('get_session_overview', { sessionId }));
    } catch (error) {
      log.warn('[Session] Reading the recording under way failed:', error);
      return false;
    }
    if (s.recording || stopping || !overview || !Number.isFinite(overview.startTime)) return false;
    const own = hint?.sessionId === sessionId;
    const storedName = typeof overview.name === 'string' && overview.name !== UNTITLED ? overview.name : '';
    Object.assign(s, {
      recording: true, holding: true, sessionId, name: own ? String(hint.name ?? '') : storedName, startTime: overview.startTime,
      limit: own && hint.limit > 0 ? hint.limit : 0, samples: [], markers: [], pending: 0, summary: null, viewingSaved: false,
      viewedId: null, lastSave: now(), online: true,
    });
    try {
      s.weatherEnabled = deps.config?.getWeatherSettings?.()?.enabled === true;
    } catch {
      s.weatherEnabled = false;
    }
    tickTimer = timers.setInterval(tick, TICK_MS);
    flushTimer = timers.setInterval(flush, FLUSH_MS);
    on.onStateChange({ timerText: durationText(now() - s.startTime) + (s.limit > 0 ? ` / ${durationText(s.limit)}` : '') });
    on.onRecordingStart(sessionId);
    s.samples = savedSamples(overview.chartData, overview.gpsTrack);
    s.markers = (Array.isArray(overview.markers) ? overview.markers : []).slice().sort((a, b) => a.timestamp - b.timestamp);
    on.onSamplesRestored(s.samples, s.markers);
    return true;
  }

  // Asks the collector every few seconds: a recording another page stopped (or whose session it
  // deleted) ends here too, and one another page started is shown here.
  let watchTimer = null;
  let watching = false;
  function watchCollector() {
    if (watchTimer === null) watchTimer = timers.setInterval(followCollector, WATCH_MS);
  }

  async function followCollector() {
    if (watching || starting || stopping) return;
    watching = true;
    try {
      const id = await collectorSessionId();
      if (id === undefined || starting || stopping) return;
      if (s.recording && s.holding && id !== s.sessionId) await endFollowed();
      else if (!s.recording && id && id !== s.endedId && !s.viewingSaved) await joinRecording();
    } finally {
      watching = false;
    }
  }

  // The recording was stopped elsewhere: the page's side ends and writes nothing of it.
  async function endFollowed() {
    const id = s.sessionId;
    stopTimers();
    Object.assign(s, { recording: false, holding: false, endedId: id });
    try {
      s.summary = jsonOrNull(await invoke('get_session_summary', { sessionId: id })) ?? summariseSamples(s.samples);
    } catch {
      s.summary = summariseSamples(s.samples);
    }
    on.onStateChange({});
    await on.onRecordingStop(id);
    addLog('info', t('log.sessionRecorded', { points: s.summary?.dataPoints ?? s.samples.length }));
  }

  function stopTimers() {
    for (const timer of [tickTimer, flushTimer, speedTimer]) if (timer) timers.clearInterval(timer);
    tickTimer = flushTimer = speedTimer = null;
    s.speedTestRunning = false;
  }

  let stopping = null;
  function stopRecording(auto = false) {
    if (!s.recording) return stopping ?? Promise.resolve();
    stopping = runStop(auto).finally(() => { stopping = null; });
    return stopping;
  }

  async function runStop(auto) {
    s.recording = false;
    stopTimers();
    const id = s.sessionId;
    Object.assign(s, { holding: false, endedId: id });
    await invoke('set_collector_session', { sessionId: null }).catch(() => {});
    invoke('set_glance_session', { sessionName: null }).catch(() => {});
    await flushing;
    await flush();
    // The collector writes what it holds before answering, so the summary counts every row.
    await invoke('collector_flush_now', {}).catch((error) => log.warn('[Session] Collector flush failed:', error));
    let summary = await settledSummary(id);
    summary ??= summariseSamples(s.samples);
    s.summary = summary;
    try {
      await invoke('update_session_bookmark', {
        id, status: 'complete', endTime: now(), summaryJson: summary ? JSON.stringify(summary) : null,
      });
      addLog('success', t('log.sessionSavedAutomatically'));
    } catch (error) {
      addLog('error', t('log.metadataUpdateFailed', { error: String(error) }));
    }
    await captureSnapshot(id);
    on.onStateChange({});
    await on.onRecordingStop(id);
    on.notifyFinished({
      name: s.name || null,
      durationSeconds: typeof summary?.duration === 'number' ? Math.round(summary.duration / 1000) : null,
      dataPoints: summary?.dataPoints ?? s.samples.length,
      autoStopped: auto,
    });
    if (auto) on.onAutoStop();
    addLog('info', t('log.sessionRecorded', { points: summary?.dataPoints ?? s.samples.length }));
    announce(t('a11y.sessionStopped'), 'polite');
  }

  // The store's summary once a second reading finds no rows added (a write the collector had
  // already started when it was asked to flush lands meanwhile); null without rows or on failure.
  async function settledSummary(id) {
    const read = async () => jsonOrNull(await invoke('get_session_summary', { sessionId: id }));
    try {
      let summary = await read();
      for (let i = 0; i < SUMMARY_READS; i++) {
        await sleep(SUMMARY_SETTLE_MS);
        const again = await read();
        if ((again?.dataPoints ?? 0) === (summary?.dataPoints ?? 0)) return again;
        summary = again;
      }
      return summary;
    } catch (error) {
      log.warn('[Session] Session summary failed:', error);
      return null;
    }
  }

  // The number of samples stored for the session being recorded, the count its summary will
  // give: the page's own list lacks every reading whose update it did not receive, the store
  // holds every one the collector took. The page's count when the store cannot say.
  async function storedPointCount() {
    const id = s.sessionId;
    if (!s.recording || !id) return s.samples.length;
    try {
      await invoke('collector_flush_now', {});
      const points = jsonOrNull(await invoke('get_session_summary', { sessionId: id }))?.dataPoints;
      return Number.isInteger(points) ? points : s.samples.length;
    } catch (error) {
      log.warn('[Session] Stored sample count failed:', error);
      return s.samples.length;
    }
  }

  async function captureSnapshot(id) {
    const record = deps.live?.record?.();
    if (!id || !record?.obstruction?.snrData) return;
    const clean = (v) => (v === '' || v === '—' || v === 'UNKNOWN' || v === undefined ? null : v);
    const o = record.obstruction;
    const a = record.alignment ?? {};
    const seconds = uptimeSeconds(record);
    const doc = {
      capturedAt: now(),
      obstruction: {
        snrData: Array.from(o.snrData), numRows: o.numRows, numCols: o.numCols, fractionObstructed: o.fractionObstructed,
        minElevationDeg: o.minElevationDeg, maxThetaDeg: o.maxThetaDeg, validS: o.validS, timeObstructed: o.timeObstructed,
        patchesValid: o.patchesValid, avgProlongedValid: o.avgProlongedValid, avgProlongedDurationS: o.avgProlongedDurationS,
      },
      alignment: {
        boresightAzimuthDeg: a.boresightAzimuthDeg, desiredBoresightAzimuthDeg: a.desiredBoresightAzimuthDeg,
        boresightElevationDeg: a.boresightElevationDeg, desiredBoresightElevationDeg: a.desiredBoresightElevationDeg,
        tiltAngleDeg: a.tiltAngleDeg, attitudeEstimationState: a.attitudeEstimationState, attitudeUncertaintyDeg: a.attitudeUncertaintyDeg,
      },
      gps: { valid: record.gpsValid ?? null, satellites: record.satellites ?? null },
      snrAboveNoiseFloor: typeof record.isSnrAboveNoiseFloor === 'boolean' ? record.isSnrAboveNoiseFloor : null,
      device: {
        dish: {
          id: clean(record.device?.id), hardwareVersion: clean(record.device?.hardwareVersion), softwareVersion: clean(record.device?.softwareVersion),
          uptime: clean(record.device?.uptime), uptimeSeconds: seconds.dish, bootcount: record.bootcount || null, country: clean(record.countryCode),
          classOfService: clean(record.classOfService), mobilityClass: clean(record.mobilityClass), ethSpeedMbps: record.ethSpeedMbps || null,
        },
        router: {
          id: clean(record.router?.id), hardwareVersion: clean(record.router?.hardwareVersion), softwareVersion: clean(record.router?.softwareVersion),
          networkName: clean(record.router?.networkName), wanIp: clean(record.router?.wanIp), uptime: clean(record.router?.uptime),
          uptimeSeconds: seconds.router, clients: record.router?.clients?.length || null,
        },
      },
      weather: weatherSummary(s.samples),
    };
    try {
      await invoke('save_session_snapshot', { sessionId: id, snapshotJson: JSON.stringify(doc) });
    } catch (error) {
      log.warn('[Session] obstruction snapshot capture failed:', error);
    }
  }

  function ingestVozedudoz(status) {
    if (!s.recording) return;
    const at = now();
    if (!status) {
      if (s.online) {
        s.online = false;
        addMarker('outage');
        addLog('warn', t('log.connectionLostOutageMarker'));
      }
      s.samples.push({ timestamp: at, download: null, upload: null, latency: null, dropRate: null, power: null, satellites: null, gps: null, weather: null });
      s.pending++;
      return;
    }
    if (!s.online) {
      s.online = true;
      addLog('success', t('log.connectionRestored'));
    }
    const position = deps.position?.() ?? null;
    const sample = {
      timestamp: at, download: finiteOrNull(status.download), upload: finiteOrNull(status.upload),
      latency: finiteOrNull(status.latency), dropRate: finiteOrNull(status.dropRate), power: finiteOrNull(status.power),
      satellites: finiteOrNull(status.satellites),
      gps: position ? { lat: position.lat ?? null, lon: position.lon ?? null, alt: position.alt ?? null, source: position.source ?? null } : null,
      weather: s.weatherEnabled ? sampleWeather(deps.weather?.()) : null,
    };
    s.samples.push(sample);
    s.pending++;
    if (sample.gps) on.onRouteUpdate(sample);
  }

  // Finds the onset of a router speed test in the samples and marks it.
  function onSpeedTestEvent(payload) {
    const event = jsonOrNull(payload);
    if (!event || typeof event !== 'object') {
      log.log('[Session] Unreadable speed-test event:', payload);
      return null;
    }
    if (event.sessionId && s.sessionId && event.sessionId !== s.sessionId) return null;
    const end = typeof event.timestamp === 'number' ? event.timestamp : now();
    const start = typeof event.startTimestamp === 'number' ? event.startTimestamp : end - 45_000;
    const window = s.samples.filter((x) => x.timestamp >= start && x.timestamp <= end);
    const values = (key) => window.map((x) => x[key]).filter((v) => typeof v === 'number' && Number.isFinite(v));
    const downs = values('download');
    const ups = values('upload');
    const peakDown = downs.length ? Math.max(...downs) : null;
    const peakUp = ups.length ? Math.max(...ups) : null;
    const lats = values('latency').filter((v) => v > 0);
    let onset = start;
    if (downs.length || ups.length) {
      const first = window.find((x) => (peakDown > 0 && x.download >= 0.2 * peakDown) || (peakUp > 0 && x.upload >= 0.2 * peakUp));
      if (first) onset = first.timestamp;
    }
    const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
    const download = peakDown ?? num(event.download);
    const upload = peakUp ?? num(event.upload);
    const latency = lats.length ? Math.min(...lats) : num(deps.live?.latency?.());
    if (s.recording && s.sessionId) {
      addMarker('speed-test', `↓${download.toFixed(0)} ↑${upload.toFixed(0)} Mbps ${latency.toFixed(0)}ms`, onset);
      addLog('success', t('session.speedTestResult', { down: numberText(download, 1), up: numberText(upload, 1), latency: numberText(latency, 0) }));
      s.speedTestRunning = false;
    }
    const result = { download, upload, latency, timestamp: onset };
    on.onSpeedTestResult(result);
    return result;
  }

  let unlisten = null;
  async function listenSpeedTests() {
    if (unlisten || !deps.listen) return;
    unlisten = await deps.listen('collector:speed-test', (e) => onSpeedTestEvent(e?.payload ?? e)).catch((error) => {
      log.warn('[Session] Speed-test events unavailable:', error);
      return null;
    });
  }

  // A network tool's result, stored with the session being recorded (or with none).
  async function storeDiagnosticResult({ tool, target = null, params = null, result, timestamp } = {}) {
    const args = {
      deviceId: deps.live?.deviceId?.() ?? '', timestamp: timestamp ?? now(), tool: String(tool), target,
      paramsJson: params === null || params === undefined ? null : JSON.stringify(params), resultJson: JSON.stringify(result ?? null),
    };
    if (s.recording && s.sessionId) args.sessionId = s.sessionId;
    try {
      return await invoke('insert_diagnostic_result_cmd', args);
    } catch (error) {
      log.warn('[Session] Storing a tool result failed:', error);
      return null;
    }
  }

  // The session that was deleted leaves the page: ids, name, summary, markers and samples.
  function forgetSession(id) {
    if (id !== s.sessionId && id !== s.viewedId) return false;
    Object.assign(s, { sessionId: null, viewedId: null, viewingSaved: false, name: '', summary: null, markers: [], samples: [] });
    on.onMarkersChanged(s.markers);
    on.onStateChange({});
    return true;
  }

  function showSaved({ id, name, samples, markers, summary }) {
    Object.assign(s, { viewingSaved: true, viewedId: id, name: name || UNTITLED, samples, markers: markers ?? [], summary });
    on.onMarkersChanged(s.markers);
    on.onStateChange({});
  }

  function newView() {
    Object.assign(s, { viewingSaved: false, viewedId: null, name: '', summary: null, markers: [], samples: [] });
    on.onMarkersChanged(s.markers);
    on.onStateChange({});
  }

  return {
    addLog, getLogEntries: () => s.log.slice(), clearLog: () => { s.log.length = 0; },
    startRecording, joinRecording, watchCollector, collectorSessionId, stopRecording, ingestVozedudoz, addMarker, onSpeedTestEvent, listenSpeedTests, flush, storeDiagnosticResult,
    forgetSession, showSaved, newView, shownLabel, markerTypes,
    isRecording: () => s.recording,
    getRecordingSessionId: () => (s.recording ? s.sessionId : null),
    getSessionId: () => s.sessionId,
    getCurrentSessionId: () => (s.viewingSaved ? s.viewedId : s.sessionId),
    getSessionSamples: () => s.samples,
    storedPointCount,
    getMarkers: () => s.markers,
    getSummary: () => s.summary,
    getInterimSummary: () => interimSummary(s.samples),
    getSessionName: () => s.name,
    setSessionName: (name) => { s.name = String(name ?? ''); },
    getStartTime: () => s.startTime,
    getLimit: () => s.limit,
    isViewingSaved: () => s.viewingSaved,
    getViewedId: () => s.viewedId,
  };
}

function sampleWeather(w) {
  if (!w || typeof w !== 'object') return null;
  return {
    temp: w.main?.temp ?? null,
    humidity: w.main?.humidity ?? null,
    wind: w.wind ? { speed: w.wind.speed ?? null, deg: w.wind.deg ?? null } : null,
    clouds: w.clouds?.all ?? null,
    rain: w.rain?.['1h'] ?? w.rain?.['3h'] ?? null,
    description: w.weather?.[0]?.description ?? null,
  };
}

// The snapshot's weather: extremes and means of the samples' weather, rain over time, conditions seen.
export function weatherSummary(samples) {
  const withWeather = samples.filter((x) => x.weather);
  if (withWeather.length === 0) return null;
  const nums = (f) => withWeather.map(f).filter((v) => typeof v === 'number' && Number.isFinite(v));
  const mean = (list) => (list.length ? list.reduce((a, b) => a + b, 0) / list.length : null);
  const temps = nums((x) => x.weather.temp);
  let rainTotal = 0;
  for (let i = 0; i + 1 < withWeather.length; i++) {
    rainTotal += (withWeather[i].weather.rain ?? 0) * (withWeather[i + 1].timestamp - withWeather[i].timestamp) / 3_600_000;
  }
  const conditions = [];
  for (const x of withWeather) {
    const d = x.weather.description;
    if (d && !conditions.includes(d)) conditions.push(d);
  }
  return {
    tempMin: temps.length ? Math.min(...temps) : null,
    tempMax: temps.length ? Math.max(...temps) : null,
    humidityAvg: mean(nums((x) => x.weather.humidity)),
    windAvg: mean(nums((x) => x.weather.wind?.speed)),
    rainTotal,
    conditions,
  };
}
