// Puts the account services into the page: analytics (started at the end of start-up when
// enabled, fed with counts, view changes and router polls), the consent dialogs, the Data
// Sharing switches and the support-bundle block of Settings → About. Hardware insights are
// another module's; they are reached through the hooks startHardwareInsights and
// stopHardwareInsights.

import { invoke } from '../core/bridge.js';
import { eventBus } from '../core/event-bus.js';
import { loadFragment } from '../core/template-loader.js';
import * as config from '../config/config.js';
import { t, translatePage } from '../i18n/i18n.js';
import { liveHooks, callHook } from '../live/hooks.js';
import { registerSettingsSection } from '../settings/section-registry.js';
import { mapServices } from '../geo/map-services.js';
import {
  configureAnalytics, countUsage, recordAnalyticsPoll, startAnalytics, stopAnalytics,
} from './analytics.js';
import { createConsent } from './consent.js';
import { mountDataSharingSection } from './data-sharing-section.js';

const WEATHER_KEY = 'openweather-api-key';

// Texts that never leave the machine, whatever part of an upload they turn up in.
export async function knownSecrets() {
  const secrets = [];
  try {
    const key = await invoke('read_app_secret', { key: WEATHER_KEY });
    if (typeof key === 'string' && key) secrets.push(key);
  } catch {
    // no store, no key
  }
  try {
    const token = mapServices(config.getConfig()).tileToken;
    if (token) secrets.push(token);
  } catch {
    // no settings yet
  }
  return secrets;
}

async function appInfo() {
  const [version, osType, arch] = await Promise.all([
    invoke('plugin:app|version', {}).catch(() => null),
    invoke('plugin:os|os_type', {}).catch(() => null),
    invoke('plugin:os|arch', {}).catch(() => null),
  ]);
  return { version, osType, arch };
}

configureAnalytics({ invoke, target: globalThis.window ?? globalThis, appInfo, secrets: knownSecrets });

const analyticsOptions = () => ({ getConfig: () => config.getConfig(), saveConfig: () => config.saveConfig(), eventBus, edition: 'pro' });
export const startPageAnalytics = () => startAnalytics(analyticsOptions());
export const stopPageAnalytics = () => stopAnalytics();
const startInsights = () => callHook(liveHooks, 'startHardwareInsights');
const stopInsights = () => callHook(liveHooks, 'stopHardwareInsights');

// The live telemetry reports each router update as the count "router_poll" with the router's
// state; the dish's state comes from the same record.
{
  const earlier = liveHooks.countUsage;
  liveHooks.countUsage = (name, value) => {
    if (typeof earlier === 'function') earlier(name, value);
    if (name === 'router_poll') recordAnalyticsPoll(liveRecord()?.dishOnline === true, value === true);
    else if (name !== 'router_reconnect') countUsage(name);
  };
}
// The live telemetry record: the page's own (hook liveRecord), else the last one an update carried.
let lastRecord = null;
eventBus.on('vozedudoz:update', (record) => { lastRecord = record ?? lastRecord; });
const liveRecord = () => callHook(liveHooks, 'liveRecord') ?? lastRecord;

export const consent = createConsent({
  config,
  loadFragment,
  translate: (element) => translatePage(element),
  startAnalytics: startPageAnalytics,
  startHardwareInsights: startInsights,
});

liveHooks.showConsent = () => consent.showConsentScreens();

// The start-up calls this once the charts are filled; another module may have set it first.
{
  const earlier = liveHooks.startBackgroundModules;
  liveHooks.startBackgroundModules = async (...args) => {
    if (typeof earlier === 'function') await earlier(...args);
    if (config.getAnalyticsSettings().enabled === true) startPageAnalytics();
    if (config.getAnalyticsSettings().consent_asked !== true) consent.promptAnalyticsConsentLater();
    if (config.getHardwareInsightsSettings().consent_asked !== true) consent.promptHardwareConsentLater();
  };
}

registerSettingsSection('data-sharing', (container, ctx) => mountDataSharingSection(container, {
  t: ctx.t ?? t,
  config,
  services: {
    analytics: { start: startPageAnalytics, stop: stopPageAnalytics },
    hardware_insights: { start: startInsights, stop: stopInsights },
  },
}));

// The support-bundle block is loaded when the settings view is first wired.
registerSettingsSection('diagnostics', (container, ctx) => {
  import('./support-bundle.js')
    .then(({ initDiagnostics }) => initDiagnostics(container, {
      invoke,
      t: ctx.t ?? t,
      translate: (element) => translatePage(element),
      telemetry: liveRecord,
      countUsage,
      appInfo: async () => {
        const info = await appInfo();
        const platform = info.osType && info.arch ? `${info.osType} ${info.arch}` : null;
        return { version: info.version ?? null, platform };
      },
      secrets: knownSecrets,
    }))
    .catch((error) => console.error('[Index] Diagnostics block failed to load:', error));
  return {};
});
