// The report module, loaded on first use: gathers what the session and the back end know,
// draws the images, assembles the payload and asks the back end for the PDF.

import { buildReportPayload, gatherSpeedTests } from './report-payload.js';
import { pingTargets } from './report-sections.js';
import { captureRouteMap, renderObstructionFov, renderReportCharts } from './report-images.js';
import { gpsPoints, hasFix, reverseGeocode, trackLengthKm } from './report-utils.js';
import { jsonOrNull } from '../core/json.js';

// The back end's text for a report that was written to Downloads but not opened.
const SAVED_NOT_OPENED = /^Failed to open PDF: [\s\S]* \[saved:([^\]\n]+)\]$/;


async function loadSnapshot(invoke, sessionId) {
  if (sessionId === null || sessionId === undefined) return null;
  try {
    const answer = await invoke('get_session_snapshot', { sessionId });
    if (answer === null || answer === undefined || answer === '') return null;
    const snapshot = jsonOrNull(answer);
    return snapshot && typeof snapshot === 'object' && !Array.isArray(snapshot) && Object.keys(snapshot).length > 0 ? snapshot : null;
  } catch (error) {
    console.warn('[PdfReport] Failed to load session snapshot:', error);
    return null;
  }
}

async function loadDiagnostics(invoke, sessionId) {
  if (sessionId === null || sessionId === undefined) return [];
  try {
    const rows = jsonOrNull(await invoke('get_session_diagnostics', { sessionId }));
    return Array.isArray(rows) ? rows : [];
  } catch (error) {
    console.warn('[PdfReport] Failed to load session diagnostics:', error);
    return [];
  }
}

// Whole percentages for progress steps k of n.
export function progressSteps({ hasGps, hasPing, hasSpeedMarkers }) {
  const steps = 8 + (hasGps ? 1 : 0) + (hasPing ? 1 : 0) + (hasSpeedMarkers ? 1 : 0);
  return { steps, percent: (k) => Math.round((k / steps) * 100) };
}

// request: the export request of the session view; env: { invoke, t, locale, now, Chart, L, createLayer,
// geocodeBaseUrl, fetchFn, doc }
export async function exportPDFReport(request, env) {
  const { invoke, t } = env;
  const samples = request.sessionData ?? [];
  const markers = request.sessionMarkers ?? [];
  if (samples.length === 0) throw new Error(t('reports.noSessionData'));
  const sessionName = request.sessionName || t('reports.untitledSession');
  const sessionId = request.sessionId ?? null;
  const pingData = request.pingData ?? null;
  const hasGps = samples.some(hasFix);
  const hasPing = pingTargets(pingData).length > 0;
  const speedMarkers = markers.filter((m) => m.type === 'speed-test');
  const progress = progressSteps({ hasGps, hasPing, hasSpeedMarkers: speedMarkers.length > 0 });
  const report = (k) => request.onProgress?.(progress.percent(k));
  report(1);

  const doc = env.doc ?? globalThis.document;
  const points = gpsPoints(samples);
  const first = points[0];
  const [charts, routeMap, location] = await Promise.all([
    renderReportCharts(samples, markers, { Chart: env.Chart ?? globalThis.Chart, doc, t, locale: env.locale }).catch((error) => {
      console.error('[PdfReport] Charts failed:', error);
      return { latency: null, dropRate: null, power: null };
    }),
    hasGps && trackLengthKm(points) > 0.5
      ? captureRouteMap(samples, { L: env.L, createLayer: env.createLayer, doc, timeoutMs: env.mapTimeoutMs }).catch(() => null)
      : Promise.resolve(null),
    hasGps ? reverseGeocode(first.lat, first.lon, { baseUrl: env.geocodeBaseUrl, fetchFn: env.fetchFn }) : Promise.resolve(null),
  ]);
  report(3);
  report(5);

  const speedTests = await gatherSpeedTests({ samples, markers, sessionId, invoke });
  const snapshot = await loadSnapshot(invoke, sessionId);
  const obstructionFov = renderObstructionFov(snapshot, doc);
  const diagnostics = await loadDiagnostics(invoke, sessionId);
  const options = {
    reportType: request.reportType ?? 'installation',
    preparedByName: request.preparedByName ?? null,
    preparedByCompany: request.preparedByCompany ?? null,
    preparedForCustomer: request.preparedForCustomer ?? null,
    preparedForRef: request.preparedForRef ?? null,
    reportedIssue: request.reportedIssue ?? null,
    findings: request.findings ?? null,
  };
  const payload = buildReportPayload({
    sessionName, samples, markers, summary: request.sessionSummary ?? null, pingData, options, snapshot, diagnostics,
    deviceInfo: request.deviceInfo ?? null, location, speedTests, now: env.now?.(),
  }, { t, locale: env.locale });
  report(7);

  const images = { chartLatency: charts.latency, chartDropRate: charts.dropRate, chartPower: charts.power, routeMap, obstructionFov };
  let filename;
  try {
    filename = await invoke('generate_pdf_report', { payload, images, sessionName });
  } catch (error) {
    const text = String(error?.message ?? error);
    const failure = new Error(`[PdfReport] PDF generation failed: ${text}`);
    // Written, but no program opened it: the page names the file instead of the launcher's text.
    const saved = SAVED_NOT_OPENED.exec(text);
    if (saved) failure.savedFile = saved[1];
    throw failure;
  }
  report(progress.steps);
  return { filename };
}
