// The road from the export menu to a PDF: the report options dialog, the remembered options,
// and the run of the report module with its messages in the activity log and the banner.

import { uptimeSeconds } from './report-utils.js';
import { createFocusTrap } from '../ui/focus-trap.js';

const TYPES = ['installation', 'diagnostic', 'survey'];

const trimmedOrNull = (v) => {
  const text = typeof v === 'string' ? v.trim() : '';
  return text === '' ? null : text;
};

// The device information of the live record: a missing, zero or empty value is null; the
// record's own placeholders pass through (the report filters them).
export function deviceInfoFrom(record) {
  const v = (value) => (value === undefined || value === null || value === 0 || value === '' ? null : value);
  const r = record ?? {};
  const seconds = uptimeSeconds(r);
  return {
    dish: {
      id: v(r.device?.id), hardwareVersion: v(r.device?.hardwareVersion), softwareVersion: v(r.device?.softwareVersion),
      uptime: v(r.device?.uptime), uptimeSeconds: seconds.dish, bootcount: v(r.bootcount), country: v(r.countryCode),
      classOfService: v(r.classOfService), mobilityClass: v(r.mobilityClass), ethSpeedMbps: v(r.ethSpeedMbps),
    },
    router: {
      id: v(r.router?.id), hardwareVersion: v(r.router?.hardwareVersion), softwareVersion: v(r.router?.softwareVersion),
      networkName: v(r.router?.networkName), wanIp: v(r.router?.wanIp), uptime: v(r.router?.uptime), uptimeSeconds: seconds.router,
      clients: v(Array.isArray(r.router?.clients) ? r.router.clients.length : null),
    },
  };
}

// Reads the dialog's fields into report options.
export function readOptions(root) {
  const q = (sel) => root.querySelector(sel);
  const type = q('input[name="report-type"]:checked')?.value;
  const reportType = TYPES.includes(type) ? type : 'installation';
  const diagnostic = reportType === 'diagnostic';
  return {
    reportType,
    preparedByName: trimmedOrNull(q('#report-options-by-name')?.value),
    preparedByCompany: trimmedOrNull(q('#report-options-by-company')?.value),
    preparedForCustomer: trimmedOrNull(q('#report-options-for-customer')?.value),
    preparedForRef: trimmedOrNull(q('#report-options-for-ref')?.value),
    reportedIssue: diagnostic ? trimmedOrNull(q('#report-options-issue')?.value) : null,
    findings: diagnostic ? trimmedOrNull(q('#report-options-findings')?.value) : null,
  };
}

// deps: t, config { getConfig, setConfig, saveConfig }, getSession() -> { sessionId, name, samples, markers, summary },
// getPingData(), getDeviceRecord(), addLog(level, text), banner(type, text, duration), countUsage(name),
// mount() -> Promise<modal element>, translate(root), loadModule() -> Promise<{ exportPDFReport }>, moduleEnv(),
// doc
export function createReportExport(deps) {
  const { t } = deps;
  const doc = deps.doc ?? globalThis.document;
  let modal = null;
  let mounting = null;
  let trap = null;
  let keyInstalled = false;

  const stored = (key) => {
    const value = deps.config.getConfig?.()?.[key];
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  };
  const reportSettings = () => {
    const r = stored('report');
    return { preparedByName: r.preparedByName ?? '', preparedByCompany: r.preparedByCompany ?? '', lastReportType: r.lastReportType ?? 'installation' };
  };

  function noSamples() {
    const s = deps.getSession();
    if (s?.samples?.length) return false;
    const text = t('session.noSessionData');
    deps.addLog('warn', text);
    deps.banner('error', text);
    return true;
  }

  const isShown = () => Boolean(modal && !modal.classList.contains('hidden'));
  const hide = () => {
    modal?.classList.add('hidden');
    trap?.deactivate();
  };

  function syncDiagnostic() {
    const diagnostic = modal.querySelector('input[name="report-type"]:checked')?.value === 'diagnostic';
    modal.querySelector('#report-options-diagnostic')?.classList.toggle('hidden', !diagnostic);
  }

  async function ensureModal() {
    if (modal) return modal;
    mounting ??= (async () => {
      const element = await deps.mount();
      deps.translate?.(element);
      element.querySelector('#report-options-close')?.addEventListener('click', hide);
      element.querySelector('#report-options-cancel')?.addEventListener('click', hide);
      element.querySelector('[data-ref="backdrop"]')?.addEventListener('click', hide);
      for (const radio of element.querySelectorAll('input[name="report-type"]')) radio.addEventListener('change', syncDiagnostic);
      element.querySelector('#report-options-generate')?.addEventListener('click', () => { generate(); });
      if (!keyInstalled) {
        keyInstalled = true;
        doc.addEventListener('keydown', (e) => {
          if (e.key === 'Escape' && isShown()) hide();
        });
      }
      trap = createFocusTrap(element);
      modal = element;
      return element;
    })();
    try {
      return await mounting;
    } finally {
      mounting = null;
    }
  }

  function fill() {
    const settings = reportSettings();
    const id = deps.getSession()?.sessionId ?? null;
    const meta = id !== null && id !== undefined ? stored('reportMeta')[id] ?? {} : {};
    const set = (sel, value) => {
      const el = modal.querySelector(sel);
      if (el) el.value = value ?? '';
    };
    set('#report-options-by-name', settings.preparedByName);
    set('#report-options-by-company', settings.preparedByCompany);
    set('#report-options-for-customer', meta.preparedForCustomer);
    set('#report-options-for-ref', meta.preparedForRef);
    set('#report-options-issue', meta.reportedIssue);
    set('#report-options-findings', meta.findings);
    const type = [meta.reportType, settings.lastReportType].find((x) => TYPES.includes(x)) ?? 'installation';
    for (const radio of modal.querySelectorAll('input[name="report-type"]')) radio.checked = radio.value === type;
    syncDiagnostic();
  }

  async function open() {
    if (noSamples()) return false;
    try {
      await ensureModal();
    } catch (error) {
      console.error('[PdfReport] Report options dialog failed:', error);
      return false;
    }
    fill();
    modal.classList.remove('hidden');
    const first = modal.querySelector('input[name="report-type"]:checked');
    trap.activate(first);
    first?.focus?.();
    return true;
  }

  function remember(options) {
    const id = deps.getSession()?.sessionId ?? null;
    deps.config.setConfig('report', {
      ...stored('report'),
      preparedByName: options.preparedByName ?? '',
      preparedByCompany: options.preparedByCompany ?? '',
      lastReportType: options.reportType,
    });
    if (id !== null && id !== undefined) {
      const all = stored('reportMeta');
      deps.config.setConfig('reportMeta', {
        ...all,
        [id]: {
          ...(all[id] ?? {}),
          reportType: options.reportType,
          preparedForCustomer: options.preparedForCustomer,
          preparedForRef: options.preparedForRef,
          reportedIssue: options.reportedIssue,
          findings: options.findings,
        },
      });
    }
    Promise.resolve().then(() => deps.config.saveConfig()).catch((error) => console.error('[PdfReport] Saving report options failed:', error));
  }

  let loading = null;
  const loadModule = () => {
    loading ??= deps.loadModule().catch((error) => {
      loading = null;
      throw error;
    });
    return loading;
  };

  async function run(options) {
    if (noSamples()) return null;
    const generating = t('log.generatingPdfReport');
    deps.addLog('info', generating);
    deps.banner('info', generating, 0);
    try {
      const module = await loadModule();
      const s = deps.getSession();
      const result = await module.exportPDFReport({
        sessionName: s.name || t('session.untitledSession'),
        sessionData: s.samples,
        sessionMarkers: s.markers ?? [],
        sessionSummary: s.summary ?? null,
        pingData: deps.getPingData?.() ?? null,
        sessionId: s.sessionId ?? null,
        deviceInfo: deviceInfoFrom(deps.getDeviceRecord?.()),
        ...options,
      }, deps.moduleEnv());
      deps.addLog('success', t('log.pdfReportSaved', { filename: result.filename }));
      deps.banner('success', t('log.pdfSavedToDownloads', { filename: result.filename }), 5000);
      deps.countUsage?.('session_exported_pdf');
      return result;
    } catch (error) {
      console.error('[Index] PDF export error:', error);
      if (typeof error?.savedFile === 'string') {
        // The report is there; only the viewer is missing.
        const text = t('savedFile.notOpened', { filename: error.savedFile });
        deps.addLog('warn', text);
        deps.banner('warn', text);
        return null;
      }
      const message = error?.message ?? String(error);
      deps.addLog('error', t('log.pdfExportFailed', { error: message }));
      deps.banner('error', t('log.exportFailed', { error: message }));
      return null;
    }
  }

  function generate() {
    const options = readOptions(modal);
    hide();
    remember(options);
    return run(options);
  }

  return { open, generate, run, hide, isShown, element: () => modal };
}
