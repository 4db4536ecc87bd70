// The session view's controls: command bar, marker palette, sessions panel with its Current,
// Summary and Saved tabs, and the figures of the session shown.

import { durationText, routeDistanceMetres } from './session-format.js';
import { distanceText } from '../core/distance-text.js';
import { html } from '../core/html.js';
import { writeAttribute, writePlainText, writeText } from '../i18n/bind.js';
import { dateTimeText, timeOfDay } from '../core/time-text.js';
import { numberText } from '../core/number-text.js';

const DOT_COLOURS = { cyan: '#22d3ee', blue: '#60a5fa', green: '#10b981', yellow: '#fbbf24', amber: '#f59e0b', orange: '#f97316', red: '#ef4444', pink: '#ec4899', purple: '#a855f7', gray: '#9ca3af' };
export const dotColour = (name) => DOT_COLOURS[name] ?? DOT_COLOURS.gray;

const num = (v) => typeof v === 'number' && Number.isFinite(v);
const positioned = (sample) => num(sample?.gps?.lat) && num(sample?.gps?.lon);
// The route map's loading cover: shown until the map has been fitted, then faded out.
const LOADING_FADE_AFTER_MS = 600;
const LOADING_FADE_MS = 400;
const figure = (v, decimals, unit) => (num(v) ? `${numberText(v, decimals)}${unit}` : `—${unit}`);

// deps: recorder, saved, exports, t, config { getSessionSettings }, doc, emit(name, detail), locale(), now(), onNewView()
export function createSessionView(deps) {
  const { recorder, saved, t } = deps;
  // The throughput, power and latency units in the interface language's own spelling.
  const MBPS = () => ` ${t('utils.units.mbps')}`;
  const WATTS = () => ` ${t('utils.units.w')}`;
  const MS = () => ` ${t('utils.units.ms')}`;
  const doc = deps.doc ?? globalThis.document;
  const now = deps.now ?? (() => Date.now());
  const $ = (id) => doc.getElementById(id);
  const emit = deps.emit ?? ((name, detail) => doc.dispatchEvent(new CustomEvent(name, { detail })));
  let bound = false;
  let panelOpen = false;
  let panelTab = 'saved';
  let viewTab = 'charts';
  let viewed = null; // the overview of the saved session shown
  let loadingTimers = [];

  function setText(id, text) {
    const node = $(id);
    if (node) node.textContent = text;
  }

  function refreshCommandBar(timerText) {
    const record = $('btn-session-record');
    if (!record) return;
    const recording = recorder.isRecording();
    const savedView = recorder.isViewingSaved();
    record.classList.toggle('btn-danger', recording);
    record.classList.toggle('btn-primary', !recording);
    writeText(record, recording ? 'session.stop' : savedView ? 'session.newSession' : 'session.record', undefined, t);
    const timer = $('session-timer');
    if (timer) {
      timer.classList.toggle('hidden', !recording);
      if (timerText !== undefined) timer.textContent = timerText;
    }
    for (const id of ['session-name-input', 'session-duration-select', 'session-speedtest-toggle', 'session-gps-interval']) {
      const control = $(id);
      if (control) control.disabled = savedView || (id === 'session-name-input' && recording);
    }
    const name = $('session-name-input');
    if (name && savedView) name.value = recorder.getSessionName();
    $('sessions-panel-dot')?.classList.toggle('hidden', !recording);
    const mode = $('mini-charts-mode-text');
    if (mode) {
      writeText(mode, recording ? 'session.recording' : savedView ? 'session.savedSession' : 'session.ready', undefined, t);
      mode.classList.toggle('recording', recording);
      mode.classList.toggle('saved', !recording && savedView);
    }
    renderPalette();
    refreshCurrentTab();
    renderFigures();
  }

  function renderPalette() {
    const list = $('markers-palette-list');
    if (!list) return;
    const recording = recorder.isRecording();
    list.textContent = '';
    for (const type of recorder.markerTypes()) {
      const button = doc.createElement('button');
      button.type = 'button';
      button.className = 'marker-pill';
      button.dataset.markerType = type.id;
      button.disabled = !recording;
      writeAttribute(button, 'title', recording ? 'session.clickToAddMarker' : 'session.startRecordingToAddMarkers', undefined, t);
      const icon = type.icon ? html`<span class="marker-icon">${type.icon}</span>` : '';
      button.innerHTML = html`<span class="marker-dot" style="background:${dotColour(type.color)}"></span>${icon}<span>${recorder.shownLabel(type)}</span>`;
      // A built-in type's name follows the language; a name the user gave stays as written.
      if (type.labelKey) writeText(button.lastElementChild, type.labelKey, undefined, t);
      let busy = false;
      button.addEventListener('click', () => {
        if (busy || !recorder.isRecording()) return;
        busy = true;
        button.classList.add('marker-pill-busy');
        setTimeout(() => {
          busy = false;
          button.classList.remove('marker-pill-busy');
        }, 700);
        recorder.addMarker(type.id);
      });
      list.appendChild(button);
    }
  }

  function markerTimeline(markers, containerId, countId, emptyKey) {
    setText(countId, String(markers.length));
    const list = $(containerId);
    if (!list) return;
    list.textContent = '';
    if (markers.length === 0) {
      const empty = doc.createElement('div');
      empty.className = 'marker-timeline-empty';
      empty.textContent = t(emptyKey);
      list.appendChild(empty);
      return;
    }
    for (const m of markers) {
      const row = doc.createElement('div');
      row.className = 'marker-timeline-item';
      const time = m.time ?? timeOfDay(m.timestamp, deps.locale?.());
      const dot = html`<span class="marker-dot" style="background:${dotColour(m.type === 'session-start' ? 'gray' : m.colorName)}"></span>`;
      row.innerHTML = html`${dot}<span class="marker-time">${time}</span><span class="marker-label">${m.label}</span>`;
      list.appendChild(row);
    }
  }

  function refreshCurrentTab() {
    const recording = recorder.isRecording();
    const samples = recorder.getSessionSamples();
    if (!recording && samples.length === 0) {
      markerTimeline([], 'panel-markers-timeline', 'panel-markers-count', 'session.noMarkersYet');
      return;
    }
    const summary = recorder.getSummary();
    const interim = recorder.getInterimSummary();
    setText('panel-stat-duration', durationText(recording ? now() - recorder.getStartTime() : summary?.duration ?? 0));
    setText('panel-stat-points', String(samples.length));
    setText('panel-stat-download', recording ? figure(interim.avgDown, 1, MBPS()) : figure(summary?.avgDownload, 1, MBPS()));
    setText('panel-stat-latency', recording ? figure(interim.avgLatency, 0, MS()) : figure(summary?.avgLatency, 0, MS()));
    markerTimeline(recording ? recorder.getMarkers() : [], 'panel-markers-timeline', 'panel-markers-count', 'session.noMarkersYet');
  }

  // The figures of the session in the content area: the summary of the one just recorded or opened.
  function renderFigures() {
    const summary = recorder.getSummary();
    const box = $('session-summary-figures');
    if (!box) return;
    box.classList.toggle('hidden', !summary);
    if (!summary) return;
    const rows = [
      ['session-fig-duration', durationText(summary.duration)],
      ['session-fig-points', String(summary.dataPoints ?? 0)],
      ['session-fig-avg-download', figure(summary.avgDownload, 1, MBPS())],
      ['session-fig-peak-download', figure(summary.peakDownload, 1, MBPS())],
      ['session-fig-avg-upload', figure(summary.avgUpload, 1, MBPS())],
      ['session-fig-avg-latency', figure(summary.avgLatency, 0, MS())],
      ['session-fig-best-latency', figure(summary.bestLatency, 0, MS())],
      ['session-fig-avg-droprate', figure(summary.avgDropRate, 2, '%')],
      ['session-fig-avg-power', figure(summary.avgPower, 0, WATTS())],
      ['session-fig-markers', String(recorder.getMarkers().length)],
    ];
    for (const [id, text] of rows) setText(id, text);
  }

  function fillSummaryTab(overview) {
    const summary = overview.summary ?? {};
    const dateText = (ms) => (num(ms) ? dateTimeText(ms, deps.locale?.()) : '—');
    setText('summary-session-name', overview.name ?? '');
    const device = overview.terminalHardware || overview.deviceId || '';
    setText('summary-session-device', device);
    const deviceId = $('summary-session-device-id');
    if (deviceId) {
      deviceId.textContent = overview.deviceId ?? '';
      deviceId.classList.toggle('hidden', !overview.deviceId || overview.deviceId === device);
    }
    setText('summary-start-time', dateText(overview.startTime));
    const end = $('summary-end-time');
    if (end && overview.endTime) writePlainText(end, dateText(overview.endTime));
    else if (end) writeText(end, 'session.inProgress', undefined, t);
    const duration = num(summary.duration) ? summary.duration : (num(overview.endTime) && num(overview.startTime) ? overview.endTime - overview.startTime : 0);
    setText('summary-total-duration', durationText(duration));
    setText('summary-avg-download', figure(summary.avgDownload, 1, MBPS()));
    setText('summary-peak-download', figure(summary.peakDownload, 1, MBPS()));
    setText('summary-avg-upload', figure(summary.avgUpload, 1, MBPS()));
    setText('summary-peak-upload', figure(summary.peakUpload, 1, MBPS()));
    setText('summary-avg-latency2', figure(summary.avgLatency, 0, MS()));
    setText('summary-best-latency', figure(summary.bestLatency, 0, MS()));
    setText('summary-avg-droprate', figure(summary.avgDropRate, 2, '%'));
    setText('summary-avg-power', figure(summary.avgPower, 0, WATTS()));
    const points = overview.dataPoints ?? summary.dataPoints;
    setText('summary-data-points', num(points) ? points.toLocaleString(deps.locale?.() || undefined) : '—');
    setText('summary-gps-points', (overview.gpsTrack?.length ?? 0).toLocaleString(deps.locale?.() || undefined));
    setText('summary-query-time', `${overview.queryMs ?? 0}${MS()}`);
    markerTimeline(overview.markers ?? [], 'summary-markers-timeline', 'summary-markers-count', 'session.noMarkersYet');
    const track = overview.gpsTrack ?? [];
    showNoGps(track.length < 2);
    if (track.length >= 2) {
      const metres = routeDistanceMetres(track);
      setText('route-stat-distance', distanceText(metres, t));
      setText('route-stat-duration', durationText(track[track.length - 1].timestamp - track[0].timestamp));
    }
    setText('route-stat-markers', String((overview.markers ?? []).length));
  }

  function setPanelTab(tab) {
    panelTab = tab;
    const visible = { current: recorder.isRecording(), summary: recorder.isViewingSaved(), saved: true };
    for (const button of doc.querySelectorAll('#session-panel-tabs [data-tab]')) {
      button.classList.toggle('hidden', !visible[button.dataset.tab]);
      button.classList.toggle('active', button.dataset.tab === tab);
    }
    for (const section of doc.querySelectorAll('#sessions-panel [data-panel-tab]')) {
      section.classList.toggle('hidden', section.dataset.panelTab !== tab);
    }
  }

  function openSessionsPanel(tab) {
    const panel = $('sessions-panel');
    if (!panel) return;
    panelOpen = true;
    panel.classList.add('open');
    $('session-content')?.classList.add('panel-open');
    setPanelTab(tab ?? (recorder.isRecording() ? 'current' : recorder.isViewingSaved() ? 'summary' : 'saved'));
    if (!recorder.isRecording()) {
      saved.render();
      saved.refreshSessionList();
    }
    setTimeout(() => emit('session:panel-toggled', { open: true }), 300);
  }

  function closeSessionsPanel() {
    panelOpen = false;
    $('sessions-panel')?.classList.remove('open');
    $('session-content')?.classList.remove('panel-open');
    setTimeout(() => emit('session:panel-toggled', { open: false }), 300);
  }

  const toggleSessionsPanel = () => (panelOpen ? closeSessionsPanel() : openSessionsPanel());

  const showNoGps = (shown) => $('route-no-gps')?.classList.toggle('hidden', !shown);

  // A position recorded live puts the route on the map: the no-GPS notice gives way to it.
  function onRoutePoint(sample) {
    if (positioned(sample)) showNoGps(false);
  }

  function stopRouteLoading() {
    for (const timer of loadingTimers) clearTimeout(timer);
    loadingTimers = [];
    const cover = $('route-map-loading');
    cover?.classList.add('hidden');
    cover?.classList.remove('fading');
  }

  function setViewTab(tab) {
    viewTab = tab === 'route' ? 'route' : 'charts';
    for (const button of doc.querySelectorAll('#session-view-tabs [data-view-tab]')) button.classList.toggle('active', button.dataset.viewTab === viewTab);
    $('session-charts-view')?.classList.toggle('hidden', viewTab !== 'charts');
    $('session-route-view')?.classList.toggle('hidden', viewTab !== 'route');
    stopRouteLoading();
    if (viewTab !== 'route') return;
    // A saved route is drawn and fitted once the map has its size: the cover hides that.
    const savedRoute = recorder.isViewingSaved() && recorder.getSessionSamples().some((sample) => sample?.gps);
    if (savedRoute) $('route-map-loading')?.classList.remove('hidden');
    loadingTimers.push(setTimeout(() => {
      emit('session-view:route-active', {});
      if (!savedRoute) return;
      loadingTimers.push(setTimeout(() => {
        $('route-map-loading')?.classList.add('fading');
        loadingTimers.push(setTimeout(stopRouteLoading, LOADING_FADE_MS));
      }, LOADING_FADE_AFTER_MS));
    }, 100));
  }

  function newSessionView() {
    viewed = null;
    recorder.newView();
    deps.onNewView?.();
    // The Summary tab belongs to the saved session that was shown: the panel goes back to the list.
    if (panelOpen) setPanelTab(panelTab === 'summary' ? 'saved' : panelTab);
    else setPanelTab('saved');
    const name = $('session-name-input');
    if (name) {
      name.value = '';
      name.disabled = false;
      name.focus();
    }
    showNoGps(true);
    refreshCommandBar();
  }

  async function onRecordClick(confirmStop) {
    if (recorder.isRecording()) {
      const yes = await confirmStop();
      if (yes) await recorder.stopRecording(false);
      return;
    }
    if (recorder.isViewingSaved()) {
      newSessionView();
      return;
    }
    const name = $('session-name-input');
    recorder.setSessionName(name?.value ?? '');
    const minutes = Number($('session-duration-select')?.value ?? 0) || 0;
    await recorder.startRecording(minutes * 60_000);
  }

  // Every second while recording: the timer and the Current tab only, so the palette keeps its buttons.
  function onTick(timerText) {
    const timer = $('session-timer');
    if (timer) timer.textContent = timerText;
    if (panelOpen && panelTab === 'current') refreshCurrentTab();
  }

  function onViewed(overview) {
    viewed = overview;
    fillSummaryTab(overview);
    refreshCommandBar();
    if (!panelOpen) openSessionsPanel('summary');
    else setPanelTab('summary');
  }

  // A change of language: the command bar, the figures and the session shown, from what is held.
  function retext() {
    if (!bound) return;
    refreshCommandBar();
    if (viewed) fillSummaryTab(viewed);
  }

  function bind({ confirmStop }) {
    if (bound || !$('btn-session-record')) return false;
    bound = true;
    $('btn-session-record').addEventListener('click', () => onRecordClick(confirmStop));
    $('session-name-input')?.addEventListener('input', (e) => recorder.setSessionName(e.target.value));
    const toggle = $('session-speedtest-toggle');
    const interval = $('session-speedtest-interval');
    toggle?.addEventListener('change', () => {
      interval?.classList.toggle('hidden', !toggle.checked);
      emit('session:speedtest-toggle', { enabled: toggle.checked, interval: Number(interval?.value ?? 30) });
    });
    interval?.addEventListener('change', () => {
      if (toggle?.checked) emit('session:speedtest-interval', { interval: Number(interval.value) });
    });
    const gps = $('session-gps-interval');
    if (gps) {
      const stored = deps.config?.getSessionSettings?.()?.gpsPollingMs;
      if (stored) gps.value = String(stored);
      gps.addEventListener('change', () => emit('session:gps-interval', { ms: Number(gps.value) }));
    }
    const menu = $('export-dropdown-menu');
    $('btn-export-dropdown')?.addEventListener('click', (e) => {
      e.stopPropagation();
      menu?.classList.toggle('hidden');
    });
    doc.addEventListener('click', (e) => {
      if (!$('export-dropdown')?.contains(e.target)) menu?.classList.add('hidden');
    });
    menu?.addEventListener('click', (e) => {
      const kind = e.target.closest?.('[data-export]')?.dataset.export;
      if (!kind) return;
      menu.classList.add('hidden');
      if (kind === 'json') deps.exports.exportJson();
      else if (kind === 'csv') deps.exports.exportCsv();
      else if (kind === 'excel') deps.exports.exportSpreadsheet();
      else if (kind === 'pdf') emit('session:export-pdf', {});
    });
    for (const button of doc.querySelectorAll('#session-view-tabs [data-view-tab]')) button.addEventListener('click', () => setViewTab(button.dataset.viewTab));
    $('btn-markers-settings')?.addEventListener('click', () => emit('session:open-markers-settings', {}));
    $('btn-sessions-panel')?.addEventListener('click', toggleSessionsPanel);
    $('sessions-panel-close')?.addEventListener('click', closeSessionsPanel);
    for (const button of doc.querySelectorAll('#session-panel-tabs [data-tab]')) {
      button.addEventListener('click', () => {
        setPanelTab(button.dataset.tab);
        if (button.dataset.tab === 'saved') saved.refreshSessionList();
      });
    }
    $('panel-search-input')?.addEventListener('input', (e) => saved.setSearch(e.target.value));
    $('btn-panel-start-recording')?.addEventListener('click', () => {
      closeSessionsPanel();
      if (recorder.isViewingSaved()) newSessionView();
      else if (!recorder.isRecording()) recorder.startRecording(0);
    });
    $('session-route-color-metric')?.addEventListener('change', (e) => emit('session:route-metric-change', { metric: e.target.value }));
    refreshCommandBar();
    setPanelTab(panelTab);
    return true;
  }

  return {
    bind, retext, refreshCommandBar, renderPalette, renderFigures, refreshCurrentTab, openSessionsPanel, closeSessionsPanel,
    toggleSessionsPanel, setPanelTab, setViewTab, newSessionView, onViewed, onTick, onRoutePoint, showNoGps, getViewTab: () => viewTab,
    isPanelOpen: () => panelOpen, getViewed: () => viewed,
  };
}
