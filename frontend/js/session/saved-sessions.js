// The saved-session side of the session view: the list with search, rename and deletion,
// opening a saved session, the summary figures and the recovery of interrupted sessions.

import { durationText, savedSamples, summariseSamples } from './session-format.js';
import { escapeHtml, html } from '../core/html.js';
import { writeText } from '../i18n/bind.js';
import { createSavedReports } from '../report/saved-reports.js';
import { dayMonth, hourMinute } from '../core/time-text.js';
import { invokeJson } from '../commands.js';
import { terminalKind } from '../live/values.js';

const UNTITLED = 'Untitled Session';

// "5 Mar at 14:07", "25. Dez. um 07:00", "12月25日 07:00": the day and the time in the locale, joined
// in the words of the interface language.
export function startTimeText(ms, locale, t) {
  const d = new Date(ms);
  if (Number.isNaN(d.getTime())) return '';
  const day = dayMonth(ms, locale);
  const time = hourMinute(ms, locale);
  return t('session.startTimeAt', { day, time });
}

// The sessions whose name or device label holds the search text, ignoring case.
export function filterSessions(sessions, search, deviceLabel) {
  const needle = String(search ?? '').toLowerCase();
  if (!needle) return sessions;
  return sessions.filter((s) => String(s.name ?? '').toLowerCase().includes(needle)
    || String(deviceLabel(s) ?? '').toLowerCase().includes(needle));
}


// deps: invoke, t, recorder, elements (id -> element), config { getDevices }, locale(), confirm(message, options),
// console, onViewed(overview), render hooks { summary(overview, summary, queryMs), panel(tab) }
export function createSavedSessions(deps) {
  const { invoke, t, recorder } = deps;
  const log = deps.console ?? console;
  const el = (id) => deps.elements(id);
  let sessions = [];
  let search = '';
  let reports = [];
  let renaming = null; // the row whose name field is open
  const savedReports = createSavedReports({ invoke, t, addLog: (level, text) => recorder.addLog(level, text), bus: deps.bus, refresh: () => refreshSessionList() });

  function deviceLabel(session) {
    const id = session.deviceId || session.terminalId;
    const devices = deps.config?.getDevices?.() ?? {};
    const named = id && devices[id]?.name;
    if (named) return named;
    if (!id && !session.terminalHardware) return '';
    // The model's name ("Standard Actuated"), not the hardware code it comes from.
    return session.terminalHardware ? terminalKind(session.terminalHardware, t).text : t('common.unknown');
  }

  async function refreshSessionList() {
    const loadingReports = savedReports.list();
    try {
      sessions = (await invokeJson('list_sessions_cmd', {}, invoke)) ?? [];
    } catch (error) {
      log.error('[Session] Failed to list sessions:', error);
      sessions = [];
    }
    reports = await loadingReports;
    render();
    return sessions;
  }

  function render() {
    const list = el('panel-sessions-list');
    if (!list) return;
    savedReports.bindList(list);
    const shown = filterSessions(sessions, search, deviceLabel);
    // A row being renamed stays in the list as it is, with the text typed so far and the focus:
    // a refresh while the user types (a report that finished, the tab shown again) loses nothing.
    const kept = renaming?.parentNode === list && shown.some((s) => String(s.id) === renaming.dataset.sessionId) ? renaming : null;
    for (const child of [...list.children]) if (child !== kept) child.remove();
    if (shown.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'session-list-empty';
      writeText(empty, search ? 'session.noSessionsMatchSearch' : 'session.emptyState', undefined, t);
      list.appendChild(empty);
      return;
    }
    let before = Boolean(kept);
    for (const s of shown) {
      if (kept && String(s.id) === kept.dataset.sessionId) before = false;
      else if (before) list.insertBefore(entry(s), kept);
      else list.appendChild(entry(s));
    }
  }

  function entry(s) {
    const row = document.createElement('div');
    row.className = 'session-list-item';
    row.dataset.sessionId = s.id;
    const label = deviceLabel(s);
    row.innerHTML = html`
      <span class="session-list-icon">${s.status === 'recording' ? html`<span class="session-badge-incomplete">!</span>` : html`&#128196;`}</span>
      <div class="session-list-body">
        <button type="button" class="session-list-name" data-action="rename" title="${t('session.clickToRename')}">${s.name ?? UNTITLED}</button>
        <div class="session-list-meta">
          <span>${startTimeText(s.startTime, deps.locale?.(), t)}</span>
          ${s.durationMs > 0 ? html`<span>${durationText(s.durationMs)}</span>` : ''}
          ${label ? html`<span class="privacy-sensitive">${label}</span>` : ''}
        </div>
      </div>
      <div class="session-list-actions">
        <button type="button" class="session-list-view" data-action="view" title="${t('session.viewSession')}">&#9654;</button>
        <button type="button" class="session-list-delete" data-action="delete" title="${t('common.delete')}">&#128465;</button>
      </div>`;
    row.querySelector('[data-action="rename"]').addEventListener('click', (e) => {
      e.stopPropagation();
      startRename(row, s);
    });
    row.querySelector('[data-action="view"]').addEventListener('click', () => {
      deps.closePanel?.();
      viewSavedSession(s.id);
    });
    row.querySelector('[data-action="delete"]').addEventListener('click', () => confirmDeleteSession(s.id));
    const reportRows = savedReports.rowsHtml(s.id, reports);
    if (reportRows) row.insertAdjacentHTML('beforeend', html`<div class="session-list-reports">${reportRows}</div>`);
    return row;
  }

  function startRename(row, s) {
    const button = row.querySelector('[data-action="rename"]');
    const input = document.createElement('input');
    input.type = 'text';
    input.className = 'session-rename-input';
    input.value = s.name ?? '';
    button.replaceWith(input);
    renaming = row;
    input.focus();
    input.select();
    let cancelled = false;
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') input.blur();
      if (e.key === 'Escape') {
        cancelled = true;
        input.blur();
      }
    });
    input.addEventListener('blur', async () => {
      if (renaming === row) renaming = null;
      const name = input.value.trim();
      if (!cancelled && name && name !== s.name) {
        try {
          await invoke('update_session_bookmark', { id: s.id, name });
        } catch (error) {
          log.error('[Session] Failed to rename session:', error);
        }
      }
      await refreshSessionList();
    }, { once: true });
  }

  function setSearch(text) {
    search = String(text ?? '').toLowerCase();
    return refreshSessionList();
  }

  async function confirmDeleteSession(id) {
    const yes = await deps.confirm(t('session.cannotBeUndone'), {
      title: t('session.deleteSessionTitle'), confirmLabel: t('common.delete'), danger: true,
    });
    if (yes) await deleteSessionConfirmed(id);
  }

  // A recording is stopped before its session is deleted, so the collector never tags rows
  // with an id that no longer exists and no later flush or update targets it.
  async function deleteSessionConfirmed(id) {
    if (!id) return false;
    if (recorder.getRecordingSessionId() === id) await recorder.stopRecording(false);
    // Recorded from another page this one has not joined yet: stopped the same way first.
    else if (await recorder.collectorSessionId() === id && await recorder.joinRecording()) await recorder.stopRecording(false);
    try {
      await invoke('delete_session_cmd', { sessionId: id });
      recorder.addLog('info', t('log.sessionDeleted'));
      if (recorder.forgetSession(id)) deps.onForgotten?.();
    } catch (error) {
      recorder.addLog('error', t('log.deleteSessionFailed', { error: String(error) }));
      log.error('[Session] Delete failed:', error);
    }
    await refreshSessionList();
    return true;
  }

  async function viewSavedSession(id) {
    try {
      const started = performance.now();
      const overview = await invokeJson('get_session_overview', { sessionId: id }, invoke);
      const queryMs = Math.round(performance.now() - started);
      if (recorder.isRecording()) await recorder.stopRecording(false);
      let summary;
      try {
        summary = (await invokeJson('get_session_summary', { sessionId: id }, invoke)) ?? overview.summary ?? null;
      } catch {
        summary = overview.summary ?? null;
      }
      const samples = savedSamples(overview.chartData, overview.gpsTrack);
      if (!summary || summary.duration === null || summary.duration === undefined) summary = summariseSamples(samples);
      recorder.showSaved({ id, name: overview.name, samples, markers: overview.markers ?? [], summary });
      deps.onViewed?.({ ...overview, id, data: samples, summary, queryMs });
      recorder.addLog('info', t('log.viewingSession', { name: overview.name ?? UNTITLED, points: samples.length }));
      return overview;
    } catch (error) {
      recorder.addLog('error', t('log.viewSessionFailed', { error: String(error) }));
      return null;
    }
  }

  // Raw points of a time range of the saved session shown, with its markers in that range.
  async function loadSessionRange(from, to) {
    const id = recorder.getViewedId?.();
    if (!recorder.isViewingSaved?.() || !id) return null;
    try {
      const points = savedSamples((await invokeJson('get_session_range', { sessionId: id, fromTs: from, toTs: to }, invoke)) ?? []);
      const markers = points.length ? recorder.getMarkers().filter((m) => m.timestamp >= from && m.timestamp <= to) : [];
      const range = { samples: points, markers, from: points.length ? from : null, to: points.length ? to : null };
      deps.onRange?.(range);
      return range;
    } catch (error) {
      recorder.addLog('error', t('log.loadTimeRangeFailed', { error: String(error) }));
      return null;
    }
  }

  // The newest session left recording by a crash, offered for recovery.
  async function checkIncompleteSessions() {
    let list;
    try {
      list = (await invokeJson('get_incomplete_sessions_cmd', {}, invoke)) ?? [];
    } catch (error) {
      log.error('[Session] Failed to check incomplete sessions:', error);
      return null;
    }
    // The one the collector records is not left over, whichever page started it: only sessions
    // a program that ended left recording are offered.
    const live = await recorder.collectorSessionId();
    if (live === undefined) return null;
    const first = list.find((entry) => entry?.id && entry.id !== live && entry.id !== recorder.getRecordingSessionId());
    if (!first) return null;
    const choice = await deps.recoveryDialog({
      title: t('session.recoverTitle'),
      html: deps.tHtml
        ? deps.tHtml('session.recoverDescription', { date: first.created ? startTimeText(Date.parse(first.created), deps.locale?.(), t) : t('session.unknownDate') })
        : escapeHtml(t('session.recoverDescription', { date: first.created || t('session.unknownDate') })),
      rows: [[t('nav.session'), first.name ?? UNTITLED], [t('session.status'), first.status ?? 'unknown']],
      buttons: [['view', t('session.viewSession')], ['delete', t('common.delete')], ['ignore', t('session.ignore')]],
    });
    if (choice === 'view') {
      deps.showView?.();
      await viewSavedSession(first.id);
      try {
        await invoke('update_session_bookmark', { id: first.id, status: 'recovered' });
      } catch (error) {
        log.error('[Session] Failed to mark the session recovered:', error);
      }
      await refreshSessionList();
    } else if (choice === 'delete') {
      await deleteSessionConfirmed(first.id);
    }
    return choice;
  }

  return {
    refreshSessionList, render, setSearch, viewSavedSession, confirmDeleteSession, deleteSessionConfirmed,
    checkIncompleteSessions, loadSessionRange, deviceLabel, getSessions: () => sessions,
  };
}
