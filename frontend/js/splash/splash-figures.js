// What the splash reads from the dish's answers, and its version line. Pure functions.

import { jsonOrNull } from '../core/json.js';

export const DEFAULT_DISH_ADDRESS = '192.168.100.1:9200';
export const DEFAULT_ROUTER_ADDRESS = '192.168.1.1:9000';

// Reads key in camelCase, else in snake_case.
function pick(object, camel) {
  if (!object || typeof object !== 'object') return undefined;
  if (object[camel] !== undefined) return object[camel];
  return object[camel.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`)];
}

// { satellites, latency, obstruction } as display texts (null when unknown) from a get_status answer.
export function statusFigures(answer) {
  const root = jsonOrNull(answer);
  if (!root || typeof root !== 'object') return { satellites: null, latency: null, obstruction: null };
  const status = pick(root, 'dishGetStatus') ?? root;
  const sats = Number(pick(pick(status, 'gpsStats'), 'gpsSats'));
  const latency = Number(pick(status, 'popPingLatencyMs') ?? 0);
  const fraction = Number(pick(pick(status, 'obstructionStats'), 'fractionObstructed') ?? 0);
  return {
    satellites: Number.isFinite(sats) ? String(Math.round(sats)) : null,
    latency: Number.isFinite(latency) ? String(Math.round(latency)) : null,
    obstruction: Number.isFinite(fraction) ? (fraction * 100).toFixed(1) : null,
  };
}

// The latest power reading in watts from a get_history answer, or null when not above 0.
export function latestPowerWatts(answer) {
  const root = jsonOrNull(answer);
  if (!root || typeof root !== 'object') return null;
  const history = pick(root, 'dishGetHistory') ?? root;
  const power = pick(history, 'powerIn');
  if (!Array.isArray(power) || power.length === 0) return null;
  const current = Number(pick(history, 'current') ?? 0);
  const length = power.length;
  const index = ((((Number.isFinite(current) ? Math.trunc(current) : 0) - 1) % length) + length) % length;
  const value = Number(power[index]);
  return Number.isFinite(value) && value > 0 ? value : null;
}

// The latest power reading in watts as rounded text, or null.
export function latestPower(answer) {
  const watts = latestPowerWatts(answer);
  return watts === null ? null : String(Math.round(watts));
}

const SYSTEM_NAMES = { darwin: 'macOS', linux: 'Linux', windows_nt: 'Windows' };

// "v1.2.3 · Linux"; "v1.2.3" without a system; "" without a version.
export function versionLine(version, system) {
  if (!version) return '';
  if (!system) return `v${version}`;
  const name = SYSTEM_NAMES[String(system).toLowerCase()] ?? system;
  return `v${version} \u00b7 ${name}`;
}

// Resolves with the promise's answer, or with `fallback` when it fails or takes longer than ms.
export function withTimeout(promiseFactory, ms, fallback, clock = globalThis) {
  return new Promise((resolve) => {
    const timer = clock.setTimeout(() => resolve(fallback), ms);
    Promise.resolve()
      .then(promiseFactory)
      .then(
        (value) => { clock.clearTimeout(timer); resolve(value); },
        () => { clock.clearTimeout(timer); resolve(fallback); },
      );
  });
}
