// Pure pieces of the tools view: path statistics and their comparison, error texts, formats and
// the iPerf server-list values. Nothing here touches the page.

import { hourMinute, timeOfDay } from '../core/time-text.js';
import { binaryByteText, numberText } from '../core/number-text.js';

// ‘[2001:db8::1]’ → 2001:db8::1; anything else trimmed and unchanged.
export function unbracket(text) {
  const trimmed = String(text ?? '').trim();
  if (trimmed.length > 2 && trimmed.startsWith('[') && trimmed.endsWith(']')) return trimmed.slice(1, -1);
  return trimmed;
}

const finite = (v) => typeof v === 'number' && Number.isFinite(v);

export function summarizePingSamples(samples) {
  const list = Array.isArray(samples) ? samples : [];
  const n = list.length;
  const latencies = list.map((s) => s?.latencyMs).filter(finite);
  const lossPct = n === 0 ? 0 : ((n - latencies.length) / n) * 100;
  if (latencies.length === 0) return { minMs: null, avgMs: null, maxMs: null, lossPct, samples: n };
  const sum = latencies.reduce((a, b) => a + b, 0);
  return { minMs: Math.min(...latencies), avgMs: sum / latencies.length, maxMs: Math.max(...latencies), lossPct, samples: n };
}

// The device statistics from a native_ping_multi answer (or null when the call failed).
export function deviceStatsFrom(answer, count) {
  if (!answer) return { minMs: null, avgMs: null, maxMs: null, lossPct: 100, samples: count };
  const num = (v) => (finite(v) ? v : null);
  return {
    minMs: num(answer.min),
    avgMs: num(answer.avg),
    maxMs: num(answer.max),
    lossPct: finite(answer.packetLoss) ? answer.packetLoss : 100,
    samples: finite(answer.sent) ? answer.sent : count,
  };
}

export function comparePingPaths(device, router) {
  if (!router) return 'router-unavailable';
  const dAvg = (device?.avgMs ?? 0) - (router.avgMs ?? 0);
  const dLoss = (device?.lossPct ?? 0) - (router.lossPct ?? 0);
  const deviceClean = (device?.lossPct ?? 0) <= 1;
  const routerClean = (router.lossPct ?? 0) <= 1;
  if (deviceClean && routerClean && dAvg < 40) return 'healthy';
  if (routerClean && (dLoss >= 3 || dAvg >= 60)) return 'local-network';
  if ((router.lossPct ?? 0) >= 3) return 'upstream';
  return 'inconclusive';
}

const ERROR_RULES = [
  [['unknown host', 'could not find host'], 'tools.errors.dnsLookupFailed'],
  [['Network is unreachable'], 'tools.errors.networkUnreachable'],
  [['Permission denied'], 'tools.errors.permissionDenied'],
  [['Invalid address'], 'tools.errors.invalidAddress'],
  [['No route to host'], 'tools.errors.noRoute'],
];

// Plain text: a card escapes it where it goes into markup.
export function friendlyToolError(text, t) {
  const message = text === undefined || text === null ? '' : String(text?.message ?? text);
  if (!message) return t('tools.errors.unknown');
  for (const [parts, key] of ERROR_RULES) {
    if (parts.some((p) => message.includes(p))) return t(key);
  }
  return message;
}

export function formatDuration(ms, t) {
  if (!finite(ms) || ms === 0) return '-';
  if (ms < 1000) return `${Math.round(ms)}${t('utils.units.ms')}`;
  return t('utils.time.s', { n: numberText(ms / 1000, 1) });
}

// The iPerf panel's transferred amount: binary units with two decimals.
export function formatBytes(value, t) {
  return binaryByteText(finite(value) && value > 0 ? value : 0, t);
}

export function timeAgo(timestamp, now, t) {
  const age = Math.max(0, now - timestamp);
  const minutes = Math.floor(age / 60_000);
  if (minutes < 1) return t('tools.timeAgo.justNow');
  if (minutes < 60) return t('tools.timeAgo.minutesAgo', { count: minutes });
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return t('tools.timeAgo.hoursAgo', { count: hours });
  const days = Math.floor(hours / 24);
  if (days === 1) return t('tools.timeAgo.yesterday');
  return t('tools.timeAgo.daysAgo', { count: days });
}

// "custom:host:port" for an own server, "host:port" for a public one.
export const serverValue = (server) => `${server.isDefault ? '' : 'custom:'}${server.server}:${server.port}`;

export function parseServerValue(value) {
  let text = String(value ?? '');
  const custom = text.startsWith('custom:');
  if (custom) text = text.slice('custom:'.length);
  const at = text.lastIndexOf(':');
  const host = at < 0 ? text : text.slice(0, at);
  const port = Number.parseInt(at < 0 ? '' : text.slice(at + 1), 10);
  return { custom, host, port: Number.isInteger(port) && port > 0 ? port : 5201 };
}

// A whole number 1..65535 from a field's text, or null.
export function readPort(text) {
  const trimmed = String(text ?? '').trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const port = Number(trimmed);
  return port >= 1 && port <= 65535 ? port : null;
}

export const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// Progress fill of a running iperf test, per cent.
export function iperfProgress(elapsedMs, durationS) {
  return clamp(((elapsedMs - 2000) / (durationS * 1000)) * 100, 0, 95);
}

export const clockTime = (ms, seconds = true) => (seconds ? timeOfDay(ms) : hourMinute(ms));
