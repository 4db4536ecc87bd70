// The router view's data model: trend samples built from router status answers, the router's
// identity, the per-router history buffer, the rolling window, holes to fill from the store and
// the chart series. Pure functions and small classes, no page or back-end access.

import { isObject, pick, pickObject, readNumber } from '../live/values.js';

export const HISTORY_CAPACITY = 8640;
export const BACKFILL_FLOOR_MS = 8_640_000;
export const HISTORY_AGE_MS = 86_400_000;
export const WINDOW_GAP_MS = 25_000;
export const WINDOW_SIZE = 30;
export const HOLE_MS = 90_000;
export const CHART_GAP_MS = 95_000;
export const CHART_POINTS = 360;

// Alert flags in bitmask order (bit 0 first).
export const ALERT_FLAGS = [
  'thermal_throttle', 'install_pending', 'freshly_fused', 'lan_eth_slow_link_10', 'lan_eth_slow_link_100',
  'wan_eth_poor_connection', 'mesh_topology_changing_often', 'mesh_unreliable_backhaul', 'radius_missing_process',
  'eth_switch_error', 'poe_on_dish_unreachable', 'poe_fuse_blown', 'poe_router_overcurrent', 'poe_off_current_nominal',
  'poe_vin_overvoltage', 'poe_vin_undervoltage', 'high_cable_ping_drop_rate', 'sandbox_disabled',
  'only_overflight_blocked', 'offline_networks_disabled', 'wired_mesh_not_using_wan_iface',
];

export const camelOf = (snake) => snake.replace(/_([a-z0-9])/g, (_, ch) => ch.toUpperCase());

// A status field under its JSON name or its field name; field names put "_" before a number
// that ends a word ("dish_ping_drop_rate_5m", "rf_2ghz_status") but not inside one ("ipv6").
export function field(source, camel) {
  const value = pick(source, camel);
  if (value !== undefined || !isObject(source)) return value;
  const snake = camel.replace(/([A-Z])/g, (ch) => `_${ch.toLowerCase()}`);
  return source[snake.replace(/(?<!ipv)(?<=[a-z])(\d+[a-z]*)(?=_|$)/g, '_$1')];
}

// A flag of the alerts object under its field name or its JSON name.
export function alertFlag(alerts, flag) {
  if (!isObject(alerts)) return undefined;
  if (alerts[flag] !== undefined) return alerts[flag];
  return alerts[camelOf(flag)];
}

export function alertBits(alerts) {
  let bits = 0;
  ALERT_FLAGS.forEach((flag, bit) => {
    if (alertFlag(alerts, flag) === true) bits = (bits | (1 << bit)) >>> 0;
  });
  return bits;
}

// The status object of a router answer: its "wifiGetStatus" member, or the whole object.
export function routerStatusOf(payload) {
  return pickObject(payload, 'wifiGetStatus') ?? (isObject(payload) ? payload : null);
}

const IDENTITY_DROP = /[^A-Za-z0-9_-]/g;

export function routerIdentity(status) {
  if (!isObject(status)) return null;
  const dishId = pick(status, 'dishId');
  if (typeof dishId === 'string' && dishId !== '') {
    const id = dishId.replace(IDENTITY_DROP, '');
    return id === '' ? null : id;
  }
  const info = pickObject(status, 'deviceInfo');
  const hw = pick(info, 'hardwareVersion');
  const sw = pick(info, 'softwareVersion');
  const text = (v) => (typeof v === 'string' ? v : '');
  if (text(hw) === '' && text(sw) === '') return null;
  const id = `router-${text(hw)}-${text(sw)}`.replace(IDENTITY_DROP, '');
  return id === '' ? null : id;
}

// A number, or null when missing, not numeric or 0.
function latencyOf(status, key) {
  const value = readNumber(field(status, key), 0);
  return value === 0 ? null : value;
}

const dropOf = (status, key) => readNumber(field(status, key), 0);

function numberOrNull(value) {
  if (value === null || value === undefined || value === '') return null;
  const n = readNumber(value, NaN);
  return Number.isFinite(n) ? n : null;
}

// The first text field named "json" at most `depth` levels below `node`.
function findJsonText(node, depth) {
  if (!isObject(node) && !Array.isArray(node)) return null;
  for (const [key, value] of Object.entries(node)) {
    if (key === 'json' && typeof value === 'string') return value;
  }
  if (depth <= 1) return null;
  for (const value of Object.values(node)) {
    const found = findJsonText(value, depth - 1);
    if (found !== null) return found;
  }
  return null;
}

// Radio temperatures of a wifi_self_test answer.
export function selfTestTemperatures(answer) {
  const temps = { radio_2ghz_temp: null, radio_5ghz_temp: null, radio_5ghz_high_temp: null };
  if (!isObject(answer)) return temps;
  const test = pickObject(answer, 'wifiSelfTest') ?? answer;
  const rf = isObject(test.rf) ? test.rf : null;
  if (rf) {
    temps.radio_2ghz_temp = numberOrNull(rf['2ghz_temp_celsius'] ?? rf.temp2ghzCelsius);
    temps.radio_5ghz_temp = numberOrNull(rf['5ghz_temp_celsius'] ?? rf.temp5ghzCelsius);
    temps.radio_5ghz_high_temp = numberOrNull(rf['5ghz_high_temp_celsius'] ?? rf.temp5ghzHighCelsius);
  }
  if (temps.radio_2ghz_temp === null) {
    const text = findJsonText(test, 4);
    if (text !== null) {
      try {
        const parsed = JSON.parse(text);
        if (isObject(parsed)) {
          temps.radio_2ghz_temp ??= numberOrNull(parsed.Radio2GhzTemp);
          temps.radio_5ghz_temp ??= numberOrNull(parsed.Radio5GhzTemp);
          temps.radio_5ghz_high_temp ??= numberOrNull(parsed.Radio5GhzHighTemp);
        }
      } catch {
        // Unparsable text is ignored.
      }
    }
  }
  temps.radio_2ghz_temp ??= numberOrNull(test.Radio2GhzTemp ?? test.radio_2ghz_temp);
  temps.radio_5ghz_temp ??= numberOrNull(test.Radio5GhzTemp ?? test.radio_5ghz_temp);
  temps.radio_5ghz_high_temp ??= numberOrNull(test.Radio5GhzHighTemp ?? test.radio_5ghz_high_temp);
  return temps;
}

export function buildSample(status, selfTest, t) {
  const temps = selfTestTemperatures(selfTest);
  return {
    t,
    dish_latency: latencyOf(status, 'dishPingLatencyMs'),
    pop_latency: latencyOf(status, 'popPingLatencyMs'),
    pop_ipv6_latency: latencyOf(status, 'popIpv6PingLatencyMs'),
    internet_latency: latencyOf(status, 'pingLatencyMs'),
    dish_drop: dropOf(status, 'dishPingDropRate'),
    dish_drop_5m: dropOf(status, 'dishPingDropRate5m'),
    pop_drop: dropOf(status, 'popPingDropRate'),
    pop_drop_5m: dropOf(status, 'popPingDropRate5m'),
    pop_ipv6_drop: dropOf(status, 'popIpv6PingDropRate'),
    pop_ipv6_drop_5m: dropOf(status, 'popIpv6PingDropRate5m'),
    internet_drop: dropOf(status, 'pingDropRate'),
    internet_drop_5m: dropOf(status, 'pingDropRate5m'),
    ...temps,
    alerts: alertBits(pickObject(status, 'alerts')),
  };
}

// A stored router_metrics row as a sample.
export function sampleFromMetricRow(row) {
  const n = (v) => numberOrNull(v);
  return {
    t: readNumber(row?.timestamp, 0),
    dish_latency: n(row?.dishLatency),
    pop_latency: n(row?.popLatency),
    pop_ipv6_latency: n(row?.popIpv6Latency),
    internet_latency: n(row?.internetLatency),
    dish_drop: n(row?.dishDrop) ?? 0,
    dish_drop_5m: null,
    pop_drop: n(row?.popDrop) ?? 0,
    pop_drop_5m: null,
    pop_ipv6_drop: n(row?.popIpv6Drop) ?? 0,
    pop_ipv6_drop_5m: null,
    internet_drop: n(row?.internetDrop) ?? 0,
    internet_drop_5m: null,
    radio_2ghz_temp: null,
    radio_5ghz_temp: null,
    radio_5ghz_high_temp: null,
    alerts: 0,
  };
}

const isSample = (s) => isObject(s) && typeof s.t === 'number' && Number.isFinite(s.t);

export class RouterHistoryBuffer {
  constructor(samples = [], capacity = HISTORY_CAPACITY) {
    this.capacity = capacity;
    this.samples = samples.filter(isSample).sort((a, b) => a.t - b.t).slice(-capacity);
  }

  static fromText(text) {
    try {
      const parsed = JSON.parse(text);
      return new RouterHistoryBuffer(Array.isArray(parsed) ? parsed : []);
    } catch {
      return new RouterHistoryBuffer();
    }
  }

  get size() {
    return this.samples.length;
  }

  newest() {
    return this.samples.length > 0 ? this.samples[this.samples.length - 1] : null;
  }

  push(sample) {
    this.samples.push(sample);
    if (this.samples.length > this.capacity) this.samples.splice(0, this.samples.length - this.capacity);
  }

  prune(ageMs, now) {
    const cutoff = now - ageMs;
    this.samples = this.samples.filter((s) => s.t >= cutoff);
  }

  // Adds the samples whose time (to the whole second) is not present yet; returns how many.
  merge(list) {
    const seconds = new Set(this.samples.map((s) => Math.round(s.t / 1000)));
    let added = 0;
    for (const sample of list) {
      if (!isSample(sample)) continue;
      const key = Math.round(sample.t / 1000);
      if (seconds.has(key)) continue;
      seconds.add(key);
      this.samples.push(sample);
      added += 1;
    }
    this.samples.sort((a, b) => a.t - b.t);
    if (this.samples.length > this.capacity) this.samples = this.samples.slice(-this.capacity);
    return added;
  }

  toText() {
    return JSON.stringify(this.samples);
  }
}

export class RollingWindow {
  constructor(size = WINDOW_SIZE) {
    this.size = size;
    this.samples = [];
  }

  clear() {
    this.samples = [];
  }

  last() {
    return this.samples.length > 0 ? this.samples[this.samples.length - 1] : null;
  }

  // Restarts when the sample comes more than the window gap after the last one.
  add(sample) {
    const last = this.last();
    if (last && sample.t - last.t > WINDOW_GAP_MS) this.clear();
    this.samples.push(sample);
    if (this.samples.length > this.size) this.samples.shift();
  }

  rebuild(samples) {
    this.clear();
    for (const sample of samples.slice(-this.size)) this.add(sample);
  }

  average(key) {
    const values = this.samples.map((s) => s[key]).filter((v) => typeof v === 'number' && Number.isFinite(v));
    return values.length > 0 ? values.reduce((a, b) => a + b, 0) / values.length : null;
  }
}

const AVERAGED = [
  ['dish_latency', 'dishPingLatencyMs', 'dish_ping_latency_ms'],
  ['pop_latency', 'popPingLatencyMs', 'pop_ping_latency_ms'],
  ['pop_ipv6_latency', 'popIpv6PingLatencyMs', 'pop_ipv6_ping_latency_ms'],
  ['internet_latency', 'pingLatencyMs', 'ping_latency_ms'],
];

// A copy of the status whose four latencies are the window's averages.
export function averagedStatus(status, window) {
  if (!isObject(status) || !window || window.samples.length === 0) return status;
  const copy = { ...status };
  for (const [key, camel, snake] of AVERAGED) {
    const avg = window.average(key);
    if (avg === null) continue;
    copy[camel] = avg;
    copy[snake] = avg;
  }
  return copy;
}

// The stretches of the last day without samples, as [from, to] pairs.
export function findHoles(samples, now) {
  const dayStart = now - HISTORY_AGE_MS;
  const floor = now - BACKFILL_FLOOR_MS;
  const holes = [];
  for (let i = 1; i < samples.length; i += 1) {
    const prev = samples[i - 1];
    const cur = samples[i];
    if (cur.t >= dayStart && cur.t - prev.t > HOLE_MS) holes.push([Math.max(prev.t + 1000, floor), cur.t - 1000]);
  }
  if (samples.length === 0) {
    holes.push([now - 3_600_000, now]);
  } else {
    const newest = samples[samples.length - 1];
    if (now - newest.t > HOLE_MS) holes.push([Math.max(newest.t + 1000, floor), now]);
  }
  return holes.filter(([from, to]) => to > from);
}

// The chart points of one key: at most CHART_POINTS (averaged in buckets beyond), with a null
// point inserted wherever two points are further apart than the gap so that the line breaks.
export function chartSeries(samples, key, factor = 1) {
  if (samples.length === 0) return [];
  let points;
  let downsampled = false;
  if (samples.length > CHART_POINTS) {
    downsampled = true;
    points = [];
    const first = samples[0].t;
    const w = (samples[samples.length - 1].t - first) / CHART_POINTS;
    let b = first;
    let sum = 0;
    let count = 0;
    for (const sample of samples) {
      if (w > 0 && sample.t >= b + w && count > 0) {
        points.push({ t: Math.round(b + w / 2), v: sum / count });
        b += w * Math.floor((sample.t - b) / w);
        sum = 0;
        count = 0;
      }
      const v = sample[key];
      if (typeof v === 'number' && Number.isFinite(v)) {
        sum += v;
        count += 1;
      }
    }
    if (count > 0) points.push({ t: Math.round(b + w / 2), v: sum / count });
  } else {
    points = samples.map((s) => ({ t: s.t, v: typeof s[key] === 'number' && Number.isFinite(s[key]) ? s[key] : null }));
  }
  let gap = CHART_GAP_MS;
  if (downsampled && points.length >= 2) {
    gap = Math.max(CHART_GAP_MS, (2.5 * (samples[samples.length - 1].t - samples[0].t)) / points.length);
  }
  const out = [];
  for (let i = 0; i < points.length; i += 1) {
    const p = points[i];
    if (i > 0 && p.t - points[i - 1].t > gap) out.push({ x: points[i - 1].t + 1, y: null });
    out.push({ x: p.t, y: p.v === null ? null : p.v * factor });
  }
  return out;
}
