// Stored reports under their sessions in the saved-sessions list: the thin command wrappers,
// the rows with open, download and delete, and the delete confirmation.

import { showDialog } from '../ui/dialogs.js';
import { html, raw } from '../core/html.js';
import { invokeJson } from '../commands.js';

export const listReports = async (invoke) => {
  try {
    const list = await invokeJson('list_reports', {}, invoke);
    return Array.isArray(list) ? list : [];
  } catch (error) {
    console.error('[Session] Failed to list reports:', error);
    return [];
  }
};
export const deleteReport = (invoke, id) => invoke('delete_report', { id }).then(() => undefined);
export const openReport = (invoke, id) => invoke('open_report', { id }).then(() => undefined);
export const exportReportToDownloads = (invoke, id) => invoke('export_report_to_downloads', { id });

const PDF_ICON = raw('<svg class="session-report-icon" width="12" height="14" viewBox="0 0 12 14" aria-hidden="true"><path d="M1 1h6l4 4v8H1z" fill="none" stroke="currentColor"/><path d="M7 1v4h4" fill="none" stroke="currentColor"/></svg>');

// The rows of the reports whose sessionId is strictly the session's id, newest first.
export function reportRowsHtml(sessionId, reports, t) {
  const own = reports.filter((r) => r && r.sessionId === sessionId);
  if (own.length === 0) return '';
  const rows = own.map((r) => {
    const id = typeof r.id === 'string' ? r.id : '';
    return html`<div class="session-report-row">${PDF_ICON}<span class="session-report-name">${t('session.exportPdf')}</span>
      <button type="button" class="report-open-btn" data-report-id="${id}" title="${t('common.open')}" aria-label="${t('common.open')}">&#8599;</button>
      <button type="button" class="report-download-btn" data-report-id="${id}" title="${t('common.download')}" aria-label="${t('common.download')}">&#8595;</button>
      <button type="button" class="report-delete-btn" data-report-id="${id}" title="${t('common.delete')}" aria-label="${t('common.delete')}">&#128465;</button></div>`;
  });
  return html`<div class="session-report-separator"></div>${rows}`;
}

function confirmDelete(t, doc) {
  const overlay = doc.createElement('div');
  overlay.className = 'report-delete-overlay';
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-modal', 'true');
  overlay.innerHTML = html`<div class="report-delete-box"><h3>${t('session.deleteReportTitle')}</h3><p>${t('session.cannotBeUndone')}</p>
    <div class="report-delete-buttons"><button type="button" id="report-delete-cancel" class="btn">${t('common.cancel')}</button>
    <button type="button" id="report-delete-confirm" class="btn">${t('common.delete')}</button></div></div>`;
  return showDialog(overlay, {
    initialFocus: overlay.querySelector('#report-delete-cancel'),
    cancelValue: false,
    doc,
    wire: (decide) => overlay.addEventListener('click', (e) => {
      if (e.target.id === 'report-delete-cancel') decide(false);
      else if (e.target.id === 'report-delete-confirm') decide(true);
    }),
  });
}

// deps: invoke, t, addLog(level, text), bus, refresh() (reloads the saved-sessions list), doc
export function createSavedReports(deps) {
  const { invoke, t } = deps;
  const doc = deps.doc ?? globalThis.document;
  const bound = new WeakSet();

  async function onClick(e) {
    const button = e.target.closest?.('.report-open-btn, .report-download-btn, .report-delete-btn');
    if (!button) return;
    const id = button.dataset.reportId;
    if (button.classList.contains('report-delete-btn')) {
      e.preventDefault();
      e.stopPropagation();
    }
    if (!id) return;
    if (button.classList.contains('report-open-btn')) {
      await openReport(invoke, id).catch((error) => console.error('[Session] Failed to open report:', error));
    } else if (button.classList.contains('report-download-btn')) {
      try {
        const name = await exportReportToDownloads(invoke, id);
        const text = t('log.reportExportedToDownloads');
        deps.addLog('success', text);
        // The toast names the copy, which is what the user looks for in Downloads.
        const shown = typeof name === 'string' && name !== '' ? t('log.pdfSavedToDownloads', { filename: name }) : text;
        deps.bus?.emit?.('action:banner', { text: shown, type: 'success' });
      } catch (error) {
        console.error('[Session] Failed to download report:', error);
      }
    } else if (await confirmDelete(t, doc)) {
      try {
        await deleteReport(invoke, id);
        await deps.refresh?.();
        deps.addLog('info', t('log.reportDeleted'));
      } catch (error) {
        console.error('[Session] Failed to delete report:', error);
        deps.addLog('error', t('log.deleteReportFailed', { error: error?.message ?? error }));
      }
    }
  }

  return {
    list: () => listReports(invoke),
    rowsHtml: (sessionId, reports) => reportRowsHtml(sessionId, reports, t),
    // One click handler per list element serves all its rows.
    bindList(list) {
      if (!list || bound.has(list)) return;
      bound.add(list);
      list.addEventListener('click', (e) => { onClick(e); });
    },
  };
}
