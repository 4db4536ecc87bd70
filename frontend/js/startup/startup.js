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
import { createViews } from './views.js';
import { createElementRegistry } from './element-registry.js';
import { sendDeviceSettings } from './device-settings.js';

export const STARTUP_TEMPLATES = [
  'components/metric-card', 'components/power-card', 'components/obstruction-card', 'components/location-card',
  'components/weather-card', 'components/strip-footer', 'components/rail-nav', 'components/app-modal',
  'components/session-bar', 'components/view-header', 'components/data-table', 'views/live', 'views/session',
  'views/ping', 'views/devices', 'views/alerts', 'views/debug', 'views/export', 'views/settings',
];

const STRIP_LABELS = [
  ['stripDownload', 'sidebar.download'], ['stripUpload', 'sidebar.upload'], ['stripLatency', 'sidebar.latency'],
  ['stripDropRate', 'sidebar.dropRate'], ['stripPower', 'sidebar.power'], ['stripSatellites', 'sidebar.satellites'],
  ['stripObstruction', 'sidebar.obstruction'], ['stripLocation', 'sidebar.location'], ['weatherWidget', 'sidebar.weather'],
];

const UPDATE_FIRST_MS = 10_000;
const UPDATE_EVERY_MS = 3_600_000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

const elements = createElementRegistry({
  fixed: { rail: 'app-rail', main: 'main-content' },
  lazy: {
    offlineBanner: 'offline-banner', offlineText: 'offline-banner-text', offlineDiagnose: 'offline-banner-diagnose',
    offlineDismiss: 'offline-banner-dismiss', actionBanner: 'action-banner', actionText: 'action-banner-text',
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

function showActionBanner(type, message) {
  if (typeof liveHooks.showActionBanner === 'function') {
    liveHooks.showActionBanner(type, message);
    return;
  }
  const banner = elements.get('actionBanner');
  const text = elements.get('actionText');
  if (!banner || !text) return;
  banner.classList.remove('banner-info', 'banner-success', 'banner-error', 'banner-warn', 'hidden');
  banner.classList.add(`banner-${type}`);
  banner.removeAttribute('hidden');
  text.textContent = message;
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
    },
    leave: {},
    wire: {
      live: (panel) => {
        liveView.wire(panel);
        callHook(liveHooks, 'wireLiveCharts', panel);
      },
    },
    startPingRefresh: () => callHook(liveHooks, 'startPingRefresh'),
    stopPingRefresh: () => callHook(liveHooks, 'stopPingRefresh'),
  },
});
const pageTelemetry = createPageTelemetry({
  vozedudoz, strip, liveView, speedTest, hooks: liveHooks, invoke: bridgeInvoke, t, addLog,
  config: { getDevices: config.getDevices, setConfig: config.setConfig, saveConfig: config.saveConfig, getNetworkSettings: config.getNetworkSettings },
  currentView: views.currentView,
  isVisible,
});

export const switchView = (view) => views.switchView(view);
export const initView = (view) => views.initView(view);
export { vozedudoz, strip, liveView, speedTest, views };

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
}

async function runSplash() {
  if (!customElements.get('app-splash')) return null;
  const splash = document.createElement('app-splash');
  document.body.appendChild(splash);
  await customElements.whenDefined('app-splash');
  await nextFrame();
  const done = new Promise((resolve) => eventBus.once('splash:complete', resolve));
  splash.setup?.({ i18n: i18n.i18nService(), config, invoke: bridgeInvoke });
  const result = await done;
  return result?.connection ?? null;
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
  elements.get('actionDismiss')?.addEventListener('click', () => elements.get('actionBanner')?.classList.add('hidden'));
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
    if (viewId === 'settings') document.body.classList.add('settings-overlay-active');
  });
  eventBus.on('view-panel:hide', ({ viewId } = {}) => {
    if (viewId === 'settings') document.body.classList.remove('settings-overlay-active');
  });
  eventBus.on('settings:open-geolocation', () => switchView('settings'));
  elements.get('updateBanner')?.addEventListener('click', () => switchView('settings'));
  eventBus.on('vozedudoz:update', (record) => { pageTelemetry.onRouterUpdate(record); });
  eventBus.on(i18n.LANGUAGE_CHANGED, () => applyStripLabels());
}

function initModules() {
  initAnnouncer();
  strip.attach({
    download: elements.get('stripDownload'), upload: elements.get('stripUpload'), latency: elements.get('stripLatency'),
    dropRate: elements.get('stripDropRate'), power: elements.get('stripPower'), satellites: elements.get('stripSatellites'),
    obstruction: elements.get('stripObstruction'), footer: elements.get('stripFooter'), terminalName: elements.get('terminalName'),
  });
  vozedudoz.init(
    { offlineBanner: { banner: elements.get('offlineBanner'), text: elements.get('offlineText'), dismiss: elements.get('offlineDismiss') } },
    {
      onVozedudozUpdate: pageTelemetry.onVozedudozUpdate,
      onReconnect: () => { pageTelemetry.onReconnect(); },
      onTerminalSwitch: (id, hw) => { pageTelemetry.onTerminalSwitch(id, hw); },
    },
  );
  liveView.init({}, {
    onTimeRangeChange: (range) => callHook(liveHooks, 'setTimeRange', range),
    onSpeedTest: () => speedTest.start(),
    onReboot: () => callHook(liveHooks, 'openRebootDialog'),
  });
  liveHooks.onSpeedTestResult = (result) => speedTest.onResult(result);
  callHook(liveHooks, 'initOtherModules');
}

function scheduleUpdateCheck() {
  const check = async () => {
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

let started = false;

export async function startApp() {
  if (started) return;
  started = true;
  const backdrop = putBackdrop();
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
    await step('zoom', () => {
      const scale = config.getUiScale();
      if (scale !== 100) document.documentElement.style.zoom = String(scale / 100);
    });
    await step('privacy', () => {
      if (!config.getPrivacyEnabled()) return;
      document.documentElement.classList.add('privacy-mode');
      state.set('ui.privacyMode', true);
      elements.get('rail')?.setPrivacyActive?.(true);
    });
    await step('notification settings', () => config.seedNotifications());
    const autostart = await step('autostart', async () => (await bridgeInvoke('is_autostart_launch', {})) === true);
    const connection = autostart ? null : await step('splash', runSplash);
    pageTelemetry.setInitialRouterPresence(connection?.router === true);
    wireSelfTestTransitions();
    await step('device settings', () => sendDeviceSettings(bridgeInvoke, config.getConfig() ?? {}, console));
    await step('modules', initModules);
    await step('translate page', () => {
      i18n.translatePage(document.body);
      applyStripLabels();
    });
    await step('event wiring', wireEvents);
    for (const panel of document.querySelectorAll('view-panel')) {
      if (panel.isLoaded?.()) initView(panel.getViewId());
    }
    await step('consent', () => {
      const analytics = config.getAnalyticsSettings();
      const insights = config.getHardwareInsightsSettings();
      if (!analytics.consent_asked || !insights.consent_asked) return callHook(liveHooks, 'showConsent');
      return undefined;
    });
  } finally {
    document.querySelector('app-splash')?.remove();
    backdrop.remove();
  }
  switchView('live');
  addLog('info', t('log.connectedToDish'));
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
  scheduleUpdateCheck();
}
