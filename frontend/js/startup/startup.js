// Start-up of the main window's page: settings, language, theme, device settings for the back
// end, the live telemetry, the view switching and the hourly update check. A step that fails is
// logged and the start-up goes on, so the window never stays behind its backdrop.

import { invoke as bridgeInvoke, listen as bridgeListen } from '../core/bridge.js';
import { eventBus } from '../core/event-bus.js';
import { state } from '../core/state.js';
import { initAnnouncer, announce } from '../core/announcer.js';
import { preloadTemplates as preloadAll, loadTemplate } from '../core/template-loader.js';
import * as config from '../config/config.js';
import { initTheme, storePreference } from '../ui/theme.js';
import * as i18n from '../i18n/i18n.js';
import { liveHooks, callHook } from '../live/hooks.js';
import { createVozedudoz } from '../live/vozedudoz.js';
import { createStrip } from '../live/strip.js';
import { createLiveView } from '../live/live-view.js';
import { createSpeedTest } from '../live/speed-test.js';
import { createPageTelemetry } from '../live/page-telemetry.js';
import { installLiveFeatures } from '../live/charts/install.js';
import { VIEW_IDS, createViews } from './views.js';
import { createElementRegistry } from './element-registry.js';
import { sendDeviceSettings } from './device-settings.js';
import { createSessionModule } from '../session/session-module.js';
import { createPageResume } from './page-resume.js';
import { resumeAddress, showPageStopped, stoppedAsked } from './page-stopped.js';
import { createRouterView } from '../router/router-view.js';
import { createDevicesView } from '../devices/devices.js';
import { createRebootDialog } from '../ui/reboot-dialog.js';
import { alertDialog } from '../ui/dialogs.js';
import { setClientDeviceName, setDeviceHardware, setDeviceName } from '../config/config-lists.js';
import { createActionBanner, createMainActions } from './main-actions.js';
import { AppSplash } from '../splash/app-splash.js';
import { LanguagePicker } from '../components/language-picker.js';
import { isTyping } from '../components/rail-nav.js';
import { createSettingsView } from '../settings/settings-view.js';
import { openExternal } from '../settings/site.js';
import { changeTheme } from '../ui/theme.js';
import '../update/register.js';
import { initGeo } from '../geo/register.js';
import { initPing } from '../ping/register.js';
import { installReportExport } from '../report/register.js';
import { mountTemplate } from '../core/template-loader.js';
import '../weather/register.js';
import '../metrics/register.js';
import '../account/register.js';
import '../mqtt/register.js';
import { createDebugView } from '../debug/debug-view.js';
import { startHardwareInsights, stopHardwareInsights, hardwareInsightsDishUpdate } from '../account/hardware-insights.js';
import { installTranslationMode } from '../translation/install.js';

for (const component of [AppSplash, LanguagePicker]) component.register();

export const STARTUP_TEMPLATES = [
  'components/metric-card', 'components/power-card', 'components/obstruction-card', 'components/location-card',
  'components/weather-card', 'components/strip-footer', 'components/rail-nav', 'components/app-modal',
  'components/session-bar', 'components/view-header', 'components/data-table', 'views/live', 'views/session',
  'views/ping', 'views/devices', 'views/router', 'views/alerts', 'views/debug', 'views/export', 'views/settings',
];

const STRIP_LABELS = [
  ['stripDownload', 'sidebar.download'], ['stripUpload', 'sidebar.upload'], ['stripLatency', 'sidebar.latency'],
  ['stripDropRate', 'sidebar.dropRate'], ['stripPower', 'sidebar.power'], ['stripSatellites', 'sidebar.satellites'],
  ['stripObstruction', 'sidebar.obstruction'], ['stripLocation', 'sidebar.location'], ['weatherWidget', 'sidebar.weather'],
];

// The strip cards' units, written after the figure in the peak line and the accessible name.
const STRIP_UNITS = [['stripDownload', 'utils.units.mbps'], ['stripUpload', 'utils.units.mbps'], ['stripLatency', 'utils.units.ms']];

const UPDATE_FIRST_MS = 10_000;
const UPDATE_EVERY_MS = 3_600_000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

const elements = createElementRegistry({
  fixed: { rail: 'app-rail', main: 'main-content' },
  lazy: {
    offlineBanner: 'offline-banner', offlineText: 'offline-banner-text', offlineDiagnose: 'offline-banner-diagnose',
    offlineDismiss: 'offline-banner-dismiss', storeBanner: 'store-banner', storeText: 'store-banner-text',
    storeDismiss: 'store-banner-dismiss', actionBanner: 'action-banner', actionText: 'action-banner-text',
    actionDismiss: 'action-banner-dismiss', terminalName: 'strip-terminal-name', updateBanner: 'update-banner',
    updateText: 'update-banner-text', stripDownload: 'strip-download', stripUpload: 'strip-upload',
    stripLatency: 'strip-latency', stripDropRate: 'strip-droprate', stripPower: 'strip-power',
    stripSatellites: 'strip-satellites', stripObstruction: 'strip-obstruction', stripLocation: 'strip-location',
    weatherWidget: 'weather-widget', stripFooter: 'strip-footer',
  },
});

const { t } = i18n;

// The activity log belongs to the session module; until it is there lines go to the console.
function addLog(level, message) {
  if (typeof liveHooks.addLog === 'function') liveHooks.addLog(level, message);
  else console.log(`[Index] ${level}: ${message}`);
}

const actionBanner = createActionBanner({ elements: () => ({ banner: elements.get('actionBanner'), text: elements.get('actionText') }) });

function showActionBanner(type, message, duration) {
  actionBanner.show(message, { type, duration });
}

const isVisible = () => document.visibilityState !== 'hidden';

const strip = createStrip({ t, getDevices: () => config.getDevices(), hooks: liveHooks });
const liveView = createLiveView({ t, bus: eventBus });
const vozedudoz = createVozedudoz({
  invoke: bridgeInvoke,
  listen: bridgeListen,
  bus: eventBus,
  t,
  announce,
  addLog,
  settings: { pollMs: () => config.getVozedudozPollMs(), routerAbsent: () => config.getNetworkSettings().routerAbsent === true },
  strip,
  hooks: liveHooks,
});
const speedTest = createSpeedTest({
  invoke: bridgeInvoke,
  t,
  addLog,
  showBanner: showActionBanner,
  countUsage: (name) => callHook(liveHooks, 'countUsage', name, true),
  isRecording: () => Boolean(callHook(liveHooks, 'isRecording')),
  isRouterOnline: () => vozedudoz.getVozedudoz().routerOnline,
  onStateChange: (speedState) => liveView.setSpeedTestState(speedState),
});
let routerView = null;
let pingFeature = null;
const devicesView = createDevicesView({
  t,
  config: { getDevices: config.getDevices, getClientDevices: config.getClientDevices, setDeviceName, setDeviceHardware, setClientDeviceName },
  invoke: bridgeInvoke,
  bus: eventBus,
  alertDialog: (message) => alertDialog(message),
  addLog,
  countUsage: (name) => callHook(liveHooks, 'countUsage', name, true),
  locale: () => i18n.getLocaleTag?.(),
});
const refreshDevices = () => devicesView.refresh(vozedudoz.getVozedudoz());
const debugView = createDebugView({
  t,
  invoke: bridgeInvoke,
  telemetry: () => vozedudoz.getVozedudoz(),
  networkSettings: () => config.getNetworkSettings(),
  log: { entries: () => callHook(liveHooks, 'getLogEntries') ?? [], clear: () => callHook(liveHooks, 'clearLog') },
});
// The constellation view's module (and its globe library) loads on the view's first display.
const starlinkView = () => import('../constellation/register.js');
const views = createViews({
  bus: eventBus,
  announce,
  t,
  rail: () => elements.get('rail'),
  hooks: {
    enter: {
      alerts: async () => {
        config.setConfig('lastAlertsViewedAt', Date.now());
        await config.saveConfig();
        callHook(liveHooks, 'onAlertsEntered');
      },
      devices: () => refreshDevices(),
      router: () => routerView?.activateRouterView(),
      network: () => pingFeature?.enterNetwork(),
      debug: () => debugView.enter(),
      starlink: () => starlinkView().then((m) => m.enterStarlinkView()),
    },
    leave: {
      router: () => routerView?.deactivateRouterView(),
      debug: () => debugView.leave(),
      starlink: () => starlinkView().then((m) => m.leaveStarlinkView()),
    },
    wire: {
      session: () => session.wire(),
      live: (panel) => {
        liveView.wire(panel);
        callHook(liveHooks, 'wireLiveCharts', panel);
      },
      devices: (panel) => devicesView.wireExport(panel?.querySelector('#btn-export-devices')),
      export: (panel) => panel?.querySelector('#btn-export-session-full')?.addEventListener('click', () => callHook(liveHooks, 'exportSessionJson')),
      router: (panel) => routerView?.bindRouterView(panel),
      network: () => pingFeature?.wireNetwork(),
      tools: (panel) => pingFeature?.wireTools(panel),
      debug: (panel) => debugView.wire(panel),
      starlink: () => starlinkView().then((m) => m.wireStarlinkView({ getTelemetry: () => vozedudoz.getVozedudoz() })),
      settings: () => {
        settingsView.bindSettingsView();
        settingsRefreshedOnWire = true;
        return settingsView.refreshSettingsView();
      },
    },
    startPingRefresh: () => callHook(liveHooks, 'startPingRefresh'),
    stopPingRefresh: () => callHook(liveHooks, 'stopPingRefresh'),
  },
});
const pageResume = createPageResume();
const session = createSessionModule({
  invoke: bridgeInvoke, listen: bridgeListen, bus: eventBus, t, tHtml: i18n.tHtml, announce, config, hooks: liveHooks,
  onRecordingChange: (recording) => pageResume.setRecording(recording),
  translate: (root) => i18n.translatePage(root),
  locale: () => i18n.getLocaleTag(),
  live: {
    deviceId: () => vozedudoz.getTerminalId() ?? '', hardwareVersion: () => vozedudoz.getHardwareVersion(),
    record: () => vozedudoz.getVozedudoz(), latency: () => vozedudoz.getVozedudoz().latency,
  },
});
const pageTelemetry = createPageTelemetry({
  vozedudoz, strip, liveView, speedTest, hooks: liveHooks, invoke: bridgeInvoke, t, addLog,
  config: { getDevices: config.getDevices, setConfig: config.setConfig, saveConfig: config.saveConfig, getNetworkSettings: config.getNetworkSettings },
  currentView: views.currentView,
  isVisible,
});

const mainActions = createMainActions({
  document,
  state,
  config,
  banner: actionBanner,
  t,
  invoke: bridgeInvoke,
  rail: () => elements.get('rail'),
  countUsage: (name) => callHook(liveHooks, 'countUsage', name, true),
  onScaleChanged: () => settingsView.refreshScaleCards(),
});

// Set when the settings view's first wiring has just refreshed it, so the show that follows
// does not refresh it a second time.
let settingsRefreshedOnWire = false;

const settingsView = createSettingsView({
  invoke: bridgeInvoke,
  listen: bridgeListen,
  bus: eventBus,
  t,
  i18n: { ...i18n.i18nService(), getLocaleTag: i18n.getLocaleTag, tHtml: i18n.tHtml },
  config,
  theme: { changeTheme },
  setZoom: (percent) => mainActions.setZoom(percent),
  collector: { isRunning: () => vozedudoz.isStarted() },
  telemetry: () => vozedudoz.getVozedudoz(),
  hooks: {
    countUsage: (name) => callHook(liveHooks, 'countUsage', name, true),
    afterLanguageChange: () => {
      applyStripLabels();
      callHook(liveHooks, 'renamePingFallbacks');
    },
    setTranslationMode: (on) => callHook(liveHooks, 'setTranslationMode', on),
    markTranslations: () => callHook(liveHooks, 'markTranslations'),
    updateChartTiming: () => callHook(liveHooks, 'updateChartTiming'),
  },
  switchView: (view) => switchView(view),
  lastView: () => views.lastNonSettingsView(),
  onConnectionChecked: ({ dish, router, routerChecked }) => {
    if (routerChecked) pageTelemetry.setInitialRouterPresence(router === true);
    if (dish) noteDishAnswered();
  },
});

liveHooks.showActionBanner = showActionBanner;
liveHooks.liveRecord = () => vozedudoz.getVozedudoz();
liveHooks.runNetworkDiagnosis = () => debugView.diagnose();
liveHooks.viewRefresh.debug = () => debugView.refresh();
{
  const earlier = liveHooks.onLogAdded;
  liveHooks.onLogAdded = (...args) => {
    if (typeof earlier === 'function') earlier(...args);
    debugView.onLogAdded();
  };
}
// Hardware insights: started at the end of start-up when enabled, and by the consent and the
// settings switch through these hooks.
liveHooks.startHardwareInsights = () => startHardwareInsights({
  getConfig: () => ({ ...config.getConfig(), hardware_insights: config.getHardwareInsightsSettings() }),
  setConfig: (key, value) => config.setConfig(key, value),
  saveConfig: () => config.saveConfig(),
  edition: 'pro',
  getDishOnline: () => vozedudoz.getVozedudoz().dishOnline,
  getRouterOnline: () => vozedudoz.getVozedudoz().routerOnline,
});
liveHooks.stopHardwareInsights = () => stopHardwareInsights();
liveHooks.firmwareSnapshot = (update) => {
  hardwareInsightsDishUpdate(update).catch((error) => console.error('[FirmwareSnapshots] Update failed:', error));
};

routerView = createRouterView({
  invoke: bridgeInvoke,
  bus: eventBus,
  t,
  vozedudoz,
  translate: (root) => i18n.translatePage(root),
  onDiagnose: () => {
    views.switchView('debug');
    callHook(liveHooks, 'runNetworkDiagnosis');
  },
});

const translation = installTranslationMode({
  bus: eventBus,
  config,
  i18n: { ...i18n.i18nService(), tEnglish: i18n.tEnglish, translatePage: i18n.translatePage },
  invoke: bridgeInvoke,
  hooks: liveHooks,
});

export const switchView = (view) => views.switchView(view);
export const initView = (view) => views.initView(view);
export { vozedudoz, strip, liveView, speedTest, views, settingsView, mainActions, actionBanner };

async function step(name, fn) {
  try {
    return await fn();
  } catch (error) {
    console.error(`[Index] Start-up step "${name}" failed:`, error);
    return undefined;
  }
}

function putBackdrop() {
  const backdrop = document.createElement('div');
  backdrop.id = 'startup-backdrop';
  Object.assign(backdrop.style, { position: 'fixed', inset: '0', zIndex: '1299', background: 'var(--bg-darkest, #05080d)' });
  document.body.prepend(backdrop);
  return backdrop;
}

// Templates of views that are not part of the page yet are simply missing: their panels stay empty.
async function preloadTemplates(names) {
  const results = await Promise.allSettled(names.map((name) => loadTemplate(name)));
  return names.filter((_, i) => results[i].status === 'rejected');
}

function applyStripLabels() {
  for (const [name, key] of STRIP_LABELS) i18n.setTranslatedAttribute(elements.get(name), 'label', key);
  for (const [name, key] of STRIP_UNITS) i18n.setTranslatedAttribute(elements.get(name), 'unit', key);
}

const dishRequest = (command) => bridgeInvoke('dish_request', { command });

async function setRouterAbsent(absent) {
  config.setConfig('network', { ...config.getNetworkSettings(), routerAbsent: absent === true });
  await config.saveConfig();
  try {
    await bridgeInvoke('set_collector_router_absent', { absent: absent === true });
  } catch (error) {
    console.error('[Index] Failed to sync router-absent flag to collector:', error);
  }
}

function splashDeps() {
  return {
    i18n: i18n.i18nService(),
    settings: {
      set: (key, value) => config.setConfig(key, value),
      save: () => config.saveConfig(),
      getRouterAbsent: () => config.getNetworkSettings().routerAbsent === true,
      setRouterAbsent,
    },
    probes: {
      isDishReachable: () => bridgeInvoke('is_dish_reachable', {}),
      isRouterReachable: () => bridgeInvoke('is_router_reachable', {}),
      getDishStatus: () => dishRequest('get_status'),
      getDishHistory: () => dishRequest('get_history'),
    },
    addresses: () => {
      const network = config.getNetworkSettings();
      return { dish: network.dishAddress, router: network.routerAddress };
    },
    appInfo: async () => {
      const [version, system] = await Promise.all([
        bridgeInvoke('plugin:app|version', {}).catch(() => null),
        bridgeInvoke('plugin:os|os_type', {}).catch(() => null),
      ]);
      return { version, system };
    },
    openUrl: (url) => openExternal(bridgeInvoke, url),
  };
}

// Shows the splash and resolves with its connection once the user continues; `remove` fades
// it out (the start-up removes it together with its backdrop).
async function showSplash() {
  const splash = document.createElement('app-splash');
  document.body.appendChild(splash);
  await customElements.whenDefined('app-splash');
  await nextFrame();
  const done = new Promise((resolve) => eventBus.once('splash:complete', resolve));
  splash.init(splashDeps());
  backEndLog('[Splash] Shown');
  const result = await done;
  backEndLog(`[Splash] Complete: dish ${result?.connection?.dish === true}, router ${result?.connection?.router === true}`);
  return { connection: result?.connection ?? null, answers: result?.answers ?? null, remove: () => splash.fadeOutAndRemove() };
}

// A line in the program's own log (the window's console is not visible on every desktop).
function backEndLog(msg) {
  Promise.resolve().then(() => bridgeInvoke('frontend_log', { msg })).catch(() => {});
}

// "Connected to dish" goes to the activity log once, when a dish has really answered.
let dishAnsweredLogged = false;
function noteDishAnswered() {
  if (dishAnsweredLogged) return;
  dishAnsweredLogged = true;
  addLog('info', t('log.connectedToDish'));
}

function wireSelfTestTransitions() {
  eventBus.on('self-test:transition', ({ edge, state: selfTest } = {}) => {
    if (edge === 'fault') {
      const codes = selfTest?.codes ?? [];
      const message = codes.length > 0 ? t('alerts.selfTestFailed', { codes: codes.join(', ') }) : t('alerts.selfTestFailedUnknown');
      callHook(liveHooks, 'addAppEvent', { message, severity: 'EVENT_SEVERITY_WARNING', timestamp: Date.now() });
      addLog('warn', message);
      if (callHook(liveHooks, 'isRecording')) callHook(liveHooks, 'addMarker', 'hardware-fault');
    } else if (edge === 'recovery') {
      const message = t('alerts.selfTestRecovered');
      callHook(liveHooks, 'addAppEvent', { message, severity: 'EVENT_SEVERITY_INFO', timestamp: Date.now() });
      addLog('info', message);
    }
  });
}

function wireEvents() {
  elements.get('offlineDiagnose')?.addEventListener('click', () => {
    switchView('debug');
    callHook(liveHooks, 'runNetworkDiagnosis');
  });
  elements.get('actionDismiss')?.addEventListener('click', () => actionBanner.hide());
  eventBus.on('rail-nav:change', ({ view } = {}) => view && switchView(view));
  eventBus.on('session:open-saved', () => {
    switchView('session');
    requestAnimationFrame(() => callHook(liveHooks, 'openSavedSessions'));
  });
  eventBus.on('view-panel:ready', ({ viewId } = {}) => {
    initView(viewId);
    i18n.translatePage(document.getElementById(`panel-${viewId}`) ?? document.getElementById(`view-${viewId}`));
  });
  eventBus.on('view-panel:show', ({ viewId } = {}) => {
    if (viewId !== 'settings') return;
    document.body.classList.add('settings-overlay-active');
    if (settingsRefreshedOnWire) {
      settingsRefreshedOnWire = false;
      settingsView.onShown({ refreshed: true }).catch((error) => console.error('[Index] Settings refresh failed:', error));
      return;
    }
    Promise.resolve()
      .then(() => settingsView.onShown())
      .then(() => i18n.translatePage(document.getElementById('panel-settings')))
      .catch((error) => console.error('[Index] Settings refresh failed:', error));
  });
  eventBus.on('view-panel:hide', ({ viewId } = {}) => {
    if (viewId === 'settings') settingsView.onHidden();
  });
  eventBus.on('settings:open-geolocation', () => {
    settingsView.requestSection('settings-geolocation');
    switchView('settings');
  });
  elements.get('updateBanner')?.addEventListener('click', () => {
    settingsView.requestSection('settings-about');
    callHook(liveHooks, 'requestUpdateDetails');
    switchView('settings');
  });
  wireVisibility();
  document.addEventListener('click', (event) => {
    if (!event.target?.closest?.('#btn-export-devices-full')) return;
    devicesView.exportDevices(devicesView.getConnectedDevices(vozedudoz.getVozedudoz().router.clients));
  });
  eventBus.on('vozedudoz:update', (record) => { pageTelemetry.onRouterUpdate(record); });
  eventBus.on(i18n.LANGUAGE_CHANGED, () => applyStripLabels());
}

// The ping dashboard refreshes only while the page is visible; the live telemetry module handles
// the rest of a return (collector events, flush, catch-up). Notification registration follows
// focus and visibility so the collector knows whether the window is active.
function wireVisibility() {
  const register = () => { settingsView.registerNotifications(); };
  document.addEventListener('visibilitychange', () => {
    // A hidden window runs no animation (see main.css), so the compositor has nothing to redraw.
    document.documentElement.classList.toggle('page-hidden', !isVisible());
    if (!isVisible()) callHook(liveHooks, 'stopPingRefresh');
    else if (views.currentView() === 'network') callHook(liveHooks, 'startPingRefresh');
    if (isVisible()) callHook(liveHooks, 'resetOfflineCounter');
    register();
  });
  window.addEventListener('focus', register);
  window.addEventListener('blur', register);
  eventBus.on(i18n.LANGUAGE_CHANGED, register);
}

function initModules() {
  initAnnouncer();
  initGeo({ locationCard: elements.get('stripLocation'), getTelemetry: () => vozedudoz.getVozedudoz() });
  pingFeature = initPing({ vozedudoz });
  strip.attach({
    download: elements.get('stripDownload'), upload: elements.get('stripUpload'), latency: elements.get('stripLatency'),
    dropRate: elements.get('stripDropRate'), power: elements.get('stripPower'), satellites: elements.get('stripSatellites'),
    obstruction: elements.get('stripObstruction'), footer: elements.get('stripFooter'), terminalName: elements.get('terminalName'),
  });
  vozedudoz.init(
    {
      offlineBanner: { banner: elements.get('offlineBanner'), text: elements.get('offlineText'), dismiss: elements.get('offlineDismiss') },
      storeBanner: { banner: elements.get('storeBanner'), text: elements.get('storeText'), dismiss: elements.get('storeDismiss') },
    },
    {
      onVozedudozUpdate: (sample) => {
        if (sample) noteDishAnswered();
        pageTelemetry.onVozedudozUpdate(sample);
      },
      onReconnect: () => { pageTelemetry.onReconnect(); },
      onTerminalSwitch: (id, hw) => { pageTelemetry.onTerminalSwitch(id, hw); },
      onRetext: (sample) => { pageTelemetry.onRetext(sample); },
    },
  );
  liveView.init({}, {
    onTimeRangeChange: (range) => callHook(liveHooks, 'setTimeRange', range),
    onSpeedTest: () => speedTest.start(),
    onReboot: () => callHook(liveHooks, 'openRebootDialog'),
  });
  liveHooks.onSpeedTestResult = (result) => speedTest.onResult(result);
  installLiveFeatures({ hooks: liveHooks, invoke: bridgeInvoke, t, bus: eventBus, config, vozedudoz, announce, translate: (el) => i18n.translatePage(el) });
  session.init().catch((error) => console.error('[Index] Session module failed:', error));
  installReportExport({
    invoke: bridgeInvoke, t, translate: (root) => i18n.translatePage(root), config, hooks: liveHooks, banner: showActionBanner,
    getDeviceRecord: () => vozedudoz.getVozedudoz(), locale: () => i18n.getLocaleTag(), mount: (name) => mountTemplate(name),
  });
  const rebootDialog = createRebootDialog({
    t,
    confirm: (target) => bridgeInvoke(target === 'router' ? 'router_request' : 'dish_request', { command: 'reboot' }),
    countUsage: (name) => callHook(liveHooks, 'countUsage', name, true),
  });
  liveHooks.openRebootDialog = () => rebootDialog.open('dish');
  routerView.initRouterView();
  liveHooks.refreshRouterView = () => routerView.backfillRouterTrends();
  liveHooks.latestRouterTrendSample = () => routerView.latestRouterTrendSample();
  liveHooks.viewRefresh.devices = () => refreshDevices();
  callHook(liveHooks, 'initOtherModules');
  settingsView.registerNotifications();
}

function scheduleUpdateCheck() {
  const check = async () => {
    if (typeof liveHooks.runBackgroundUpdateCheck === 'function') return liveHooks.runBackgroundUpdateCheck();
    if (typeof liveHooks.checkForUpdate !== 'function') return;
    addLog('info', t('log.updateChecking'));
    try {
      const update = await liveHooks.checkForUpdate();
      if (update?.available) {
        liveHooks.availableUpdate = { version: update.version, notes: update.notes };
        addLog('success', t('log.updateAvailable', { version: update.version }));
        const text = elements.get('updateText');
        if (text) text.textContent = t('update.versionAvailable', { version: update.version });
        elements.get('updateBanner')?.classList.remove('hidden');
        callHook(liveHooks, 'notifyUpdate', update);
      } else {
        addLog('info', t('log.updateUpToDate'));
      }
    } catch {
      // A failing check waits for the next hour.
    }
  };
  setTimeout(() => {
    check();
    setInterval(check, UPDATE_EVERY_MS);
  }, UPDATE_FIRST_MS);
}

// The shell loads the page with "?resume" after its web process ended; the address loses it, so
// that a later load starts afresh.
function resumeAsked() {
  const asked = new URLSearchParams(globalThis.location?.search ?? '').has('resume');
  if (asked) globalThis.history?.replaceState?.(null, '', globalThis.location.pathname);
  return asked;
}

let started = false;

export async function startApp() {
  if (started) return;
  started = true;
  const backdrop = putBackdrop();
  let splash = null;
  const resumed = resumeAsked() ? pageResume.earlier() : null;
  // Loaded again while the user typed in a field: the keys coming in are not the rail's.
  if (resumed?.typing) elements.get('rail')?.holdKeys?.();
  document.addEventListener('focusin', (event) => pageResume.setTyping(isTyping(event.target)));
  document.addEventListener('focusout', (event) => {
    if (!event.relatedTarget) pageResume.setTyping(false);
  });
  const stopped = stoppedAsked();
  try {
    const missing = await preloadTemplates(STARTUP_TEMPLATES);
    if (missing.length > 0) console.log('[Index] Templates not available yet:', missing.join(', '));
    await sleep(50);
    await step('settings', () => config.loadConfig());
    await step('language', () => i18n.init({ storedLanguage: config.getLanguage(), bus: eventBus }));
    await step('theme', () => {
      const theme = config.getTheme();
      storePreference(theme);
      initTheme(theme);
    });
    // The page's process ended too often: only what happened and the way back, nothing that runs.
    if (stopped) {
      showPageStopped({ t, reload: () => globalThis.location.replace(resumeAddress()) });
      backEndLog('[Index] Page stopped shown');
      return;
    }
    await step('zoom', () => {
      const scale = config.getUiScale();
      if (scale !== 100) document.documentElement.style.zoom = String(scale / 100);
      mainActions.install(eventBus);
    });
    await step('privacy', () => {
      if (!config.getPrivacyEnabled()) return;
      document.documentElement.classList.add('privacy-mode');
      state.set('ui.privacyMode', true);
      elements.get('rail')?.setPrivacyActive?.(true);
    });
    await step('notification settings', () => config.seedNotifications());
    // The device settings go before the splash, so its probes ask the configured addresses.
    await step('device settings', () => sendDeviceSettings(bridgeInvoke, config.getConfig() ?? {}, console));
    const autostart = await step('autostart', async () => (await bridgeInvoke('is_autostart_launch', {})) === true);
    // A page loaded again in its window goes straight back to where it was.
    splash = autostart || resumed ? null : await step('splash', showSplash);
    const connection = splash?.connection ?? null;
    if (connection?.dish) noteDishAnswered();
    pageTelemetry.setInitialRouterPresence(connection?.router === true);
    wireSelfTestTransitions();
    await step('modules', initModules);
    await step('translate page', () => {
      i18n.translatePage(document.body);
      applyStripLabels();
    });
    await step('event wiring', wireEvents);
    for (const panel of document.querySelectorAll('view-panel')) {
      if (panel.isLoaded?.()) initView(panel.getViewId());
    }
    // The splash's figures (or its offline verdict) stand until the collector's first reading.
    await step('splash figures', () => vozedudoz.seedFromSplash({ connection, ...(splash?.answers ?? {}) }));
  } finally {
    if (splash) await splash.remove().catch(() => {});
    document.querySelector('app-splash')?.remove();
    backdrop.remove();
  }
  // The questions come once the splash has gone, never over it.
  await step('consent', () => {
    const analytics = config.getAnalyticsSettings();
    const insights = config.getHardwareInsightsSettings();
    if (!analytics.consent_asked || !insights.consent_asked) return callHook(liveHooks, 'showConsent');
    return undefined;
  });
  switchView('live');
  backEndLog('[Index] Live view shown');
  eventBus.on('view:change', ({ view } = {}) => pageResume.setView(view));
  // A page being restored keeps the view it goes back to until it is there: it may end again first.
  pageResume.setView(resumed?.view && VIEW_IDS.includes(resumed.view) ? resumed.view : 'live');
  // The collector owns the recording: a page that starts while one runs (loaded again, restored,
  // or a second page) shows it running. What this window kept of its own recording gives its limit.
  const recording = await step('recording', () => session.joinRecording(pageResume.earlier()?.recording ?? null));
  if (recording !== true) pageResume.setRecording(null);
  session.watchCollector();
  if (resumed) {
    if (resumed.view && resumed.view !== 'live' && VIEW_IDS.includes(resumed.view)) switchView(resumed.view);
    backEndLog(`[Index] Page restored: view ${views.currentView()}, recording ${recording === true ? 'resumed' : 'none'}`);
  }
  session.checkIncompleteSessions();
  addLog('info', t('log.fetchingHistoryData'));
  const [, , backfilled] = await Promise.all([
    step('live telemetry', async () => {
      await vozedudoz.resetDeviceChannels().catch((error) => console.error('[Index] Channel reset failed:', error));
      await vozedudoz.startLiveVozedudoz();
    }),
    step('ping results', () => callHook(liveHooks, 'startPingResults')),
    step('chart backfill', () => pageTelemetry.backfill()),
  ]);
  if (backfilled?.ok) {
    addLog('success', t('log.liveChartsBackfilled'));
    pageTelemetry.applyBackfill(backfilled.result);
  } else if (backfilled) {
    addLog('warn', t('log.couldNotBackfillCharts'));
  }
  await step('background modules', () => callHook(liveHooks, 'startBackgroundModules'));
  await step('hardware insights', () => {
    if (config.getHardwareInsightsSettings().enabled === true) liveHooks.startHardwareInsights();
  });
  await step('translation mode', () => translation.startIfWanted());
  scheduleUpdateCheck();
}
