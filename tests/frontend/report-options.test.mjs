// The report options dialog and the export run: no dialog without samples, remembered options
// per session, diagnostic fields only for diagnostic reports, the commands and their order,
// progress, and the messages of success and failure.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';

import en from '../../frontend/js/i18n/tables/en/index.js';
import { translate } from '../../frontend/js/i18n/translate.js';
import { createReportExport, deviceInfoFrom } from '../../frontend/js/report/report-options.js';
import { exportPDFReport } from '../../frontend/js/report/pdf-report.js';

const t = (key, options) => translate({ en }, ['en'], key, options);
const TEMPLATE = readFileSync(new URL('../../frontend/templates/modals/report-options-modal.html', import.meta.url), 'utf8');
const T0 = Date.UTC(2026, 2, 5, 10, 0, 0);
const samples = [0, 1, 2].map((i) => ({ timestamp: T0 + i * 1000, download: 100, upload: 10, latency: 30, dropRate: 0, power: 50, satellites: 9 }));

function setup({ session = { sessionId: 's1', name: 'Roof', samples, markers: [], summary: null }, stored = {}, exportImpl } = {}) {
  const dom = new JSDOM('<body></body>');
  const doc = dom.window.document;
  const record = { ...stored };
  const log = [];
  const banners = [];
  const requests = [];
  let mounts = 0;
  const controller = createReportExport({
    t,
    doc,
    config: { getConfig: () => record, setConfig: (k, v) => { record[k] = v; }, saveConfig: async () => {} },
    getSession: () => session,
    getPingData: () => null,
    getDeviceRecord: () => null,
    addLog: (level, text) => log.push([level, text]),
    banner: (type, text) => banners.push([type, text]),
    countUsage: (name) => log.push(['usage', name]),
    mount: async () => {
      mounts += 1;
      doc.body.insertAdjacentHTML('beforeend', TEMPLATE);
      return doc.getElementById('report-options-modal');
    },
    loadModule: async () => ({
      exportPDFReport: async (request) => {
        requests.push(request);
        if (exportImpl) return exportImpl(request);
        return { filename: 'Roof-report.pdf' };
      },
    }),
    moduleEnv: () => ({}),
  });
  const $ = (sel) => doc.querySelector(sel);
  const choose = (type) => {
    const radio = $(`input[name="report-type"][value="${type}"]`);
    radio.checked = true;
    radio.dispatchEvent(new dom.window.Event('change'));
  };
  return { dom, doc, controller, record, log, banners, requests, $, choose, mounts: () => mounts };
}

test('a session without samples never opens the dialog', async () => {
  const s = setup({ session: { sessionId: 's1', samples: [] } });
  assert.equal(await s.controller.open(), false);
  assert.equal(s.mounts(), 0);
  assert.deepEqual(s.log, [['warn', 'No session data to export']]);
  assert.deepEqual(s.banners, [['error', 'No session data to export']]);
});

test('options are remembered per session, diagnostic fields only for diagnostic reports', async () => {
  const s = setup({ stored: { report: { preparedByName: 'Ann', preparedByCompany: 'Acme', lastReportType: 'survey' } } });
  await s.controller.open();
  assert.equal(s.$('#report-options-by-name').value, 'Ann');
  assert.equal(s.$('input[name="report-type"]:checked').value, 'survey');
  assert.ok(s.$('#report-options-diagnostic').classList.contains('hidden'));
  s.choose('diagnostic');
  assert.ok(!s.$('#report-options-diagnostic').classList.contains('hidden'));
  s.$('#report-options-issue').value = '  drops at dusk ';
  s.$('#report-options-for-customer').value = ' Jo ';
  s.choose('installation');
  await s.controller.generate();
  assert.ok(s.$('#report-options-modal').classList.contains('hidden'));
  assert.equal(s.requests[0].reportedIssue, null);
  assert.equal(s.requests[0].preparedForCustomer, 'Jo');
  assert.equal(s.requests[0].sessionName, 'Roof');
  assert.deepEqual(s.record.reportMeta.s1, { reportType: 'installation', preparedForCustomer: 'Jo', preparedForRef: null, reportedIssue: null, findings: null });
  assert.equal(s.record.report.lastReportType, 'installation');

  await s.controller.open();
  assert.equal(s.mounts(), 1);
  assert.equal(s.$('#report-options-for-customer').value, 'Jo');
  s.choose('diagnostic');
  s.$('#report-options-issue').value = 'slow';
  s.$('#report-options-findings').value = '';
  await s.controller.generate();
  assert.equal(s.requests[1].reportedIssue, 'slow');
  assert.equal(s.requests[1].findings, null);
  await s.controller.open();
  assert.equal(s.$('input[name="report-type"]:checked').value, 'diagnostic');
  assert.equal(s.$('#report-options-issue').value, 'slow');
  assert.deepEqual(s.log.filter(([l]) => l === 'usage'), [['usage', 'session_exported_pdf'], ['usage', 'session_exported_pdf']]);
  assert.deepEqual(s.banners.at(-1), ['success', 'Saved to Downloads: Roof-report.pdf']);
});

test('without a session id nothing is stored per session; Escape and the backdrop close the dialog', async () => {
  const s = setup({ session: { sessionId: null, name: '', samples, markers: [] } });
  await s.controller.open();
  s.doc.dispatchEvent(new s.dom.window.KeyboardEvent('keydown', { key: 'Escape' }));
  assert.equal(s.controller.isShown(), false);
  await s.controller.open();
  s.$('[data-ref="backdrop"]').click();
  assert.equal(s.controller.isShown(), false);
  await s.controller.open();
  s.$('#report-options-generate').click();
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(s.record.reportMeta, undefined);
  assert.equal(s.requests[0].sessionName, 'Untitled Session');
});

test('a failing generation is reported in the log and the banner', async () => {
  const s = setup({ exportImpl: async () => { throw new Error('[PdfReport] PDF generation failed: Typst compilation failed: x'); } });
  const error = console.error;
  console.error = () => {};
  try {
    await s.controller.open();
    await s.controller.generate();
  } finally {
    console.error = error;
  }
  assert.deepEqual(s.log.at(-1), ['error', 'PDF export failed: [PdfReport] PDF generation failed: Typst compilation failed: x']);
  assert.deepEqual(s.banners.at(-1), ['error', 'Export failed: [PdfReport] PDF generation failed: Typst compilation failed: x']);
  assert.deepEqual(s.banners[0], ['info', 'Generating PDF report...']);
});

// Written but not opened: the file's name in the user's words, never the launcher's output.
test('a report that no program opens is named as saved, in the log and the banner', async () => {
  const opener = "Failed to open PDF: command 'xdg-open \"/home/u/Downloads/Roof-report-20260305_100000.pdf\"' did not execute "
    + 'successfully; exit status: 3\ncommand stderr:\ngio: no application registered';
  const dom = new JSDOM('<body></body>');
  const warn = console.warn;
  console.warn = () => {};
  let failure;
  try {
    const invoke = async (name) => {
      if (name === 'generate_pdf_report') throw `${opener} [saved:Roof-report-20260305_100000.pdf]`;
      return null;
    };
    failure = await exportPDFReport({ sessionData: samples }, { invoke, t, Chart: null, doc: dom.window.document }).catch((e) => e);
  } finally {
    console.warn = warn;
  }
  assert.equal(failure.savedFile, 'Roof-report-20260305_100000.pdf');
  assert.ok(failure.message.startsWith('[PdfReport] PDF generation failed: Failed to open PDF: '), 'the console keeps the whole text');

  const s = setup({ exportImpl: async () => { throw failure; } });
  const error = console.error;
  console.error = () => {};
  try {
    await s.controller.open();
    await s.controller.generate();
  } finally {
    console.error = error;
  }
  const text = 'Saved to Downloads: Roof-report-20260305_100000.pdf. No program could open it.';
  assert.deepEqual(s.log.at(-1), ['warn', text]);
  assert.deepEqual(s.banners.at(-1), ['warn', text]);
});

test('device information: zeros and empty values are null, placeholders pass', () => {
  const info = deviceInfoFrom({
    device: { id: 'ut1', hardwareVersion: 'UNKNOWN', softwareVersion: '', uptime: '1h' }, bootcount: 0, countryCode: 'GB', ethSpeedMbps: 0,
    router: { id: null, wanIp: '203.0.113.7', clients: [{}, {}] },
  });
  assert.deepEqual(info.dish, { id: 'ut1', hardwareVersion: 'UNKNOWN', softwareVersion: null, uptime: '1h', uptimeSeconds: null, bootcount: null, country: 'GB', classOfService: null, mobilityClass: null, ethSpeedMbps: null });
  assert.equal(info.router.clients, 2);
  assert.equal(deviceInfoFrom({ router: { clients: [] } }).router.clients, null);
  // The uptimes' seconds go along, the router's from its last answer (an int64 arrives as text).
  const seconds = deviceInfoFrom({ device: { uptime: '1d 0h', uptimeSeconds: 90_000 }, router: { uptime: '2h 5m' },
    rawRouterData: { wifiGetStatus: { deviceState: { uptimeS: '7500' } } } });
  assert.deepEqual([seconds.dish.uptimeSeconds, seconds.router.uptimeSeconds], [90_000, 7500]);
});

test('the export asks the store in order, sends the payload with its images and reports progress', async () => {
  const calls = [];
  const invoke = async (name, args) => {
    calls.push(name);
    if (name === 'get_session_snapshot') return 'not json';
    if (name === 'get_session_diagnostics') throw new Error('no table');
    if (name === 'get_session_speed_tests') return '[]';
    if (name === 'generate_pdf_report') {
      assert.equal(args.sessionName, 'Roof');
      assert.equal(args.payload.sessionName, 'Roof');
      assert.deepEqual(Object.keys(args.images), ['chartLatency', 'chartDropRate', 'chartPower', 'routeMap', 'obstructionFov']);
      assert.equal(args.payload.obstruction, null);
      assert.equal(args.payload.diagnostics, null);
      assert.equal('sessionId' in args, false, 'a report goes to Downloads only, never into the saved reports');
      return 'Roof-report-20260305_100000.pdf';
    }
    throw new Error(`unexpected ${name}`);
  };
  const dom = new JSDOM('<body></body>');
  const progress = [];
  const warn = console.warn;
  console.warn = () => {};
  let result;
  try {
    result = await exportPDFReport({ sessionName: 'Roof', sessionData: samples, sessionId: 's1', onProgress: (p) => progress.push(p) },
      { invoke, t, locale: 'en-GB', Chart: null, doc: dom.window.document });
  } finally {
    console.warn = warn;
  }
  assert.deepEqual(result, { filename: 'Roof-report-20260305_100000.pdf' });
  assert.deepEqual(calls, ['get_session_speed_tests', 'get_session_snapshot', 'get_session_diagnostics', 'generate_pdf_report']);
  assert.deepEqual(progress, [13, 38, 63, 88, 100]);

  await assert.rejects(exportPDFReport({ sessionData: [] }, { invoke, t }), { message: 'No session data to export' });
  const failing = async (name, args) => {
    if (name === 'generate_pdf_report') {
      throw 'Failed to write PDF to Downloads: full';
    }
    return null;
  };
  console.warn = () => {};
  try {
    await assert.rejects(exportPDFReport({ sessionData: samples }, { invoke: failing, t, Chart: null, doc: dom.window.document }),
      { message: '[PdfReport] PDF generation failed: Failed to write PDF to Downloads: full' });
  } finally {
    console.warn = warn;
  }
});
