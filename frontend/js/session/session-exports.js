// Exports of the session held in the page: JSON, CSV and a styled spreadsheet workbook,
// built from the samples, markers, summary and name, and handed over as downloads.

import { toCsv } from '../core/csv.js';
import { markerColourSheetHex } from '../config/defaults.js';
import { durationText, exportFileName, fixedText, isoTime, nearestSampleIndex } from './session-format.js';
import { timeOfDay } from '../core/time-text.js';
import { saveFile } from '../core/file-save.js';
import { stampZipDates } from './zip-dates.js';

const CSV_COLUMNS = ['timestamp', 'time', 'downloadMbps', 'uploadMbps', 'latencyMs', 'dropRatePercent', 'powerW', 'satellites',
  'latitude', 'longitude', 'altitudeM', 'weatherTemp', 'weatherDesc'];
const SHEET_COLUMNS = ['timestamp', 'downloadMbps', 'uploadMbps', 'latencyMs', 'dropRatePercent', 'powerW', 'satellites', 'marker',
  'latitude', 'longitude', 'altitudeM', 'weatherTemp', 'weatherDesc'];
const MARKER_COLUMNS = ['time', 'label', 'timestamp', 'dataRow', 'latitude', 'longitude', 'altitudeM'];
const SUMMARY_COLUMNS = ['sessionName', 'durationMs', 'durationFormatted', 'dataPoints', 'avgDownloadMbps', 'peakDownloadMbps',
  'avgUploadMbps', 'peakUploadMbps', 'avgLatencyMs', 'bestLatencyMs', 'avgDropRatePercent', 'peakDropRatePercent', 'avgPowerW', 'peakPowerW'];

const finite = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const orZero = (v) => finite(v) ?? 0;
const orEmpty = (v) => (v === null || v === undefined ? '' : v);

export function buildJsonDocument({ name, samples, markers, summary, now, t }) {
  return JSON.stringify({
    name: name || t('session.untitledSession'),
    exportedAt: isoTime(now),
    duration: summary?.duration ?? 0,
    markers,
    data: samples,
    summary: summary ?? null,
  }, null, 2);
}

export function buildCsv({ samples, t }) {
  const header = CSV_COLUMNS.map((key) => t(`session.csvHeaders.${key}`));
  const rows = samples.map((s) => [
    s.timestamp,
    isoTime(s.timestamp),
    fixedText(s.download, 2, '0.00'),
    fixedText(s.upload, 2, '0.00'),
    fixedText(s.latency, 0, '0'),
    fixedText(s.dropRate, 2, '0.00'),
    fixedText(s.power, 0, '0'),
    s.satellites ?? 0,
    fixedText(s.gps?.lat, 6, ''),
    fixedText(s.gps?.lon, 6, ''),
    fixedText(s.gps?.alt, 1, ''),
    s.weather?.temp ?? null,
    s.weather?.description ?? null,
  ]);
  // Lines joined by line feeds, with no break after the last one.
  return toCsv([header, ...rows], { lineBreak: '\n', finalBreak: false });
}

const markerLabel = (m) => m.label ?? '';
const markerPosition = (m) => m.gps ?? { lat: m.gpsLat ?? null, lon: m.gpsLon ?? null, alt: null };
const nonZero = (v) => (finite(v) && v !== 0 ? v : '');

// The workbook as plain sheets: rows of cells ({ v, s } with s the style of a marked row).
export function buildWorkbookSheets({ name, samples, markers, summary, t, locale }) {
  const rowMarker = new Map();
  const markerRows = markers.map((m) => {
    const index = nearestSampleIndex(samples, m.timestamp);
    if (index >= 0) rowMarker.set(index, m);
    return index;
  });
  const style = (m) => ({
    fill: { patternType: 'solid', fgColor: { rgb: markerColourSheetHex(m.colorName) } },
    font: { bold: true, color: { rgb: 'FFFFFF' } },
  });
  const cell = (v, m) => (m ? { v, t: typeof v === 'number' ? 'n' : 's', s: style(m) } : { v, t: typeof v === 'number' ? 'n' : 's' });
  // A summary figure: a number cell, rounded and shown with its decimals (0 when missing).
  const figure = (v, decimals) => {
    const value = finite(v) ?? 0;
    return { v: Number(value.toFixed(decimals)), t: 'n', z: decimals > 0 ? `0.${'0'.repeat(decimals)}` : '0' };
  };

  const telemetry = [SHEET_COLUMNS.map((k) => (k === 'marker' ? t('session.excelHeaders.marker') : t(`session.excelHeaders.${k}`)))];
  samples.forEach((s, i) => {
    const m = rowMarker.get(i);
    telemetry.push([
      isoTime(s.timestamp), orZero(s.download), orZero(s.upload), orZero(s.latency), orZero(s.dropRate), orZero(s.power),
      orZero(s.satellites), m ? markerLabel(m) : '', orEmpty(finite(s.gps?.lat)), orEmpty(finite(s.gps?.lon)),
      orEmpty(finite(s.gps?.alt)), orEmpty(finite(s.weather?.temp)), orEmpty(s.weather?.description),
    ].map((v) => cell(v, m)));
  });

  const markerSheet = [MARKER_COLUMNS.map((k) => t(`session.excelMarkerHeaders.${k}`))];
  markers.forEach((m, i) => {
    const p = markerPosition(m);
    const time = m.time ?? timeOfDay(m.timestamp, locale);
    markerSheet.push([time, markerLabel(m), isoTime(m.timestamp), markerRows[i] >= 0 ? markerRows[i] + 2 : '',
      nonZero(p.lat), nonZero(p.lon), nonZero(p.alt)].map((v) => cell(v, m)));
  });

  const sheets = [
    { name: t('session.excelSheets.vozedudoz'), rows: telemetry },
    { name: t('session.excelSheets.markers'), rows: markerSheet },
  ];
  if (summary) {
    const s = summary;
    sheets.push({
      name: t('session.excelSheets.summary'),
      rows: [
        SUMMARY_COLUMNS.map((k) => t(`session.excelSummary.${k}`)),
        [cell(name || t('session.untitledSession')), cell(orZero(s.duration)), cell(durationText(s.duration)),
          cell(orZero(s.dataPoints)), figure(s.avgDownload, 2), figure(s.peakDownload, 2), figure(s.avgUpload, 2),
          figure(s.peakUpload, 2), figure(s.avgLatency, 0), figure(s.bestLatency, 0), figure(s.avgDropRate, 2),
          figure(s.peakDropRate, 2), figure(s.avgPower, 0), figure(s.peakPower, 0)],
      ],
    });
  }
  return sheets;
}

// Turns the plain sheets into a workbook of the spreadsheet library.
export function toWorkbook(XLSX, sheets) {
  const book = XLSX.utils.book_new();
  for (const sheet of sheets) {
    const ws = XLSX.utils.aoa_to_sheet(sheet.rows.map((row) => row.map((c) => (typeof c === 'object' && c !== null ? c.v : c))));
    sheet.rows.forEach((row, r) => row.forEach((c, col) => {
      if (c && typeof c === 'object' && (c.s || c.z)) {
        const ref = XLSX.utils.encode_cell({ r, c: col });
        ws[ref] = { ...(ws[ref] ?? { v: '', t: 's' }), ...(c.s ? { s: c.s } : {}), ...(c.z ? { z: c.z } : {}) };
      }
    }));
    XLSX.utils.book_append_sheet(book, ws, sheet.name);
  }
  return book;
}

// deps: getSession() -> { name, samples, markers, summary }, t, addLog, bus, countUsage(name),
// download(fileName, content, type) -> the saved name or a promise of it (rejects with the
// failure), getXlsx() -> Promise<library or null>, now(), locale()
// Each export answers true once its file is saved, false when nothing was saved.
export function createSessionExports(deps) {
  const now = deps.now ?? (() => Date.now());
  const session = () => {
    const s = deps.getSession();
    if (!s.samples?.length) {
      deps.addLog('warn', deps.t('session.noSessionData'));
      return null;
    }
    return s;
  };
  // Only a file that is there is reported as exported; a failure is shown as one.
  const save = async (fileName, content, type, key, counter) => {
    let saved;
    try {
      saved = await deps.download(fileName, content, type);
    } catch (error) {
      const text = deps.t('log.exportFailed', { error: error instanceof Error ? error.message : String(error) });
      deps.addLog('error', text);
      deps.bus?.emit?.('action:banner', { text, type: 'error' });
      return false;
    }
    // The toast names the file, which is what the user looks for in Downloads.
    const name = typeof saved === 'string' && saved !== '' ? saved : fileName;
    deps.addLog('success', deps.t(key));
    deps.bus?.emit?.('action:banner', { text: deps.t('log.pdfSavedToDownloads', { filename: name }), type: 'success' });
    deps.countUsage?.(counter);
    return true;
  };
  return {
    async exportJson() {
      const s = session();
      if (!s) return false;
      const at = now();
      return save(exportFileName(s.name, at, '.json'), buildJsonDocument({ ...s, now: at, t: deps.t }), 'application/json',
        'session.exportedJson', 'session_exported_json');
    },
    async exportCsv() {
      const s = session();
      if (!s) return false;
      return save(exportFileName(s.name, now(), '.csv'), buildCsv({ samples: s.samples, t: deps.t }), 'text/csv;charset=utf-8;',
        'session.exportedCsv', 'session_exported_csv');
    },
    async exportSpreadsheet() {
      const s = session();
      if (!s) return false;
      const XLSX = await deps.getXlsx();
      if (!XLSX?.utils || typeof XLSX.write !== 'function') {
        deps.addLog('error', deps.t('session.excelLibraryNotLoaded'));
        return false;
      }
      const book = toWorkbook(XLSX, buildWorkbookSheets({ ...s, t: deps.t, locale: deps.locale?.() }));
      // Written to bytes here and saved like the other files, so that its outcome is known too.
      const bytes = stampZipDates(XLSX.write(book, { bookType: 'xlsx', type: 'array' }), new Date(now()));
      return save(exportFileName(s.name, now(), '.xlsx'), bytes, XLSX_TYPE, 'session.exportedExcel', 'session_exported_xlsx');
    },
  };
}

const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

// The file as a blob download under its name; resolves with the name it was saved under.
export function downloadText(fileName, content, type, save = saveFile) {
  return save(fileName, new Blob([content], { type }));
}

// The spreadsheet library, loaded on first use from the vendor folder.
let xlsxLoading = null;
export function loadXlsx(doc = globalThis.document) {
  if (globalThis.XLSX?.utils) return Promise.resolve(globalThis.XLSX);
  xlsxLoading ??= new Promise((resolve) => {
    const script = doc.createElement('script');
    script.src = 'js/vendor/xlsx.mini.min.js';
    script.onload = () => resolve(globalThis.XLSX ?? null);
    script.onerror = () => {
      xlsxLoading = null;
      resolve(null);
    };
    doc.head.appendChild(script);
  });
  return xlsxLoading;
}
