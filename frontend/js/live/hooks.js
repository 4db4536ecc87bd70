// Plug points for the modules that the live telemetry hands work to (charts, alerts, sessions,
// obstruction map, ping results, analytics, GPS, router view). A module that is not part of the
// page yet simply leaves its entry unset; callers skip what is missing.
//
//   backfillLiveCharts(terminalId) -> Promise<{ power, eventLog, outages }>  (rejects on failure)
//   clearLiveCharts(), pauseCharts(paused), pushChartSample(recordOrNull), writeChartLabels(record)
//   refreshSnapshotCharts(), pingCatchUp(), refreshRouterView(), startGpsListener()
//   applyAlerts(eventLog, outages), refreshAlertsBanner(), drawObstructionThumbnail(record), obstructionCardValues(record)
//   isRecording(), stopRecording(), recordSample(record), onSpeedTestResult is the live view's own
//   firmwareSnapshot({ terminalId, hwRevision, fwVersion, countryCode }), countUsage(name, value)
//   viewRefresh[viewId](record)  (devices, debug, session route tab)
//   filled by the session module: addLog, getLogEntries, clearLog, isRecording, stopRecording, recordSample,
//   addMarker, openSavedSessions, exportSessionJson, getSessionState, loadSessionRange(from, to),
//   storeDiagnosticResult({ tool, target, params, result }) for the network tools;
//   read by it when present: getCurrentPosition(), getCurrentWeather(), onLogAdded(level, message, entry),
//   onRouteUpdate(sample), notifySessionFinished(info), clearSessionCharts(markers), pushSessionChartSample(recordOrNull),
//   loadSessionCharts({ samples, markers, from, to }), setSessionChartMarkers(markers)

export function createHooks(initial = {}) {
  return { viewRefresh: {}, ...initial };
}

export const liveHooks = createHooks();

// Calls a hook when it is there; answers undefined otherwise.
export function callHook(hooks, name, ...args) {
  const fn = hooks?.[name];
  return typeof fn === 'function' ? fn(...args) : undefined;
}
