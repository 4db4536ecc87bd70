// The satellite store of the constellation view: SGP4 elements for every satellite, their
// propagation to ground points, the orbital shells and launches, the ground stations and the
// nearest-satellite match against the dish's boresight. `sat` is the SGP4 library (satellite.js).

import { parseOMMJSON } from './omm.js';
import { invokeJson } from '../commands.js';
import { timeUnit } from '../core/time-text.js';

export const SHELL_BANDS = Object.freeze([
  { id: '97', label: '97°', above: 80, rgb: [80, 220, 120] },
  { id: '70', label: '70°', above: 60, rgb: [80, 160, 255] },
  { id: '53', label: '53°', above: 50.5, rgb: [255, 160, 40] },
  { id: '48', label: '48°', above: 45.5, rgb: [235, 215, 60] },
  { id: '43', label: '43°', above: 40, rgb: [255, 100, 200] },
  { id: '38', label: '38°', above: 35, rgb: [40, 210, 190] },
  { id: '30', label: '30°', above: -Infinity, rgb: [160, 120, 255] },
]);

export const MIN_ELEVATION_DEG = 10;
export const REFRESH_AGE_MS = 1_800_000;
const DEG = Math.PI / 180;

export function shellFor(inclinationDeg) {
  return SHELL_BANDS.find((band) => inclinationDeg > band.above).id;
}

// WGS84 point at the ground below (lon, lat) in radians, Earth-fixed metres.
const WGS84_A = 6378137.0;
const WGS84_E2 = 0.00669437999014;
export function groundPoint(lonRad, latRad, height = 0) {
  const sinLat = Math.sin(latRad);
  const n = WGS84_A / Math.sqrt(1 - WGS84_E2 * sinLat * sinLat);
  return {
    x: (n + height) * Math.cos(latRad) * Math.cos(lonRad),
    y: (n + height) * Math.cos(latRad) * Math.sin(lonRad),
    z: (n * (1 - WGS84_E2) + height) * sinLat,
  };
}

export function confidenceOf(distanceDeg, closeCount) {
  if (distanceDeg > 50) return 'NoMatch';
  if (distanceDeg < 10 && closeCount <= 3) return 'High';
  if (distanceDeg < 25) return 'Medium';
  return 'Low';
}

export function angularDistanceDeg(azB, elB, azS, elS) {
  const c = Math.sin(elB) * Math.sin(elS) + Math.cos(elB) * Math.cos(elS) * Math.cos(azB - azS);
  return Math.acos(Math.min(1, Math.max(-1, c))) / DEG;
}

const round1 = (v) => Math.round(v * 10) / 10;
const normAz = (deg) => ((deg % 360) + 360) % 360;

// The dish's boresight from the live record, or null when there is none to match against.
export function boresightFrom(record) {
  if (!record?.dishOnline || !record.alignment) return null;
  const a = record.alignment;
  const azimuth = normAz(Number(a.boresightAzimuthDeg) || 0);
  const elevation = Number(a.boresightElevationDeg) || 0;
  if (azimuth === 0 && elevation === 0) return null;
  const desiredAz = a.desiredBoresightAzimuthDeg;
  const desiredEl = a.desiredBoresightElevationDeg;
  return {
    azimuth,
    elevation,
    desiredAzimuth: Number.isFinite(desiredAz) ? normAz(desiredAz) : azimuth,
    desiredElevation: Number.isFinite(desiredEl) ? desiredEl : elevation,
  };
}

// Round-trip check of a match against the measured latency; null when there is nothing to check.
export function roundTripCheck(slantRangeKm, latencyMs, online) {
  if (!online || !(latencyMs > 0) || !Number.isFinite(slantRangeKm)) return null;
  const expected = ((2 * slantRangeKm) / 299792.458) * 1000 + 3;
  return { expectedMs: round1(expected), plausible: latencyMs >= 0.8 * expected };
}

export function needsRefresh(fetchedAt, now = Date.now()) {
  return !Number.isFinite(fetchedAt) || now - fetchedAt >= REFRESH_AGE_MS;
}

// "3h 5m", "42m", "—" in English; the units of the interface language.
export function ageText(ms, t) {
  if (!Number.isFinite(ms) || ms < 0) return '—';
  const minutes = Math.floor(ms / 60000);
  const m = timeUnit(t, 'm', minutes % 60);
  return minutes >= 60 ? `${timeUnit(t, 'h', Math.floor(minutes / 60))} ${m}` : m;
}

export function ageClass(ms) {
  if (ms < 11_700_000) return 'success';
  if (ms < 23_400_000) return 'warning';
  return 'error';
}

export function createConstellation({ sat, now = () => Date.now(), log = console } = {}) {
  const store = new Map();
  let stations = [];
  let resetRequested = true;
  let lastPropagation = 0;
  let bookkeeping = null;
  let failure = null;

  function buildStore(entries) {
    store.clear();
    for (const entry of entries) {
      try {
        const satrec = sat.twoline2satrec(entry.line1, entry.line2);
        if (!satrec || satrec.error) continue;
        store.set(entry.norad_id, {
          satrec, name: entry.name, norad_id: entry.norad_id, supplemental: entry.supplemental, launch: entry.launch,
          shell: shellFor(satrec.inclo / DEG), cartesian: null, prevCartesian: null,
          currentLat: null, currentLon: null, currentAltKm: null, currentEci: null,
        });
      } catch {
        // skipped
      }
    }
    resetRequested = true;
    propagateAll();
    return store.size;
  }

  function propagateOne(s, date, gmst) {
    try {
      const pv = sat.propagate(s.satrec, date);
      const position = pv && pv.position;
      if (!position || typeof position !== 'object') {
        s.cartesian = null;
        s.prevCartesian = null;
        return;
      }
      const gd = sat.eciToGeodetic(position, gmst);
      const lon = sat.degreesLong(gd.longitude);
      const lat = sat.degreesLat(gd.latitude);
      if (Number.isNaN(lon) || Number.isNaN(lat)) {
        s.cartesian = null;
        s.prevCartesian = null;
        return;
      }
      s.currentLat = lat;
      s.currentLon = lon;
      s.currentAltKm = gd.height;
      s.currentEci = position;
      s.prevCartesian = resetRequested ? null : s.cartesian;
      s.cartesian = groundPoint(gd.longitude, gd.latitude, 0);
    } catch {
      s.cartesian = null;
      s.prevCartesian = null;
    }
  }

  function propagateAll() {
    const t = now();
    const date = new Date(t);
    const gmst = sat.gstime(date);
    for (const s of store.values()) propagateOne(s, date, gmst);
    resetRequested = false;
    lastPropagation = t;
    return t;
  }

  // Ground track points (every stepS seconds from fromS to toS around t).
  function groundTrack(id, t = now(), fromS = -2700, toS = 2700, stepS = 10) {
    const s = store.get(id);
    if (!s) return null;
    const points = [];
    for (let dt = fromS; dt <= toS; dt += stepS) {
      const date = new Date(t + dt * 1000);
      try {
        const pv = sat.propagate(s.satrec, date);
        if (!pv?.position || typeof pv.position !== 'object') continue;
        const gd = sat.eciToGeodetic(pv.position, sat.gstime(date));
        points.push({ dt, point: groundPoint(gd.longitude, gd.latitude, 0) });
      } catch {
        // a gap
      }
    }
    return points;
  }

  function setStations(list) {
    stations = (Array.isArray(list) ? list : [])
      .filter((g) => g && Number.isFinite(g.lat) && Number.isFinite(g.lng))
      .map((g) => ({
        town: typeof g.town === 'string' ? g.town : '',
        operational: g.ka?.operational === true,
        eOperational: g.e?.operational === true,
        cartesian: groundPoint(g.lng * DEG, g.lat * DEG, 0),
      }));
    return stations.length;
  }

  // {match, visible} for a dish position {lat, lon, alt (m)} and a boresight (degrees).
  function match(dish, boresight) {
    if (!boresight || !dish || !Number.isFinite(dish.lat) || !Number.isFinite(dish.lon)) return { match: null, visible: [] };
    const t = now();
    const date = new Date(t);
    const gmst = sat.gstime(date);
    const observer = { latitude: dish.lat * DEG, longitude: dish.lon * DEG, height: (Number(dish.alt) || 0) / 1000 };
    const visible = [];
    for (const s of store.values()) {
      if (!s.currentEci) continue;
      const look = sat.ecfToLookAngles(observer, sat.eciToEcf(s.currentEci, gmst));
      if (!(look.elevation >= MIN_ELEVATION_DEG * DEG - 1e-12)) continue;
      visible.push({
        norad_id: s.norad_id, name: s.name, azimuth: look.azimuth, elevation: look.elevation, range: look.rangeSat,
        lat: s.currentLat, lon: s.currentLon, altKm: s.currentAltKm,
      });
    }
    const azB = boresight.azimuth * DEG;
    const elB = boresight.elevation * DEG;
    let best = null;
    let closeCount = 0;
    for (const v of visible) {
      v.angularDistance = angularDistanceDeg(azB, elB, v.azimuth, v.elevation);
      if (v.angularDistance < 10) closeCount += 1;
      if (!best || v.angularDistance < best.angularDistance) best = v;
    }
    if (!best) return { match: null, visible };
    return {
      visible,
      match: {
        norad_id: best.norad_id, name: best.name, angular_distance_deg: round1(best.angularDistance),
        slant_range_km: round1(best.range), slant_range_exact_km: best.range, satellite_lat: best.lat, satellite_lon: best.lon,
        satellite_alt_km: best.altKm, confidence: confidenceOf(best.angularDistance, closeCount), timestamp_ms: t,
        azimuth_deg: round1(normAz(best.azimuth / DEG)), elevation_deg: round1(best.elevation / DEG),
      },
    };
  }

  function launchGroups() {
    const groups = new Map();
    for (const s of store.values()) {
      if (!s.supplemental) continue;
      if (!groups.has(s.launch)) groups.set(s.launch, []);
      groups.get(s.launch).push(s.norad_id);
    }
    return [...groups.entries()]
      .map(([launch, ids]) => ({ launch, ids }))
      .sort((a, b) => {
        if (a.launch === null) return b.launch === null ? 0 : 1;
        if (b.launch === null) return -1;
        return a.launch < b.launch ? 1 : a.launch > b.launch ? -1 : 0;
      });
  }

  function shellCounts() {
    const counts = Object.fromEntries(SHELL_BANDS.map((b) => [b.id, 0]));
    for (const s of store.values()) if (!s.supplemental) counts[s.shell] += 1;
    return counts;
  }

  // fetch_tle_data → TLE entries. A failed or empty fetch gives an empty list; a failure keeps
  // its reason for the status bar, and the bookkeeping of a set already shown stays.
  async function loadDataset(invoke) {
    try {
      const answer = await invokeJson('fetch_tle_data', {}, invoke);
      failure = null;
      const entries = parseOMMJSON(answer?.records);
      if (entries.length > 0) {
        bookkeeping = {
          fetchedAt: answer.fetchedAt, source: answer.source, freshness: answer.freshness,
          newestEpoch: answer.newestEpoch ?? null, loadedAt: now(),
        };
        log.log?.(`[StarlinkViewer] Loaded ${entries.length} satellites (${answer.source}, ${answer.freshness})`);
        return entries;
      }
    } catch (error) {
      log.warn?.('[StarlinkViewer] IPC TLE fetch failed:', error);
      failure = String(error?.message ?? error);
    }
    if (store.size === 0) bookkeeping = null;
    return [];
  }

  return {
    store,
    stations: () => stations,
    buildStore,
    propagateAll,
    requestReset: () => { resetRequested = true; },
    lastPropagation: () => lastPropagation,
    groundTrack,
    setStations,
    match,
    launchGroups,
    shellCounts,
    loadDataset,
    bookkeeping: () => bookkeeping,
    failure: () => failure,
    clear: () => { store.clear(); stations = []; },
  };
}
