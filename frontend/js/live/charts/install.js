// Plugs the charts, the archive, the alerts and the obstruction map into the live page's hooks.

import { createCharts } from './charts.js';
import { createArchive } from './archive.js';
import { createSessionCharts } from './session-charts.js';
import { createMiniCharts } from './mini-charts.js';
import { streamDelay } from './series.js';
import { createAlerts, activeAlerts } from '../alerts.js';
import { cardValues, drawObstructionMap, obstructionSummary } from '../obstruction-map.js';
import { createObstructionModal } from '../obstruction-map-modal.js';
import { createPageNotifications } from '../alerts-notifications.js';

// deps: hooks, invoke, t, bus, config, vozedudoz, announce, addLog, translate(el), document, switchView.
export function installLiveFeatures(deps) {
  const { hooks, invoke, t, bus, config, vozedudoz } = deps;
  const doc = deps.document ?? globalThis.document;
  const countUsage = (name) => (typeof hooks.countUsage === 'function' ? hooks.countUsage(name, true) : undefined);

  const charts = createCharts({
    invoke, t, bus, document: doc, translate: deps.translate, countUsage,
    pollMs: () => config.getVozedudozPollMs(),
    terminalId: () => vozedudoz.getTerminalId(),
  });
  const archive = createArchive({
    charts, invoke, t, bus, document: doc,
    getDevices: () => config.getDevices(),
    currentTerminal: () => vozedudoz.getTerminalId(),
  });
  charts.setArchive(archive);

  const alerts = createAlerts({
    t, bus, announce: deps.announce,
    getLastViewedAt: () => config.getLastAlertsViewedAt(),
    getActiveAlerts: () => vozedudoz.getVozedudoz().activeAlerts,
  });
  const banner = () => doc.getElementById('alerts-banner');
  const alertsPanel = () => doc.getElementById('panel-alerts') ?? doc.getElementById('view-alerts');

  createObstructionModal({
    t, bus, document: doc, translate: deps.translate, countUsage,
    getRecord: () => vozedudoz.getVozedudoz(),
    getSelfTest: () => vozedudoz.getSelfTest(),
    getLocation: () => (typeof hooks.getCurrentPosition === 'function' ? hooks.getCurrentPosition() : null),
  });

  const sessionCharts = createSessionCharts({
    t, bus, document: doc, translate: deps.translate, countUsage, pollMs: () => config.getVozedudozPollMs(),
  });
  const miniCharts = createMiniCharts({ t, bus, document: doc, pollMs: () => config.getVozedudozPollMs() });
  const log = deps.console ?? console;

  const notices = createPageNotifications({ invoke, t, bus, settings: () => config.getNotificationSettings?.() ?? {} });

  Object.assign(hooks, {
    showDesktopNotification: (kind, title, body) => notices.show(kind, title, body),
    notifySessionFinished: (info) => notices.sessionFinished(info),
    clearSessionCharts: (markers) => sessionCharts.startRecording(markers),
    pushSessionChartSample: (sample) => sessionCharts.push(sample),
    seedSessionCharts: (samples) => sessionCharts.seed(samples),
    loadSessionCharts: (session) => sessionCharts.load(session),
    updateSessionCharts: (session) => sessionCharts.update(session),
    resetSessionCharts: () => sessionCharts.showEmpty(),
    enableSessionBrush: (onSelect, onReset) => sessionCharts.enableBrush(onSelect, onReset),
    disableSessionBrush: () => sessionCharts.disableBrush(),
    resetSessionBrush: () => sessionCharts.resetBrush(),
    initMiniCharts: () => miniCharts.create(),
    clearMiniCharts: () => miniCharts.clear(),
    pushMiniChartSample: (record) => miniCharts.push(record),
    syncMiniCharts: () => miniCharts.syncShown(),
    setSessionChartMarkers: (markers) => sessionCharts.setMarkers(markers),
    wireLiveCharts: (panel) => {
      charts.wire(panel);
      archive.wire();
      alerts.updateBanner(banner());
    },
    setTimeRange: (range) => charts.onTimeRangeChange(range),
    backfillLiveCharts: async (terminalId) => {
      const result = await charts.backfill(terminalId);
      if (!result.success) throw new Error('No data available for backfill');
      return result;
    },
    clearLiveCharts: () => charts.reset(),
    pauseCharts: (paused) => {
      charts.pause(paused);
      sessionCharts.pause(paused);
      miniCharts.pause(paused);
    },
    pushChartSample: (record) => charts.push(record),
    writeChartLabels: (record) => charts.writeLabels(record),
    refreshSnapshotCharts: () => charts.refreshSnapshot(),
    // After the telemetry polling setting changed: every streaming chart follows the new interval.
    updateChartTiming: () => {
      charts.updateTiming();
      sessionCharts.updateTiming();
      miniCharts.updateTiming();
      const refresh = config.getVozedudozPollMs();
      log.log(`[Charts] Polling rate updated: refresh ${refresh}ms, delay ${streamDelay(refresh)}ms`);
    },
    applyAlerts: (eventLog, outages) => {
      alerts.updateAlerts(eventLog, outages);
      alerts.updateBanner(banner());
    },
    refreshAlertsBanner: () => alerts.updateBanner(banner()),
    addAppEvent: (event) => {
      alerts.addAppEvent(event);
      alerts.updateBanner(banner());
    },
    onAlertsEntered: () => {
      alerts.wire(alertsPanel());
      alerts.render();
      alerts.updateBanner(banner());
    },
    rawAlertEvents: () => alerts.rawEvents(),
    drawObstructionThumbnail: (record) => {
      const card = doc.getElementById('strip-obstruction');
      const o = record?.obstruction;
      if (!card?.canvas || !o) return;
      drawObstructionMap(card.context, card.canvas, o.snrData, o.numRows, o.numCols);
    },
    obstructionCardValues: (record) => cardValues(record, t),
    obstructionSummary: (record) => obstructionSummary(record),
    activeAlertsOf: (alertsObject) => activeAlerts(alertsObject, t),
  });

  bus.on('view-panel:ready', ({ viewId } = {}) => {
    if (viewId === 'alerts') alerts.wire(alertsPanel());
    if (viewId === 'session' && !sessionCharts.isLoaded()) sessionCharts.showEmpty();
    if (viewId === 'session') miniCharts.create();
  });
  bus.on('view:change', () => {
    doc.getElementById('archive-terminal-select')?.classList.add('hidden');
    doc.getElementById('archive-reset-btn')?.classList.add('hidden');
  });

  const markHidden = () => doc.documentElement.classList.toggle('page-hidden', doc.visibilityState === 'hidden');
  doc.addEventListener('visibilitychange', markHidden);
  markHidden();

  return { charts, archive, alerts, sessionCharts, miniCharts };
}
