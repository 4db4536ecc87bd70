// Migration of an older settings object into the current format.

import { CONFIG_VERSION, DEFAULT_MARKERS, DEFAULT_NOTIFICATIONS, deepCopy, defaultConfig } from './defaults.js';

const NOTIFICATION_GROUPS = [
  'connectivity', 'obstruction', 'latency', 'download', 'weather', 'session', 'thresholds', 'cooldowns', 'timing',
];

export function isPlainObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// A stored value that is not an object contributes no keys (a stray string must not spread
// into character-indexed keys).
export function objectOr(value) {
  return isPlainObject(value) ? value : {};
}

export function mergeOver(base, over) {
  return { ...objectOr(base), ...objectOr(over) };
}

// Top level key by key, then each group one level further down; `over` wins.
export function mergeNotifications(base, over) {
  const merged = mergeOver(base, over);
  for (const group of NOTIFICATION_GROUPS) {
    merged[group] = mergeOver(objectOr(base)[group], objectOr(over)[group]);
  }
  return merged;
}

export function needsMigration(record) {
  const version = record.version;
  return version === undefined || version === null || !(Number(version) >= CONFIG_VERSION);
}

export function migrateConfig(old) {
  const next = defaultConfig();
  const has = (key) => Object.prototype.hasOwnProperty.call(old, key);
  const takeWhenSet = (key) => {
    if (old[key]) next[key] = deepCopy(old[key]);
  };
  const takeWhenBoolean = (key) => {
    if (typeof old[key] === 'boolean') next[key] = old[key];
  };

  if (Array.isArray(old.markers)) {
    const defaultIds = new Set(DEFAULT_MARKERS.map((m) => m.id));
    const own = old.markers.filter((m) => isPlainObject(m) && !defaultIds.has(m.id));
    next.markers = [...deepCopy(DEFAULT_MARKERS), ...deepCopy(own)];
  }
  if (has('language')) next.language = old.language;
  // An empty list is truthy, so it is taken over too.
  ['customPingTargets', 'pinnedPingTargets'].forEach(takeWhenSet);
  next.weather = mergeOver(next.weather, old.weather);
  ['minimiseToTray', 'trayTitle', 'launchAtLogin'].forEach(takeWhenBoolean);

  const oldSession = objectOr(old.session);
  next.session = {
    ...mergeOver(next.session, oldSession),
    scheduledSpeedTests: mergeOver(next.session.scheduledSpeedTests, oldSession.scheduledSpeedTests),
  };
  next.appearance = mergeOver(next.appearance, old.appearance);
  next.network = mergeOver(next.network, old.network);
  next.notifications = mergeNotifications(DEFAULT_NOTIFICATIONS, old.notifications);
  ['iperfServers', 'myIperfServer', 'iperfHistory'].forEach(takeWhenSet);
  takeWhenBoolean('showPublicIperfServers');

  const oldRetention = objectOr(old.retention);
  next.retention = mergeOver(next.retention, oldRetention);
  if (oldRetention.days !== undefined && oldRetention.backgroundDays === undefined) {
    next.retention.backgroundDays = oldRetention.days;
  }
  delete next.retention.days;

  next.polling = mergeOver(next.polling, old.polling);
  ['devices', 'clientDevices'].forEach(takeWhenSet);
  next.analytics = mergeOver(next.analytics, old.analytics);
  next.hardware_insights = mergeOver(next.hardware_insights, old.hardware_insights);
  takeWhenBoolean('translationMode');
  if (typeof old.uiScale === 'number' && Number.isFinite(old.uiScale)) next.uiScale = old.uiScale;
  if (typeof old.language_set === 'boolean') next.language_set = old.language_set;
  else if (typeof old.onboarding_language_set === 'boolean') next.language_set = old.onboarding_language_set;
  takeWhenSet('starlinkPerformance');
  next.privacy = mergeOver(next.privacy, old.privacy);
  next.location = mergeOver(next.location, old.location);
  next.geolocation = mergeOver(next.geolocation, old.geolocation);

  const { manualLat, manualLon } = next.weather;
  const hasManual = (v) => v !== null && v !== undefined && v !== 0;
  if ((next.location.lat === null || next.location.lat === 0) && hasManual(manualLat) && hasManual(manualLon)) {
    next.location = { ...next.location, lat: manualLat, lon: manualLon, source: 'manual' };
  }
  next.version = CONFIG_VERSION;
  return next;
}
