// Desktop notifications raised by the page itself: a finished session recording and a change
// of the weather's impact level (the collector raises its own threshold notifications).

import { timeUnit } from '../core/time-text.js';
import { numberText } from '../core/number-text.js';

export function durationText(seconds, t) {
  const s = Math.round(Number(seconds) || 0);
  const u = (unit, n) => timeUnit(t, unit, n);
  if (s < 60) return u('s', s);
  if (s < 3600) return `${u('m', Math.floor(s / 60))} ${u('s', s % 60)}`;
  return `${u('h', Math.floor(s / 3600))} ${u('m', Math.floor((s % 3600) / 60))}`;
}

export function sessionFinishedBody({ name, durationSeconds, dataPoints, autoStopped } = {}, t) {
  const parts = [];
  if (name) parts.push(name);
  if (durationSeconds !== undefined && durationSeconds !== null) parts.push(t('notifications.duration', { value: durationText(durationSeconds, t) }));
  if (dataPoints !== undefined && dataPoints !== null) parts.push(t('notifications.dataPoints', { n: dataPoints }));
  if (autoStopped) parts.push(t('notifications.autoStop'));
  return parts.length > 0 ? parts.join(' \u2022 ') : t('notifications.recordingComplete');
}

const RISK_UNITS = { rain: 'mm/h', snow: 'mm/h', wind: 'm/s', cloud: '%' };

export function riskText(risk, t) {
  const value = Number(risk?.value);
  if (risk?.value === undefined || risk?.value === null || !Number.isFinite(value)) return null;
  const type = String(risk.type ?? '');
  if (type === 'cloud') return `${t('notifications.weatherRisk.cloud')} ${numberText(value, 0)}${risk.unit ?? RISK_UNITS.cloud}`;
  if (type in RISK_UNITS) return `${t(`notifications.weatherRisk.${type}`)} ${numberText(value, 1)} ${risk.unit ?? RISK_UNITS[type]}`;
  return `${type} ${numberText(value, 1)}${risk.unit ? ` ${risk.unit}` : ''}`;
}

export function weatherNotice({ level, description, risks } = {}, t) {
  if (level === 'normal') return { title: t('notifications.impactCleared'), body: t('notifications.weatherNormal') };
  const text = typeof description === 'string' && description !== '' ? description[0].toUpperCase() + description.slice(1) : '';
  const riskLine = (Array.isArray(risks) ? risks : []).map((r) => riskText(r, t)).filter(Boolean).join(', ');
  const body = [text, riskLine].filter(Boolean).join(' \u2022 ') || t('notifications.weatherMayImpact');
  return { title: t('notifications.potentialImpact'), body };
}

// deps: invoke, t, bus, settings() (the notifications settings), isActive(), console.
export function createPageNotifications(deps) {
  const { invoke, t, bus } = deps;
  const log = deps.console ?? console;
  const isActive = deps.isActive ?? (() => globalThis.document?.visibilityState === 'visible' && globalThis.document?.hasFocus?.());
  let permission = null;
  let weatherLevel = null;
  const lastShown = new Map();

  async function show(key, title, body) {
    const settings = deps.settings?.() ?? {};
    if (settings.enabled === false) return false;
    if (settings.onlyWhenInactive !== false && isActive()) return false;
    try {
      if (permission === null) {
        permission = (await invoke('plugin:notification|is_permission_granted', {})) === true
          ? 'granted'
          : await invoke('plugin:notification|request_permission', {});
      }
      if (permission !== 'granted') return false;
      await invoke('plugin:notification|notify', { options: { title, body } });
      lastShown.set(key, Date.now());
      return true;
    } catch (error) {
      log.warn('[Notifications] Notification failed:', error);
      return false;
    }
  }

  function sessionFinished(info) {
    if (deps.settings?.()?.session?.finished === false) return Promise.resolve(false);
    return show('session_finished', t('notifications.sessionFinished'), sessionFinishedBody(info, t));
  }

  function weatherRisk(report = {}) {
    const enabled = deps.settings?.()?.weather?.impact !== false;
    const level = report.level ?? null;
    const previous = weatherLevel;
    weatherLevel = level;
    if (!enabled || previous === null || previous === level) return Promise.resolve(false);
    const { title, body } = weatherNotice(report, t);
    return show(`weather_${level}`, title, body);
  }

  bus?.on?.('weather:risk', (report) => { weatherRisk(report); });

  return { show, sessionFinished, weatherRisk, lastShown: (key) => lastShown.get(key) ?? null };
}
