// Pure helpers of the session module: ids, duration texts, summaries, number texts and
// export file names.

const pad2 = (n) => String(n).padStart(2, '0');
const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);

// "sess_" + epoch ms + "_" + six base-36 characters of a random number.
export function makeSessionId(now = Date.now(), random = Math.random) {
  let tail = random().toString(36).slice(2, 8);
  while (tail.length < 6) tail += '0';
  return `sess_${now}_${tail}`;
}

// Whole seconds as HH:MM:SS; hours are not wrapped at 24.
export function durationText(ms) {
  const total = Math.max(0, Math.floor((isNumber(ms) ? ms : 0) / 1000));
  const h = Math.floor(total / 3600);
  return `${pad2(h)}:${pad2(Math.floor((total % 3600) / 60))}:${pad2(total % 60)}`;
}

// Local time of day with two-digit hours, minutes and seconds, as every view writes it.
export { timeOfDay } from '../core/time-text.js';

export const isoTime = (ms) => new Date(ms).toISOString();

// Mean and extremes over the values that exist, as the store's summary counts them: a missing
// or offline value is left out (never counted as 0), an aggregate without values is 0.
function aggregate(values) {
  const present = values.filter(isNumber);
  if (present.length === 0) return { avg: 0, max: 0, min: 0, count: 0 };
  const sum = present.reduce((a, b) => a + b, 0);
  return { avg: sum / present.length, max: Math.max(...present), min: Math.min(...present), count: present.length };
}

// The final summary of a sample list (null for an empty list), with the store's keys and rules.
export function summariseSamples(samples) {
  if (!Array.isArray(samples) || samples.length === 0) return null;
  const pick = (key) => aggregate(samples.map((s) => s?.[key]));
  const download = pick('download');
  const upload = pick('upload');
  const latency = pick('latency');
  const drop = pick('dropRate');
  const power = pick('power');
  const best = aggregate(samples.map((s) => s?.latency).filter((v) => isNumber(v) && v > 0));
  return {
    duration: samples[samples.length - 1].timestamp - samples[0].timestamp,
    dataPoints: samples.length,
    avgDownload: download.avg,
    peakDownload: download.max,
    avgUpload: upload.avg,
    peakUpload: upload.max,
    avgLatency: latency.avg,
    bestLatency: best.count > 0 ? best.min : 0,
    avgDropRate: drop.avg,
    peakDropRate: drop.max,
    avgPower: power.avg,
    peakPower: power.max,
  };
}

// The interim summary written while recording, over the same rule.
export function interimSummary(samples) {
  const list = Array.isArray(samples) ? samples : [];
  const download = aggregate(list.map((s) => s?.download));
  const upload = aggregate(list.map((s) => s?.upload));
  const latency = aggregate(list.map((s) => s?.latency));
  return {
    dataPoints: list.length,
    avgDown: download.avg,
    avgUp: upload.avg,
    avgLatency: latency.avg,
    peakDown: download.max,
    peakUp: upload.max,
  };
}

// A value rounded to `decimals`, or the default text when it is missing or not finite.
export function fixedText(value, decimals, fallback) {
  return isNumber(value) ? value.toFixed(decimals) : fallback;
}

// name (or "session") with characters outside [A-Za-z0-9_-] as "_", cut to 50, "-" ms, extension.
export function exportFileName(name, now, extension) {
  const base = Array.from(name || 'session').map((c) => (/[A-Za-z0-9_-]/.test(c) ? c : '_')).join('').slice(0, 50);
  return `${base}-${now}${extension}`;
}

// Index of the sample nearest in time; on equal distance the earlier one.
export function nearestSampleIndex(samples, timestamp) {
  let best = -1;
  let bestDistance = Infinity;
  samples.forEach((s, i) => {
    const d = Math.abs(s.timestamp - timestamp);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  });
  return best;
}

// Great-circle length in metres over consecutive points whose latitude and longitude are both non-zero.
export function routeDistanceMetres(points) {
  const R = 6_371_000;
  const rad = (d) => (d * Math.PI) / 180;
  let total = 0;
  for (let i = 1; i < points.length; i++) {
    const a = points[i - 1];
    const b = points[i];
    if (!a?.lat || !a?.lon || !b?.lat || !b?.lon) continue;
    const dLat = rad(b.lat - a.lat);
    const dLon = rad(b.lon - a.lon);
    const h = Math.sin(dLat / 2) ** 2 + Math.cos(rad(a.lat)) * Math.cos(rad(b.lat)) * Math.sin(dLon / 2) ** 2;
    total += 2 * R * Math.asin(Math.min(1, Math.sqrt(h)));
  }
  return total;
}

// Chart points of an overview as session samples, with the nearest track position (under 60 s) attached.
export function savedSamples(chartData, gpsTrack = []) {
  const samples = (chartData ?? []).map((p) => ({
    timestamp: p.timestamp,
    download: p.download ?? null,
    upload: p.upload ?? null,
    latency: p.latency ?? null,
    dropRate: p.dropRate ?? null,
    power: p.power ?? null,
    satellites: p.satellites ?? null,
    latencyMin: p.latencyMin ?? null,
    latencyMax: p.latencyMax ?? null,
    gps: null,
  }));
  if (!gpsTrack?.length || samples.length === 0) return samples;
  let k = 0;
  for (const s of samples) {
    while (k + 1 < gpsTrack.length && Math.abs(gpsTrack[k + 1].timestamp - s.timestamp) < Math.abs(gpsTrack[k].timestamp - s.timestamp)) k++;
    const point = gpsTrack[k];
    if (Math.abs(point.timestamp - s.timestamp) < 60_000) s.gps = { lat: point.lat, lon: point.lon, alt: point.alt ?? null };
  }
  return samples;
}
