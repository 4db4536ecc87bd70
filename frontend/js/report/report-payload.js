// The `ReportPayload` of one session: captions, cover and header texts, the assessment against
// fixed limits, the summary tiles, the GPS summary, the events and the speed tests; the other
// sections come from report-sections.js.

import {
  DASH, clockDuration, compactDuration, dateRange, fixed, generatedDate, gpsPoints, grouped, hoursMinutes, markerCaption,
  reportReference, reportTimeUnit, timeOfDay, toNumber, trackLengthKm,
} from './report-utils.js';
import {
  buildDiagnosticsSection, buildEquipmentCards, buildMethodology, buildObstructionSection, buildPingRegions, foldedDifference,
  obstructionClass, pingTargets,
} from './report-sections.js';
import { weatherSummary } from '../session/session-recorder.js';
import { invokeJson } from '../commands.js';
import { coordinatesText, englishArticles, figureListText, withNumberLocale } from '../core/number-text.js';

const P = 'reports.pdf';

// The 76 captions of `ReportLabels`: payload field and translation key under reports.pdf.
export const LABEL_KEYS = [
  ['sessionReport', 'sessionReport'], ['durationLabel', 'duration'], ['generatedBy', 'generatedBy'], ['generatedLabel', 'generated'],
  ['preparedByLabel', 'preparedBy'], ['preparedForLabel', 'preparedFor'], ['reportRefLabel', 'reportRef'], ['pageWord', 'page'],
  ['ofWord', 'of'], ['assessment', 'assess.section'], ['assessCriterion', 'assess.colCriterion'], ['assessMeasured', 'assess.colMeasured'],
  ['assessRange', 'assess.colRange'], ['assessResult', 'assess.colResult'], ['assessReportedIssue', 'assess.reportedIssue'],
  ['assessFindings', 'assess.findings'], ['obsSection', 'obstruction.section'], ['obsFovCaption', 'obstruction.fovCaption'],
  ['obsObservationTime', 'obstruction.observationTime'], ['obsTimeObstructed', 'obstruction.timeObstructed'],
  ['obsPatchesMeasured', 'obstruction.patchesMeasured'], ['obsMapCoverage', 'obstruction.mapCoverage'],
  ['obsSignalQuality', 'obstruction.signalQuality'], ['obsSnrStateLabel', 'obstruction.snrStateLabel'],
  ['obsAlignment', 'obstruction.alignment'], ['obsMeasure', 'obstruction.measure'], ['obsActual', 'obstruction.actual'],
  ['obsIntended', 'obstruction.intended'], ['obsDelta', 'obstruction.delta'], ['obsAzimuth', 'obstruction.azimuth'],
  ['obsElevation', 'obstruction.elevation'], ['obsTilt', 'obstruction.tilt'], ['obsAttitudeState', 'obstruction.attitudeState'],
  ['obsAlignmentNote', 'obstruction.alignmentNote'], ['diagSection', 'diagnostics.section'], ['diagIntro', 'diagnostics.intro'],
  ['diagColDevice', 'diagnostics.colDevice'], ['diagColRouter', 'diagnostics.colRouter'], ['diagColDelta', 'diagnostics.colDelta'],
  ['diagPingNote', 'diagnostics.pingNote'], ['executiveSummary', 'executiveSummary'], ['performanceCharts', 'performanceCharts'],
  ['latency', 'latency'], ['powerConsumption', 'powerConsumption'], ['packetLoss', 'packetLoss'], ['chartNotAvailable', 'chartNotAvailable'],
  ['equipmentEnvironment', 'equipmentEnvironment'], ['gpsLocation', 'gpsLocation'], ['locationLabel', 'locationLabel'],
  ['startPosition', 'startPosition'], ['endPosition', 'endPosition'], ['distance', 'distance'], ['gpsPoints', 'gpsPoints'],
  ['altitudeRange', 'altitudeRange'], ['routeMap', 'routeMap'], ['routeQualityLatency', 'routeQualityLatency'], ['noData', 'noData'],
  ['eventsMarkers', 'eventsMarkers'], ['headerTime', 'headerTime'], ['headerType', 'headerType'], ['headerDetails', 'headerDetails'],
  ['headerLocation', 'headerLocation'], ['noEvents', 'noEvents'], ['speedTestResults', 'speedTestResults'],
  ['headerDownload', 'headerDownload'], ['headerUpload', 'headerUpload'], ['headerLatency', 'headerLatency'],
  ['avgDownload', 'avgDownload'], ['avgUpload', 'avgUpload'], ['avgLatency', 'avgLatency'], ['speedTestAverage', 'speedTestAverage'],
  ['networkDiagnostics', 'networkDiagnostics'], ['headerRegion', 'headerRegion'], ['headerAvg', 'headerAvg'], ['headerBest', 'headerBest'],
  ['headerReachable', 'headerReachable'],
];

export function buildLabels(t) {
  return Object.fromEntries(LABEL_KEYS.map(([field, key]) => [field, t(`${P}.${key}`)]));
}

// ---- derived session figures ----

const hasDownload = (s) => s.download !== null && s.download !== undefined;

// The time without a reading: from each outage marker, and from each sample without a download,
// to the next sample with one (or the session's end); overlapping stretches count once. A stored
// session keeps no offline rows, so its outage markers are what say when the dish was away.
export function offlineMs(samples, markers, last) {
  const online = samples.filter(hasDownload).map((s) => s.timestamp);
  // Starts are visited in order, so the search for the next reading only moves forward.
  let next = 0;
  const backAt = (t) => {
    while (next < online.length && online[next] <= t) next += 1;
    return online[next] ?? last;
  };
  const starts = [
    ...markers.filter((m) => m.type === 'outage').map((m) => Number(m.timestamp)),
    ...samples.filter((s) => !hasDownload(s)).map((s) => s.timestamp),
  ].filter((t) => Number.isFinite(t) && t < last).sort((a, b) => a - b);
  let total = 0;
  let coveredTo = -Infinity;
  for (const start of starts) {
    const from = Math.max(start, coveredTo);
    const to = backAt(start);
    if (to > from) total += to - from;
    coveredTo = Math.max(coveredTo, to);
  }
  return total;
}

export function sessionFigures({ samples, markers }) {
  const first = samples[0]?.timestamp ?? null;
  const last = samples.at(-1)?.timestamp ?? null;
  const duration = first !== null && last !== null ? last - first : 0;
  const offline = samples.filter((s) => !hasDownload(s)).length;
  const outages = markers.filter((m) => m.type === 'outage').length;
  const points = gpsPoints(samples);
  const trackKm = trackLengthKm(points);
  // Uptime: the share of samples with a download, and no more than the share of the session's
  // time with readings, so recorded outages lower it even where no offline sample was kept. With
  // an outage recorded it never reads a whole 100 %.
  let uptime = samples.length ? ((samples.length - offline) / samples.length) * 100 : 0;
  if (duration > 0) uptime = Math.min(uptime, (1 - offlineMs(samples, markers, last) / duration) * 100);
  if (outages > 0 || offline > 0) uptime = Math.min(uptime, 99.9);
  return {
    first,
    last,
    duration,
    minutes: Math.max(1, Math.round(duration / 60_000)),
    // Under a minute the length is told in seconds: a 19 s session is no 1-minute one.
    seconds: duration < 60_000 ? Math.max(1, Math.round(duration / 1000)) : null,
    uptime: fixed(Math.max(0, uptime), 1),
    outages,
    points,
    trackKm,
    moving: trackKm > 0.5,
  };
}

// The session-length caption: in minutes, or in seconds for a session under a minute; in English
// with the article the number is said with ("an 11-second session").
function lengthText(t, key, figures, locale) {
  const text = figures.seconds !== null && figures.seconds !== undefined
    ? t(`${key}Seconds`, { seconds: figures.seconds })
    : t(key, { minutes: figures.minutes });
  return /^en\b/i.test(locale ?? '') ? englishArticles(text) : text;
}

// The longest run of samples at the peak drop rate, in seconds. Samples are already per cent,
// so a value at or under 1 is taken as it is (a sub-1 % drop is not 100 times larger).
export function peakDropDuration(samples, peak) {
  const p = toNumber(peak) ?? 0;
  if (!(p > 0)) return 0;
  let best = 0;
  let run = 0;
  for (const s of samples) {
    const v = toNumber(s.dropRate) ?? 0;
    if (Math.abs(v - p) < 0.05) {
      run += 1;
      best = Math.max(best, run);
    } else {
      run = 0;
    }
  }
  return best;
}

// Whole and grouped in the report's language, as every other figure of it.
const meanPositive = (values) => {
  const list = values.map(toNumber).filter((v) => v !== null && v > 0);
  return fixed(list.length ? Math.round(list.reduce((a, b) => a + b, 0) / list.length) : 0, 0);
};

// ---- assessment ----

const STATUS = { pass: ['assess.pass', 'pass'], flag: ['assess.flag', 'flag'], info: ['assess.recorded', 'info'] };

export function buildAssessment({ samples, summary, snapshot, speedTests, options, figures }, { t, locale }) {
  const a = (key, values) => t(`${P}.assess.${key}`, values);
  const criteria = [];
  const add = (key, status, measured, note = '') => criteria.push({ key, status, measured, note });
  const moving = figures.moving;

  const obs = snapshot?.obstruction;
  if (obs && typeof obs === 'object') {
    const pct = toNumber(obs.fractionObstructed);
    const obstructed = toNumber(obs.timeObstructed) ?? 0;
    const valid = toNumber(obs.validS) ?? 0;
    const timeText = obstructed >= 1 ? clockDuration(obstructed * 1000) : a('underOneSecond');
    add('obstruction', pct !== null && pct <= 1 ? 'pass' : 'flag', `${fixed(pct, 1)}% · ${timeText}`,
      a('obstructionNote', { observed: hoursMinutes(valid, t) }));
  }
  const avgLatency = toNumber(summary?.avgLatency);
  if (avgLatency !== null) {
    add('latency', moving ? 'info' : avgLatency <= 40 ? 'pass' : 'flag',
      `${fixed(avgLatency, 0)} ${t('utils.units.ms')} ${a('avg')} · ${fixed(summary?.bestLatency, 0)} ${t('utils.units.ms')} ${a('best')}`, moving ? a('mobileNote') : '');
  }
  const avgDrop = toNumber(summary?.avgDropRate);
  if (avgDrop !== null) {
    const peak = toNumber(summary?.peakDropRate) ?? 0;
    const duration = peakDropDuration(samples, peak);
    const peakPart = peak > 0 ? `${fixed(peak, 1)}% ${a('peak')} (${reportTimeUnit(t, 's', duration || 1)})` : `${fixed(peak, 1)}% ${a('peak')}`;
    const note = peak > 0 && duration === 1 ? a('dropSingleSample') : moving ? a('mobileNote') : '';
    add('dropRate', moving ? 'info' : avgDrop <= 1 ? 'pass' : 'flag', `${fixed(avgDrop, 2)}% ${a('avg')} · ${peakPart}`, note);
  }
  add('eventLog', figures.outages === 0 ? 'pass' : 'flag', `${fixed(figures.outages, 0)} ${a('outages')} · ${figures.uptime}% ${a('uptime')}`);
  const al = snapshot?.alignment;
  if (al && toNumber(al.boresightAzimuthDeg) !== null && toNumber(al.desiredBoresightAzimuthDeg) !== null) {
    // Folded at north, as the obstruction page shows it: 359° against 1° is 2°, not 358°.
    const az = foldedDifference(al.boresightAzimuthDeg, al.desiredBoresightAzimuthDeg);
    const el = foldedDifference(toNumber(al.boresightElevationDeg) ?? 0, toNumber(al.desiredBoresightElevationDeg) ?? 0);
    add('alignment', Math.max(az, el) <= 2 ? 'pass' : 'flag', `Δ ${fixed(az, 1)}° ${a('az')} · Δ ${fixed(el, 1)}° ${a('el')}`);
  }
  if (options.reportType !== 'survey' && speedTests.length > 0) {
    const down = meanPositive(speedTests.map((s) => s.download));
    const up = meanPositive(speedTests.map((s) => s.upload));
    add('throughput', 'info', `${down} ↓ / ${up} ↑ ${t('utils.units.mbps')} ${a('avg')}`, a('throughputNote', { count: speedTests.length }));
  }

  const verdict = criteria.some((c) => c.status === 'flag') ? 'observations' : 'pass';
  const diagnostic = options.reportType === 'diagnostic';
  const trimmedOrNull = (v) => (typeof v === 'string' && v.trim() !== '' ? v.trim() : null);
  return {
    verdict,
    verdictTitle: a(verdict === 'pass' ? 'verdictPass' : 'verdictObservations'),
    verdictDetail: lengthText(a, moving ? 'verdictDetailMobile' : 'verdictDetail', figures, locale),
    reportedIssue: diagnostic ? trimmedOrNull(options.reportedIssue) : null,
    findings: diagnostic ? trimmedOrNull(options.findings) : null,
    rows: criteria.map((c) => ({
      label: a(`criterion.${c.key}`),
      note: c.note,
      measured: c.measured,
      range: a(`range.${c.key}`),
      result: t(`${P}.${STATUS[c.status][0]}`),
      resultClass: STATUS[c.status][1],
    })),
    note: a(options.reportType === 'survey' ? 'surveyNote' : 'rangesNote'),
    honesty: a('honestyBrief'),
  };
}

// ---- summary tiles ----

export function buildSummaryTiles({ samples, summary, snapshot, speedTests, figures }, { t, locale }) {
  const s = (key, values) => t(`${P}.summary.${key}`, values);
  const mbps = t('utils.units.mbps');
  const tile = (label, value, unit, meta, color) => ({ label: s(label), value: String(value), unit, meta, color });
  const list = (field) => figureListText(speedTests.map((x) => toNumber(x[field])).filter((v) => v !== null && v > 0).map((v) => fixed(v, 0)));
  const count = speedTests.length;
  const capability = count === 0 ? [] : [
    tile('download', meanPositive(speedTests.map((x) => x.download)), mbps, s('fromTests', { count, values: list('download') }), 'teal'),
    tile('upload', meanPositive(speedTests.map((x) => x.upload)), mbps, s('fromTests', { count, values: list('upload') }), 'blue'),
    tile('testLatency', meanPositive(speedTests.map((x) => x.latency)), t('utils.units.ms'), s('duringTests'), 'amber'),
  ];
  const peak = toNumber(summary?.peakDropRate) ?? 0;
  const peakSeconds = peakDropDuration(samples, peak) || 1;
  const satCounts = samples.map((x) => toNumber(x.satellites)).filter((v) => v !== null && v > 0);
  const satText = satCounts.length ? fixed(satCounts.reduce((a, b) => a + b, 0) / satCounts.length, 0) : DASH;
  const obsPct = toNumber(snapshot?.obstruction?.fractionObstructed);
  const experience = [
    tile('latency', fixed(summary?.avgLatency, 0), t('utils.units.ms'), s('toPop', { best: fixed(summary?.bestLatency, 0) }), 'amber'),
    tile('dropRate', fixed(summary?.avgDropRate, 2), '%', peak > 0 ? s('dropPeak', { peak: fixed(peak, 1), seconds: fixed(peakSeconds, 0) }) : s('dropNone'), 'red'),
    tile('uptime', figures.uptime, '%', s('outagesRecorded', { count: figures.outages }), 'green'),
  ];
  const equipment = [
    tile('power', fixed(summary?.avgPower, 0), t('utils.units.w'), s('powerMeta', { peak: fixed(summary?.peakPower, 0) }), 'orange'),
    tile('satellites', satText, '', satText !== DASH && snapshot?.gps?.valid !== false ? s('gpsValid') : s('gpsInvalid'), 'teal'),
    tile('obstruction', fixed(obsPct ?? 0, 1), '%', s(obstructionClass(obsPct)), 'green'),
  ];
  return {
    hasTests: count > 0,
    noTestsLine: s('noTests'),
    capabilityLabel: s('capabilityGroup'),
    experienceLabel: lengthText(s, 'experienceGroup', figures, locale),
    equipmentLabel: s('equipmentGroup'),
    capability,
    experience,
    equipment,
  };
}

// ---- GPS summary ----

export function buildGpsSummary(figures, { t, locale }) {
  const { points, moving, trackKm } = figures;
  if (points.length === 0) return null;
  const position = (p) => coordinatesText(p.lat, p.lon, 6);
  const altitudes = points.map((p) => p.alt).filter((v) => v !== null && v !== 0);
  return {
    startPosition: position(points[0]),
    endPosition: moving ? position(points.at(-1)) : null,
    distance: moving ? `${fixed(trackKm, 2)} ${t('utils.units.km')}` : null,
    gpsPoints: grouped(points.length, locale),
    altitudeRange: altitudes.length ? `${fixed(Math.min(...altitudes), 0)} ${t('utils.units.m')} – ${fixed(Math.max(...altitudes), 0)} ${t('utils.units.m')}` : null,
  };
}

// ---- events ----

function nearest(list, timestamp, laterWins) {
  let best = null;
  let bestDistance = Infinity;
  for (const item of list) {
    const d = Math.abs(item.timestamp - timestamp);
    if (d < bestDistance || (laterWins && d === bestDistance)) {
      best = item;
      bestDistance = d;
    }
  }
  return best ? { item: best, distance: bestDistance } : null;
}

export function buildEvents({ samples, markers, speedTests }, { t, locale }) {
  return markers.map((m) => {
    let details;
    if (m.type === 'speed-test') {
      const test = nearest(speedTests, m.timestamp, true);
      details = test && test.distance <= 50_000
        ? `↓${fixed(test.item.download, 0)} ↑${fixed(test.item.upload, 0)} ${t('utils.units.mbps')} ${fixed(test.item.latency, 0)}${t('utils.units.ms')}`
        : m.label || DASH;
    } else if (m.type === 'outage') {
      details = t('reports.connectionLost');
    } else {
      // A missing download or latency stays missing ("—"), never read as 0.
      const sample = nearest(samples, m.timestamp, false)?.item;
      details = sample ? `${fixed(sample.download, 0)} ${t('utils.units.mbps')}, ${fixed(sample.latency, 0)}${t('utils.units.ms')}` : DASH;
    }
    const lat = toNumber(m.gps?.lat);
    const lon = toNumber(m.gps?.lon);
    return {
      time: timeOfDay(m.timestamp, locale),
      eventType: m.type || 'other',
      label: markerCaption(m.type, t),
      details,
      location: lat !== null && lon !== null ? coordinatesText(lat, lon, 4) : DASH,
    };
  });
}

// ---- speed tests ----

const STRICT_LABEL = /↓\s*([\d.]+)\s*↑\s*([\d.]+)\s*Mbps\s*([\d.]+)\s*ms/;

function nearestLatency(samples, timestamp) {
  const withLatency = samples.filter((s) => toNumber(s.latency) !== null);
  return nearest(withLatency, timestamp, false)?.item.latency ?? null;
}

function windowPeaks(samples, from, to) {
  const inWindow = samples.filter((s) => s.timestamp >= from && s.timestamp <= to);
  const downs = inWindow.map((s) => toNumber(s.download)).filter((v) => v !== null);
  const ups = inWindow.map((s) => toNumber(s.upload)).filter((v) => v !== null);
  const lats = inWindow.map((s) => toNumber(s.latency)).filter((v) => v !== null && v > 0);
  return {
    inWindow,
    present: downs.length > 0 || ups.length > 0,
    download: downs.length ? Math.max(...downs) : 0,
    upload: ups.length ? Math.max(...ups) : 0,
    latency: lats.length ? Math.min(...lats) : null,
  };
}

export async function gatherSpeedTests({ samples, markers, sessionId, invoke }) {
  const speedMarkers = markers.filter((m) => m.type === 'speed-test');
  const fromLabels = [];
  for (const m of speedMarkers) {
    const match = String(m.label ?? '').match(STRICT_LABEL);
    if (match) fromLabels.push({ timestamp: m.timestamp, download: Number(match[1]), upload: Number(match[2]), latency: Number(match[3]) });
  }
  if (fromLabels.length) return fromLabels;

  if (sessionId !== null && sessionId !== undefined && invoke) {
    let stored = [];
    try {
      const parsed = await invokeJson('get_session_speed_tests', { sessionId }, invoke);
      stored = Array.isArray(parsed) ? parsed : [];
    } catch (error) {
      console.warn('[PdfReport] Failed to load speed-test results:', error);
    }
    const tests = stored.map((st) => {
      const end = toNumber(st.timestamp) ?? 0;
      const start = end - (toNumber(st.durationMs) || 50_000);
      const peaks = windowPeaks(samples, start, end);
      let timestamp = start;
      if (peaks.present) {
        const hit = peaks.inWindow.find((s) => (peaks.download > 0 && (toNumber(s.download) ?? -1) >= 0.2 * peaks.download)
          || (peaks.upload > 0 && (toNumber(s.upload) ?? -1) >= 0.2 * peaks.upload));
        if (hit) timestamp = hit.timestamp;
      }
      return {
        timestamp,
        download: peaks.present && peaks.download > 0 ? peaks.download : toNumber(st.downloadPeak),
        upload: peaks.present && peaks.upload > 0 ? peaks.upload : toNumber(st.uploadPeak),
        latency: peaks.latency ?? nearestLatency(samples, end),
      };
    });
    if (tests.length) return tests;
  }

  const sorted = [...speedMarkers].sort((x, y) => x.timestamp - y.timestamp);
  const loose = [];
  sorted.forEach((m, i) => {
    const label = String(m.label ?? '');
    const down = label.match(/(?:DL:|↓)\s*([\d.]+)/i);
    const up = label.match(/(?:UL:|↑)\s*([\d.]+)/i);
    if (!down && !up) return;
    const lat = label.match(/([\d.]+)\s*ms/i);
    const from = Math.max(m.timestamp - 50_000, i > 0 ? sorted[i - 1].timestamp + 1 : -Infinity);
    const peaks = windowPeaks(samples, from, m.timestamp);
    const labelLatency = lat ? Number(lat[1]) : 0;
    loose.push({
      timestamp: m.timestamp,
      download: peaks.download > 0 ? peaks.download : down ? Number(down[1]) : 0,
      upload: peaks.upload > 0 ? peaks.upload : up ? Number(up[1]) : 0,
      latency: labelLatency || peaks.latency || nearestLatency(samples, m.timestamp),
    });
  });
  return loose;
}

export function buildSpeedTestTable(speedTests, { t, locale }) {
  const avg = (field) => (speedTests.some((x) => toNumber(x[field]) !== null) ? String(meanPositive(speedTests.map((x) => x[field]))) : null);
  return {
    speedTests: speedTests.map((x, i) => ({
      number: i + 1,
      time: timeOfDay(x.timestamp, locale),
      download: toNumber(x.download) === null ? DASH : `${fixed(x.download, 1)} ${t('utils.units.mbps')}`,
      upload: toNumber(x.upload) === null ? DASH : `${fixed(x.upload, 1)} ${t('utils.units.mbps')}`,
      latency: toNumber(x.latency) === null ? DASH : `${fixed(x.latency, 0)} ${t('utils.units.ms')}`,
    })),
    speedAvgDownload: avg('download'),
    speedAvgUpload: avg('upload'),
    speedAvgLatency: avg('latency'),
  };
}

// ---- the payload ----

export function preparedField(first, second) {
  const a = typeof first === 'string' ? first.trim() : '';
  const b = typeof second === 'string' ? second.trim() : '';
  if (!a && !b) return null;
  return { primary: a || b, secondary: a && b ? b : null };
}

const REPORT_TYPES = ['installation', 'diagnostic', 'survey'];

// input: { sessionName, samples, markers, summary, pingData, options, snapshot, diagnostics, deviceInfo, location,
// speedTests, now }; ctx: { t, locale }
// Every figure of the report is written in the report's own language.
export function buildReportPayload(input, ctx) {
  return withNumberLocale(ctx.locale, () => reportPayload(input, ctx));
}

function reportPayload(input, ctx) {
  const { t, locale } = ctx;
  const samples = input.samples ?? [];
  const markers = input.markers ?? [];
  const speedTests = input.speedTests ?? [];
  const options = { ...input.options, reportType: REPORT_TYPES.includes(input.options?.reportType) ? input.options.reportType : 'installation' };
  const now = input.now ?? Date.now();
  const figures = sessionFigures({ samples, markers });
  const parts = { samples, markers, summary: input.summary ?? null, snapshot: input.snapshot ?? null, speedTests, options, figures };
  const assessment = buildAssessment(parts, ctx);
  const reportRef = reportReference(figures.first ?? now);
  const hasGps = figures.points.length > 0;
  const table = buildSpeedTestTable(speedTests, ctx);
  const regions = buildPingRegions(input.pingData, ctx);
  const weather = samples.some((s) => s.weather) ? weatherSummary(samples) : input.snapshot?.weather ?? null;
  return {
    labels: buildLabels(t),
    sessionName: input.sessionName,
    dateRange: figures.first === null ? '' : dateRange(figures.first, figures.last, locale),
    duration: clockDuration(figures.duration),
    location: input.location || (hasGps ? t('reports.gpsDataAvailable') : null),
    generatedDate: generatedDate(now, locale),
    reportTypeLabel: t(`${P}.reportType.${options.reportType}`),
    coverVerdict: {
      label: t(`${P}.assess.${assessment.verdict === 'pass' ? 'coverPass' : 'coverObservations'}`),
      pass: assessment.verdict === 'pass',
    },
    durationCompact: compactDuration(figures.duration, t),
    preparedBy: preparedField(options.preparedByName, options.preparedByCompany),
    preparedFor: preparedField(options.preparedForCustomer, options.preparedForRef),
    reportRef,
    equipment: buildEquipmentCards({ snapshot: input.snapshot, deviceInfo: input.deviceInfo, summary: input.summary, samples, weather }, ctx),
    assessment,
    summary: buildSummaryTiles(parts, ctx),
    obstruction: buildObstructionSection(input.snapshot, ctx),
    diagnostics: buildDiagnosticsSection(input.diagnostics, ctx),
    methodology: buildMethodology(reportRef, ctx),
    gpsSummary: buildGpsSummary(figures, ctx),
    events: buildEvents({ samples, markers, speedTests }, ctx),
    ...table,
    pingRegions: regions.pingRegions,
    pingSummary: regions.pingSummary,
    hasGps,
    hasSpeedTests: speedTests.length > 0,
    hasPing: pingTargets(input.pingData).length > 0,
    hasChartLatency: false,
    hasChartDropRate: false,
    hasChartPower: false,
    hasRouteMap: false,
    hasObstructionFov: false,
  };
}
