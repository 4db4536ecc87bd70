// Puts the ping targets, the ping dashboard, the Ping Targets settings section and the tools
// view into the page. The start-up calls initPing once with the live telemetry module and wires
// the `network` and `tools` views through the hooks this returns.

import { invoke, listen } from '../core/bridge.js';
import { eventBus } from '../core/event-bus.js';
import * as config from '../config/config.js';
import * as lists from '../config/config-lists.js';
import { t, tHtml, getLocaleTag, translatePage, LANGUAGE_CHANGED } from '../i18n/i18n.js';
import { liveHooks, callHook } from '../live/hooks.js';
import { registerSettingsSection } from '../settings/section-registry.js';
import { alertDialog, confirmDialog } from '../ui/dialogs.js';
import { mountTemplate } from '../core/template-loader.js';
import { createPingModule, serviceText } from './ping-module.js';
import { createPingDashboard } from './ping-dashboard.js';
import { mountPingTargetsSection } from './ping-targets-section.js';

const addLog = (level, message) => {
  if (typeof liveHooks.addLog === 'function') liveHooks.addLog(level, message);
  else console.log(`[Ping] ${level}: ${message}`);
};
const countUsage = (name) => callHook(liveHooks, 'countUsage', name, true);

const pingConfig = {
  getCustomPingTargets: config.getCustomPingTargets,
  getPinnedPingTargets: config.getPinnedPingTargets,
  unpinPingTarget: lists.unpinPingTarget,
  togglePinnedPingTarget: lists.togglePinnedPingTarget,
  addCustomPingTarget: lists.addCustomPingTarget,
  updateCustomPingTarget: lists.updateCustomPingTarget,
  deleteCustomPingTarget: lists.deleteCustomPingTarget,
};

registerSettingsSection('ping-targets', (container, ctx) => mountPingTargetsSection(container, { ...ctx, config: pingConfig }, {
  alert: (message) => alertDialog(message), confirm: confirmDialog, addLog, countUsage,
}));

let ping = null;
let dashboard = null;
let tools = null;
let toolsLoading = null;

async function loadTools(vozedudoz, panel) {
  if (tools) return tools;
  if (toolsLoading) return toolsLoading;
  toolsLoading = (async () => {
    const [{ createTools }, { createSpeedGauge }] = await Promise.all([import('../tools/tools.js'), import('../components/speed-gauge.js')]);
    tools = createTools({
      invoke, t, tHtml, bus: eventBus,
      config: {
        getIperfServers: config.getIperfServers, getShowPublicIperfServers: config.getShowPublicIperfServers,
        getIperfHistory: config.getIperfHistory, addIperfServer: lists.addIperfServer, updateIperfServer: lists.updateIperfServer,
        deleteIperfServer: lists.deleteIperfServer, addIperfHistory: lists.addIperfHistory, clearIperfHistory: lists.clearIperfHistory,
        setShowPublicIperfServers: lists.setShowPublicIperfServers,
      },
      live: {
        deviceId: () => vozedudoz.getTerminalId() || null,
        download: () => vozedudoz.getVozedudoz().download,
        upload: () => vozedudoz.getVozedudoz().upload,
      },
      // The session module stores with the recording session; without it the row has none.
      storeDiagnostic: (entry) => (typeof liveHooks.storeDiagnosticResult === 'function'
        ? liveHooks.storeDiagnosticResult(entry)
        : invoke('insert_diagnostic_result_cmd', {
          deviceId: vozedudoz.getTerminalId(), sessionId: null, timestamp: entry.timestamp, tool: entry.tool, target: entry.target,
          paramsJson: entry.params ? JSON.stringify(entry.params) : null, resultJson: JSON.stringify(entry.result),
        })),
      countUsage, confirmDialog, createGauge: createSpeedGauge,
      loadModal: async () => {
        const modal = await mountTemplate('modals/iperf-servers-modal');
        if (modal) translatePage(modal);
        return modal;
      },
    });
    tools.initTools(panel);
    return tools;
  })();
  try {
    return await toolsLoading;
  } finally {
    toolsLoading = null;
  }
}

export function initPing({ vozedudoz }) {
  ping = createPingModule({
    invoke, listen, bus: eventBus, t, addLog, config: pingConfig,
    live: { isDishOnline: () => vozedudoz.getVozedudoz().dishOnline === true, terminalId: () => vozedudoz.getTerminalId() || null },
  });
  dashboard = createPingDashboard({
    ping, config: pingConfig, invoke, t, locale: () => getLocaleTag(),
    live: { terminalId: () => vozedudoz.getTerminalId() || null },
  });
  ping.setRedraw((parts) => dashboard.redraw(parts));
  // The report words a target without a service as the table does.
  liveHooks.getPingResults = () => new Map([...ping.getPingResults()].map(([key, r]) => [key, { ...r, service: serviceText(r, t) }]));
  liveHooks.pingCatchUp = () => ping.catchUpPingHistory(vozedudoz.getTerminalId());
  liveHooks.startPingRefresh = () => dashboard.startPingRefresh();
  liveHooks.stopPingRefresh = () => dashboard.stopPingRefresh();
  liveHooks.renamePingFallbacks = () => {
    ping.relabelFallbackTargets();
    dashboard.redraw({ table: true, summary: true, charts: true });
  };
  liveHooks.pingModule = ping;
  eventBus.on(LANGUAGE_CHANGED, () => liveHooks.renamePingFallbacks());
  ping.loadPingTargets().catch((error) => console.error('[Ping] Loading the targets failed:', error));
  ping.startPingListener();
  return {
    wireNetwork: () => dashboard.wirePingView(),
    enterNetwork: () => dashboard.onEntered(),
    wireTools: (panel) => loadTools(vozedudoz, panel),
    ping, dashboard, tools: () => tools,
  };
}
