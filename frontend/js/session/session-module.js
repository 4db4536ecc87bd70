// The session module of the main window's page: builds the recorder, the saved sessions, the
// exports and the view's controls, and fills the page's session hooks.

import { createSessionRecorder } from './session-recorder.js';
import { createSavedSessions } from './saved-sessions.js';
import { createSessionExports, downloadText, loadXlsx } from './session-exports.js';
import { createSessionView } from './session-view.js';
import { durationText } from './session-format.js';
import { createMarkersSettings } from './markers-settings.js';
import { alertDialog, confirmDialog, showDialog } from '../ui/dialogs.js';
import { html, raw } from '../core/html.js';
import { mountTemplate } from '../core/template-loader.js';
import { LANGUAGE_CHANGED } from '../core/language-change.js';
import * as markerStore from '../config/config-lists.js';

// A modal with a title, a text, labelled rows and buttons; resolves with the chosen button's
// id, or null on Escape or a click on the backdrop.
// `html` is markup the caller built: a markup text from the translation layer, or escaped text.
export function choiceDialog({ title, html: message, rows = [], buttons }, doc = globalThis.document) {
  const overlay = doc.createElement('div');
  overlay.className = 'dialog-overlay session-choice-dialog';
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-modal', 'true');
  overlay.innerHTML = html`<div class="dialog-panel"><div class="dialog-header"><h2 class="dialog-title">${title}</h2>
    <p class="dialog-message dialog-message-small">${raw(message)}</p></div>
    <dl class="session-choice-rows">${rows.map(([k, v]) => html`<dt>${k}:</dt><dd>${v}</dd>`)}</dl>
    <div class="dialog-buttons">${buttons.map(([id, label]) => html`<button type="button" class="dialog-button dialog-button-neutral" data-choice="${id}">${label}</button>`)}</div></div>`;
  return showDialog(overlay, {
    initialFocus: overlay.querySelector('[data-choice]'),
    cancelValue: null,
    doc,
    wire: (decide) => overlay.addEventListener('click', (e) => {
      const choice = e.target.closest?.('[data-choice]')?.dataset.choice;
      if (choice) decide(choice);
    }),
  });
}

// deps: invoke, listen, bus, t, tHtml, announce, config, live { deviceId, hardwareVersion, record, latency },
// hooks (the page's liveHooks), locale(), onRecordingChange({ sessionId, name, startTime, limit } | null)
export function createSessionModule(deps) {
  const { t, hooks } = deps;
  let view;
  let saved;
  const recorder = createSessionRecorder({
    invoke: deps.invoke,
    listen: deps.listen,
    t,
    announce: deps.announce,
    locale: deps.locale,
    config: deps.config,
    live: deps.live,
    position: () => hooks.getCurrentPosition?.() ?? null,
    weather: () => hooks.getCurrentWeather?.() ?? null,
    hooks: {
      onLogAdded: (level, message, entry) => hooks.onLogAdded?.(level, message, entry),
      onStateChange: ({ tick, timerText } = {}) => (tick ? view?.onTick(timerText) : view?.refreshCommandBar(timerText)),
      onSamplesRestored: (samples, markers) => {
        hooks.seedSessionCharts?.(samples);
        hooks.setSessionChartMarkers?.(markers);
        view?.refreshCurrentTab();
        view?.renderFigures();
      },
      onMarkersChanged: (markers) => {
        view?.refreshCurrentTab();
        view?.renderFigures();
        hooks.setSessionChartMarkers?.(markers);
      },
      onRouteUpdate: (sample) => {
        view?.onRoutePoint(sample);
        hooks.onRouteUpdate?.(sample);
      },
      onRecordingStart: (id) => {
        deps.onRecordingChange?.({ sessionId: id, name: recorder.getSessionName(), startTime: recorder.getStartTime(), limit: recorder.getLimit() });
        hooks.clearSessionCharts?.(recorder.getMarkers());
        showBrushBar(false);
        hooks.clearRouteHighlight?.();
        hooks.clearMiniCharts?.();
        showMiniCharts(true);
        // No position yet: the notice stays over the map until the first one comes in.
        view?.showNoGps(true);
        document.getElementById('session-bar')?.setAttribute('recording', 'true');
        if (view?.isPanelOpen()) view.setPanelTab('current');
      },
      onRecordingStop: async () => {
        deps.onRecordingChange?.(null);
        loadCharts(recorder.getSessionSamples(), recorder.getMarkers());
        document.getElementById('session-bar')?.setAttribute('recording', 'false');
        if (view?.isPanelOpen()) view.setPanelTab('saved');
        await saved?.refreshSessionList();
      },
      onAutoStop: () => recorder.addLog('info', t('log.recordingStoppedDurationLimit')),
      onSpeedTestResult: (result) => hooks.onSpeedTestResult?.(result),
      notifyFinished: (info) => hooks.notifySessionFinished?.(info),
    },
  });
  saved = createSavedSessions({
    invoke: deps.invoke,
    bus: deps.bus,
    t,
    tHtml: deps.tHtml,
    recorder,
    elements: (id) => document.getElementById(id),
    config: deps.config,
    locale: deps.locale,
    confirm: confirmDialog,
    recoveryDialog: (options) => choiceDialog(options),
    closePanel: () => view?.closeSessionsPanel(),
    showView: () => deps.bus?.emit?.('rail-nav:change', { view: 'session' }),
    onViewed: (overview) => {
      loadCharts(overview.data, overview.markers ?? []);
      showMiniCharts(false);
      view?.onViewed(overview);
      enableRangeSelection();
    },
    onRange: (range) => {
      if (!hooks.updateSessionCharts?.(range)) hooks.loadSessionCharts?.(range);
    },
    onForgotten: () => view?.newSessionView(),
  });
  const exports = createSessionExports({
    getSession: () => ({ name: recorder.getSessionName(), samples: recorder.getSessionSamples(), markers: recorder.getMarkers(), summary: recorder.getSummary() }),
    t,
    addLog: recorder.addLog,
    bus: deps.bus,
    countUsage: (name) => hooks.countUsage?.(name, true),
    download: (fileName, content, type) => downloadText(fileName, content, type),
    getXlsx: () => loadXlsx(),
    locale: deps.locale,
  });
  view = createSessionView({ recorder, saved, exports, t, config: deps.config, locale: deps.locale, onNewView: () => onNewView() });
  // The view and the saved list from what they hold, in the new language.
  deps.bus?.on?.(LANGUAGE_CHANGED, () => {
    view.retext();
    saved.render();
  });
  const markersSettings = createMarkersSettings({
    t,
    addLog: recorder.addLog,
    getMarkers: () => recorder.markerTypes(),
    store: deps.markerStore ?? markerStore,
    alert: (message) => alertDialog(message),
    confirm: confirmDialog,
    mount: () => mountTemplate('modals/markers-settings-modal'),
    translate: deps.translate,
    onClosed: () => view.renderPalette(),
  });

  // The session charts, when their module is in the page: all samples and markers between the first and last sample.
  function loadCharts(samples, markers) {
    hooks.loadSessionCharts?.({ samples, markers, from: samples[0]?.timestamp ?? null, to: samples.at(-1)?.timestamp ?? null });
  }

  const byId = (id) => document.getElementById(id);
  // The route map takes the whole width while a saved session is shown.
  const showMiniCharts = (shown) => byId('session-mini-charts')?.classList.toggle('hidden', !shown);
  function showBrushBar(shown) {
    byId('session-brush-bar')?.classList.toggle('hidden', !shown);
    byId('session-brush-reset-btn')?.classList.add('hidden');
  }

  // A drag across the charts of a saved session zooms them into that time range and picks it
  // out on the route; the reset button puts the whole session back.
  function enableRangeSelection() {
    hooks.clearRouteHighlight?.();
    hooks.enableSessionBrush?.(async (from, to) => {
      const range = await saved.loadSessionRange(from, to);
      if (!range) return;
      hooks.highlightRouteRange?.(from, to);
      byId('session-brush-reset-btn')?.classList.remove('hidden');
    }, () => {
      const samples = recorder.getSessionSamples();
      const whole = { samples, markers: recorder.getMarkers(), from: samples[0]?.timestamp ?? null, to: samples.at(-1)?.timestamp ?? null };
      if (!hooks.updateSessionCharts?.(whole)) hooks.loadSessionCharts?.(whole);
      hooks.clearRouteHighlight?.();
      byId('session-brush-reset-btn')?.classList.add('hidden');
    });
    showBrushBar(true);
  }

  function onNewView() {
    hooks.disableSessionBrush?.();
    showBrushBar(false);
    hooks.resetSessionCharts?.();
    hooks.clearMiniCharts?.();
    hooks.resetRouteMap?.();
    showMiniCharts(true);
  }

  // The count the saved session's summary will give, not the page's.
  const confirmStop = async () => {
    const duration = durationText(Date.now() - (recorder.getStartTime() ?? Date.now()));
    const points = await recorder.storedPointCount();
    return confirmDialog(
      t('session.stopConfirm.description', { duration, points }),
      { title: t('session.stopConfirm.title'), cancelLabel: t('session.stopConfirm.cancel'), confirmLabel: t('session.stopConfirm.confirm'), danger: true },
    );
  };

  function installHooks() {
    // The telemetry of the session view: the route tab's mini charts follow it unless a saved session is shown.
    hooks.viewRefresh ??= {};
    hooks.viewRefresh.session = (sample) => {
      if (view.getViewTab() === 'route' && !recorder.isViewingSaved()) hooks.pushMiniChartSample?.(sample);
      else hooks.syncMiniCharts?.();
    };
    Object.assign(hooks, {
      addLog: recorder.addLog,
      getLogEntries: recorder.getLogEntries,
      clearLog: recorder.clearLog,
      isRecording: recorder.isRecording,
      stopRecording: () => recorder.stopRecording(false),
      recordSample: (sample) => {
        recorder.ingestVozedudoz(sample);
        hooks.pushSessionChartSample?.(sample);
      },
      loadSessionRange: (from, to) => saved.loadSessionRange(from, to),
      storeDiagnosticResult: (entry) => recorder.storeDiagnosticResult(entry),
      addMarker: (type, label) => recorder.addMarker(type, label),
      openSavedSessions: () => view.openSessionsPanel('saved'),
      exportSessionJson: () => exports.exportJson(),
      getSessionState: () => ({
        sessionId: recorder.getCurrentSessionId(), name: recorder.getSessionName(), samples: recorder.getSessionSamples(),
        markers: recorder.getMarkers(), summary: recorder.getSummary(),
      }),
    });
  }

  // The view's page events that change the session settings.
  function listenSettingsEvents() {
    const store = (patch, save) => {
      try {
        deps.config?.setSessionSettings?.(patch);
        if (save) deps.config?.saveConfig?.()?.catch?.((error) => console.error('[Index] Failed to save session settings:', error));
      } catch (error) {
        console.error('[Session] Storing session settings failed:', error);
      }
    };
    document.addEventListener('session:speedtest-toggle', (e) => store({ scheduledSpeedTests: { enabled: Boolean(e.detail?.enabled), intervalMinutes: Number(e.detail?.interval) || 30 } }, true));
    document.addEventListener('session:speedtest-interval', (e) => store({ scheduledSpeedTests: { enabled: true, intervalMinutes: Number(e.detail?.interval) || 30 } }, true));
    document.addEventListener('session:gps-interval', (e) => store({ gpsPollingMs: Number(e.detail?.ms) || 1000 }, true));
    document.addEventListener('session:open-markers-settings', () => {
      markersSettings.open().catch((error) => console.error('[Session] Markers settings failed:', error));
    });
  }

  // The legacy session bar's requests.
  function listenSessionBar() {
    const bus = deps.bus;
    if (!bus?.on) return;
    bus.on('session-bar:record', ({ duration, name } = {}) => {
      if (recorder.isRecording()) return;
      if (name !== undefined) recorder.setSessionName(name);
      recorder.startRecording(Number(duration) || 0);
    });
    bus.on('session-bar:stop', () => recorder.stopRecording(false));
    bus.on('session-bar:route-toggle', () => view.setViewTab(view.getViewTab() === 'route' ? 'charts' : 'route'));
    bus.on('session-bar:marker', ({ type, label } = {}) => type && recorder.addMarker(type, label));
  }

  // The view's template is in the page: wire its controls once and show the saved list.
  function wire() {
    if (!view.bind({ confirmStop })) return;
    byId('session-brush-reset-btn')?.addEventListener('click', () => hooks.resetSessionBrush?.());
    listenSettingsEvents();
    saved.refreshSessionList();
    // A session opened before the view's template was in the page (the recovery dialog's View).
    const viewed = view.getViewed();
    if (viewed && recorder.isViewingSaved()) view.onViewed(viewed);
  }

  async function init() {
    installHooks();
    listenSessionBar();
    recorder.addLog('info', t('log.paloxProInitialised'));
    recorder.addLog('info', t('log.readyToConnect'));
    await recorder.listenSpeedTests();
    await saved.refreshSessionList();
  }

  installHooks();
  return {
    recorder, saved, exports, view, markersSettings, init, wire, installHooks,
    checkIncompleteSessions: () => saved.checkIncompleteSessions(),
    joinRecording: (hint) => recorder.joinRecording(hint),
    watchCollector: () => recorder.watchCollector(),
  };
}
