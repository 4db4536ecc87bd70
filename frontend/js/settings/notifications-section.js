// Settings → Notifications: the switches and thresholds of the `notifications` record, and the
// registration that hands them to the collector (set_collector_notifications).

import { THRESHOLDS, parseThreshold } from './settings-format.js';

// The latency row's caption promises this sustain time, so this is the time the collector gets.
export const LATENCY_SUSTAIN_SECONDS = 30;
// The slow-download row's caption says 60+ seconds: the stored sustain time's default.
const DOWNLOAD_SUSTAIN_SECONDS = 60;
const DOWNLOAD_COOLDOWN_MINUTES = 30;

const SWITCHES = [
  ['notifications-enabled', (n) => n.enabled, true],
  ['notifications-only-inactive', (n) => n.onlyWhenInactive, true],
  ['notifications-offline', (n) => n.connectivity?.offline, true],
  ['notifications-online', (n) => n.connectivity?.online, true],
  ['notifications-obstruction', (n) => n.obstruction?.high, true],
  ['notifications-latency', (n) => n.latency?.high, true],
  ['notifications-weather', (n) => n.weather?.impact, true],
  ['notifications-slow-download', (n) => n.download?.slow, false],
  ['notifications-session-finished', (n) => n.session?.finished, true],
];

const NUMBERS = [
  ['threshold-latency-ms', 'latencyMs'],
  ['threshold-obstruction-percent', 'obstructionPercent'],
  ['threshold-download-mbps', 'downloadMbps'],
];

const orDefault = (value, fallback) => (typeof value === 'boolean' ? value : fallback);

// The NotifyConfig the collector reads, from the stored settings and the translator.
export function collectorNotifyConfig(settings, t, windowActive) {
  const n = settings ?? {};
  const th = n.thresholds ?? {};
  const cd = n.cooldowns ?? {};
  const valueText = { value: '{value}' };
  return {
    enabled: orDefault(n.enabled, true),
    onlyWhenInactive: orDefault(n.onlyWhenInactive, true),
    windowActive: Boolean(windowActive),
    connectivityOffline: orDefault(n.connectivity?.offline, true),
    connectivityOnline: orDefault(n.connectivity?.online, true),
    obstructionHigh: orDefault(n.obstruction?.high, true),
    latencyHigh: orDefault(n.latency?.high, true),
    obstructionPercent: th.obstructionPercent ?? THRESHOLDS.obstructionPercent.fallback,
    obstructionSustainSeconds: th.obstructionSustainSeconds ?? 300,
    latencyMs: th.latencyMs ?? THRESHOLDS.latencyMs.fallback,
    latencySustainSeconds: LATENCY_SUSTAIN_SECONDS,
    obstructionCooldownMinutes: cd.obstructionMinutes ?? 60,
    latencyCooldownMinutes: cd.latencyMinutes ?? 30,
    onlineConfirmSeconds: n.timing?.onlineConfirmSeconds ?? 5,
    offlineText: { title: t('notifications.connectionLost'), body: t('notifications.terminalOffline') },
    onlineText: { title: t('notifications.connectionRestored'), body: t('notifications.terminalBackOnline') },
    obstructionText: { title: t('notifications.highObstruction'), body: t('notifications.obstructionAt', valueText) },
    latencyText: { title: t('notifications.highLatency'), body: t('notifications.latencyAt', valueText) },
    downloadSlow: orDefault(n.download?.slow, false),
    downloadMbps: th.downloadMbps ?? THRESHOLDS.downloadMbps.fallback,
    downloadSustainSeconds: th.downloadSustainSeconds ?? DOWNLOAD_SUSTAIN_SECONDS,
    downloadCooldownMinutes: cd.downloadMinutes ?? DOWNLOAD_COOLDOWN_MINUTES,
    downloadText: { title: t('notifications.slowDownload'), body: t('notifications.downloadAt', valueText) },
  };
}

// ctx: { invoke, config, t, document, console }
export function createNotificationsSection(ctx) {
  const { invoke, config, t } = ctx;
  const doc = ctx.document ?? globalThis.document;
  const log = ctx.console ?? console;
  const el = (id) => doc.getElementById(id);
  const windowActive = () => doc.visibilityState !== 'hidden' && (typeof doc.hasFocus !== 'function' || doc.hasFocus());

  async function register() {
    try {
      const configJson = JSON.stringify(collectorNotifyConfig(config.getNotificationSettings(), t, windowActive()));
      await invoke('set_collector_notifications', { configJson });
    } catch (error) {
      log.error('[Notifications] Could not register with the collector:', error);
    }
  }

  function show() {
    const n = config.getNotificationSettings() ?? {};
    for (const [id, read, fallback] of SWITCHES) {
      const box = el(id);
      if (box) box.checked = orDefault(read(n), fallback);
    }
    for (const [id, name] of NUMBERS) {
      const field = el(id);
      if (field) field.value = String(n.thresholds?.[name] ?? THRESHOLDS[name].fallback);
    }
    const desc = el('notifications-latency-desc');
    if (desc) desc.textContent = t('settings.notifications.thresholdAlerts.highLatencyDesc');
  }

  async function refresh() {
    const current = config.getConfig?.()?.notifications;
    if (!current || typeof current !== 'object') {
      config.setNotificationSettings({});
      await config.saveConfig();
    } else if (current.weather?.impact === undefined) {
      config.setNotificationSettings({ weather: { impact: true } });
      await config.saveConfig();
    }
    show();
  }

  function patchFromControls() {
    const checked = (id) => el(id)?.checked === true;
    const number = (id, name) => parseThreshold(name, el(id)?.value);
    return {
      _seeded: true,
      enabled: checked('notifications-enabled'),
      onlyWhenInactive: checked('notifications-only-inactive'),
      connectivity: { offline: checked('notifications-offline'), online: checked('notifications-online') },
      obstruction: { high: checked('notifications-obstruction') },
      latency: { high: checked('notifications-latency') },
      download: { slow: checked('notifications-slow-download') },
      weather: { impact: checked('notifications-weather') },
      session: { finished: checked('notifications-session-finished') },
      thresholds: {
        latencyMs: number('threshold-latency-ms', 'latencyMs'),
        obstructionPercent: number('threshold-obstruction-percent', 'obstructionPercent'),
        downloadMbps: number('threshold-download-mbps', 'downloadMbps'),
      },
    };
  }

  async function onChange() {
    try {
      config.setNotificationSettings(patchFromControls());
      // The fields show what was stored (a default or the clamped value).
      show();
      await config.saveConfig();
      await register();
    } catch (error) {
      log.error('[Index] Failed to save notification settings:', error);
    }
  }

  function bind() {
    for (const [id] of [...SWITCHES, ...NUMBERS]) el(id)?.addEventListener('change', onChange);
  }

  return { bind, refresh, register, onChange };
}
