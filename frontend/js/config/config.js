// The front end's settings record: loading (with migration), saving, getters and the setters
// that change the record in memory only (the caller saves).

import { CONFIG_VERSION, defaultConfig, defaultOf, deepCopy } from './defaults.js';
import { readConfigText, setAsideBadConfig, writeConfigText } from './config-file.js';
import { isPlainObject, mergeNotifications, mergeOver, migrateConfig, needsMigration, objectOr } from './migrate.js';

let record = null;
let loading = null;
let saveChain = Promise.resolve();

export function getConfig() {
  return record;
}

// Sets one top-level key in memory; nothing before loading.
export function setConfig(key, value) {
  if (record) record[key] = value;
}

// The parsed record, or the reason it is unusable with the text that was read (if any).
async function readRecord() {
  let text;
  try {
    text = await readConfigText();
    const parsed = JSON.parse(text);
    if (!isPlainObject(parsed)) throw new Error('config.json does not hold an object');
    return { record: parsed };
  } catch (error) {
    return { error, text };
  }
}

export function loadConfig() {
  if (loading) return loading;
  loading = (async () => {
    try {
      const read = await readRecord();
      if (read.error) {
        console.log('No config found, using defaults');
        await setAsideBadConfig(read.text);
        record = defaultConfig();
        await saveConfig();
        return record;
      }
      const loaded = read.record;
      if (needsMigration(loaded)) {
        record = migrateConfig(loaded);
        await saveConfig();
      } else {
        record = loaded;
      }
      console.log('Config loaded:', record);
      return record;
    } finally {
      loading = null;
    }
  })();
  return loading;
}

// Loads the record when none is loaded yet.
export async function ensureConfig() {
  return record ?? loadConfig();
}

async function writeRecord() {
  try {
    await writeConfigText(JSON.stringify(record, null, 2));
    console.log('Config saved');
    return true;
  } catch (error) {
    console.error('[Config] Failed to save config:', error);
    return false;
  }
}

// Saves run one after the other, each writing the record as it is when its turn comes.
export function saveConfig() {
  const run = saveChain.then(() => (record ? writeRecord() : false));
  saveChain = run.catch(() => false);
  return run;
}

// For tests and for a page that reloads its settings from scratch.
export function forgetConfig() {
  record = null;
}

// ---- Getters (answer from the defaults before loading) ----

const stored = (key) => (record ? record[key] : undefined);
const mergedWithDefaults = (key) => mergeOver(defaultOf(key), stored(key));
const storedOrDefault = (key) => (stored(key) !== undefined && stored(key) !== null ? stored(key) : defaultOf(key));
const storedOrEmpty = (key, empty) => stored(key) ?? empty;
const booleanOr = (key, fallback) => (typeof stored(key) === 'boolean' ? stored(key) : fallback);

export const getLanguage = () => stored('language') ?? null;
export const getAppearance = () => mergedWithDefaults('appearance');
export const getTheme = () => getAppearance().theme || 'dark';
export const getNetworkSettings = () => mergedWithDefaults('network');
export const getAnalyticsSettings = () => mergedWithDefaults('analytics');
export const getHardwareInsightsSettings = () => mergedWithDefaults('hardware_insights');
export const getLocation = () => mergedWithDefaults('location');
export const getGeolocation = () => mergedWithDefaults('geolocation');

export const getPolling = () => storedOrDefault('polling');
export const getWeatherSettings = () => storedOrDefault('weather');
export const getRetentionSettings = () => storedOrDefault('retention');
export const getSessionSettings = () => storedOrDefault('session');
export const getNotificationSettings = () => storedOrDefault('notifications');
export const getMarkers = () => storedOrDefault('markers');

export const getCustomPingTargets = () => storedOrEmpty('customPingTargets', []);
export const getPinnedPingTargets = () => storedOrEmpty('pinnedPingTargets', []);
export const getIperfHistory = () => storedOrEmpty('iperfHistory', []);
export const getDevices = () => storedOrEmpty('devices', {});
export const getClientDevices = () => storedOrEmpty('clientDevices', {});
export const getIperfServers = () => stored('iperfServers') ?? defaultOf('iperfServers');
export const getMyIperfServer = () => stored('myIperfServer') ?? null;

export const getVozedudozPollMs = () => objectOr(getPolling()).vozedudozMs || 1000;
export const getRouterPollMs = () => objectOr(getPolling()).routerMs || 10000;

export function getRetentionDays() {
  const retention = objectOr(getRetentionSettings());
  return {
    backgroundDays: retention.backgroundDays ?? retention.days ?? 30,
    sessionDays: retention.sessionDays ?? 0,
  };
}

export function getWeatherUnits() {
  const weather = objectOr(getWeatherSettings());
  return { tempUnit: weather.tempUnit || 'C', windUnit: weather.windUnit || 'ms' };
}

export const getMinimiseToTray = () => booleanOr('minimiseToTray', false);
export const getTrayTitle = () => booleanOr('trayTitle', true);
export const getLaunchAtLogin = () => booleanOr('launchAtLogin', false);
export const getShowPublicIperfServers = () => booleanOr('showPublicIperfServers', true);
export const getTranslationMode = () => booleanOr('translationMode', false);
export const getLastAlertsViewedAt = () => stored('lastAlertsViewedAt') || 0;
export const getUiScale = () => stored('uiScale') || 100;
export const getStarlinkPerformance = () => stored('starlinkPerformance') || 'balanced';
export const getPrivacyEnabled = () => objectOr(stored('privacy')).enabled === true;

export function getReportSettings() {
  const report = objectOr(stored('report'));
  return {
    preparedByName: report.preparedByName ?? '',
    preparedByCompany: report.preparedByCompany ?? '',
    lastReportType: report.lastReportType ?? 'installation',
  };
}

export const getReportMeta = (sessionId) => objectOr(stored('reportMeta'))[sessionId] ?? null;

// The saved position, only when both coordinates are set.
export function getSavedPosition() {
  const { lat, lon, alt, source } = getLocation();
  if (lat === null || lat === undefined || lon === null || lon === undefined) return null;
  return { lat, lon, alt, source };
}

export function getActiveGpsSource() {
  const { sources, activeSourceId } = getGeolocation();
  return (Array.isArray(sources) ? sources : []).find((s) => s && s.id === activeSourceId) ?? null;
}

// ---- Setters in memory (nothing before loading; the caller saves) ----

function patchKey(key, patch) {
  if (!record) return;
  record[key] = mergeOver(record[key], patch);
}

export function setTheme(theme) {
  if (!record) return;
  record.appearance = { ...objectOr(record.appearance), theme };
}

export function setPolling({ vozedudozMs, routerMs } = {}) {
  if (!record) return;
  const polling = { ...objectOr(record.polling ?? defaultOf('polling')) };
  if (vozedudozMs !== undefined) polling.vozedudozMs = vozedudozMs;
  if (routerMs !== undefined) polling.routerMs = routerMs;
  record.polling = polling;
}

export const setWeatherSettings = (patch) => patchKey('weather', patch);
export const setAnalyticsSettings = (patch) => patchKey('analytics', patch);
export const setHardwareInsightsSettings = (patch) => patchKey('hardware_insights', patch);

export function setRetentionDays({ backgroundDays, sessionDays } = {}) {
  if (!record) return;
  const retention = { ...objectOr(record.retention ?? defaultOf('retention')) };
  if (backgroundDays !== undefined) {
    retention.backgroundDays = backgroundDays;
    delete retention.days;
  }
  if (sessionDays !== undefined) retention.sessionDays = sessionDays;
  record.retention = retention;
}

export function setSessionSettings(patch) {
  if (!record) return;
  const session = { ...objectOr(record.session ?? defaultOf('session')) };
  if (isPlainObject(patch) && isPlainObject(patch.scheduledSpeedTests)) {
    session.scheduledSpeedTests = mergeOver(session.scheduledSpeedTests, patch.scheduledSpeedTests);
    record.session = session;
  } else {
    record.session = mergeOver(session, patch);
  }
}

export function setNotificationSettings(patch) {
  if (!record) return;
  record.notifications = mergeNotifications(record.notifications ?? defaultOf('notifications'), patch);
}

export function setUiScale(percent) {
  if (!record) return;
  const value = Number(percent);
  record.uiScale = Number.isFinite(value) ? Math.min(150, Math.max(80, Math.round(value))) : 100;
}

export function setStarlinkPerformance(level) {
  if (record) record.starlinkPerformance = level;
}

export function setLanguage(language) {
  if (record) record.language = language ?? null;
}

export function setPrivacyEnabled(enabled) {
  if (record) record.privacy = { ...objectOr(record.privacy), enabled: Boolean(enabled) };
}

export function setSavedPosition({ lat, lon, alt, source }) {
  if (!record) return;
  record.location = { ...getLocation(), lat, lon, alt, source };
}

export function setGpsSources(sources) {
  if (record) record.geolocation = { ...getGeolocation(), sources: deepCopy(sources ?? []) };
}

export function setActiveGpsSourceId(id) {
  if (record) record.geolocation = { ...getGeolocation(), activeSourceId: id ?? null };
}

export function setGpsAutoFallback(on) {
  if (record) record.geolocation = { ...getGeolocation(), autoFallback: Boolean(on) };
}

// Start-up: a record whose notifications were never seeded gets them merged and is saved.
export async function seedNotifications() {
  if (!record) return false;
  const current = isPlainObject(record.notifications) ? record.notifications : null;
  if (current && current._seeded === true) return false;
  const base = current ?? defaultOf('notifications');
  record.notifications = mergeNotifications(base, base);
  return saveConfig();
}

export { CONFIG_VERSION };
