// The dish's obstruction map: colour scale, cell statistics, grading, the report summary and
// the drawing of the grid into a round map.

export const CLEAR_AT = 0.7;
export const PARTIAL_AT = 0.3;

export function colourScale(t) {
  const v = Math.min(1, Math.max(0, Number.isFinite(t) ? t : 0));
  const seg = Math.min(3, Math.floor(v / 0.25));
  const e = (v - seg * 0.25) / 0.25;
  const r = Math.round;
  switch (seg) {
    case 0: return { r: 239, g: r(68 + 95 * e), b: 68 };
    case 1: return { r: r(245 - 11 * e), g: r(158 + 21 * e), b: r(11 - 3 * e) };
    case 2: return { r: r(234 - 200 * e), g: r(179 + 18 * e), b: r(8 + 86 * e) };
    default: return { r: r(34 - 34 * e), g: r(197 + 14 * e), b: r(94 + 144 * e) };
  }
}

const mapped = (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0;

export function snrStats(snrData) {
  const out = { clear: 0, partial: 0, obstructed: 0, unmapped: 0, mean: -1, min: -1, max: -1 };
  let sum = 0;
  let n = 0;
  for (const v of Array.isArray(snrData) ? snrData : []) {
    if (!mapped(v)) {
      out.unmapped += 1;
      continue;
    }
    if (v >= CLEAR_AT) out.clear += 1;
    else if (v >= PARTIAL_AT) out.partial += 1;
    else out.obstructed += 1;
    sum += v;
    n += 1;
    out.min = n === 1 ? v : Math.min(out.min, v);
    out.max = n === 1 ? v : Math.max(out.max, v);
  }
  if (n > 0) out.mean = sum / n;
  return out;
}

// Grading of the obstructed percentage (already in per cent).
export function grade(percent) {
  const p = Number.isFinite(percent) ? percent : 0;
  if (p < 1) return { status: 'utils.obstructionStatus.clear', quality: 'obstruction.excellent', impact: 'obstruction.noDrops', colour: 'text-success' };
  if (p <= 5) return { status: 'utils.obstructionStatus.minor', quality: 'obstruction.good', impact: 'obstruction.minorDrops', colour: 'text-accent' };
  if (p <= 10) return { status: 'utils.obstructionStatus.significant', quality: 'obstruction.moderate', impact: 'obstruction.frequentDrops', colour: 'text-warning' };
  return { status: 'utils.obstructionStatus.severe', quality: 'obstruction.poor', impact: 'obstruction.severeDrops', colour: 'text-error' };
}

// The obstruction card's values from the live record.
export function cardValues(record, t) {
  const percent = Number(record?.obstruction?.fractionObstructed) || 0;
  const g = grade(percent);
  return { percent, status: t(g.status), quality: { label: t(g.quality), impact: t(g.impact) } };
}

// The shortest angle between two bearings, or null when either is missing.
export function deltaDeg(a, b) {
  if (typeof a !== 'number' || typeof b !== 'number' || !Number.isFinite(a) || !Number.isFinite(b)) return null;
  const d = Math.abs(a - b) % 360;
  return d > 180 ? 360 - d : d;
}

const orNull = (v) => (v === undefined ? null : v);

export function obstructionSummary(record) {
  const o = record?.obstruction ?? {};
  if (!Array.isArray(o.snrData) || o.snrData.length === 0) return null;
  const stats = snrStats(o.snrData);
  const a = record.alignment ?? {};
  return {
    fractionPct: orNull(o.fractionObstructed),
    observationS: orNull(o.validS),
    timeObstructedS: orNull(o.timeObstructed),
    patchesValid: orNull(o.patchesValid),
    coverage: { clear: stats.clear, partial: stats.partial, obstructed: stats.obstructed, unmapped: stats.unmapped },
    snr: { mean: stats.mean, min: stats.min, max: stats.max },
    alignment: {
      azimuth: { actual: orNull(a.boresightAzimuthDeg), intended: orNull(a.desiredBoresightAzimuthDeg), deltaDeg: deltaDeg(a.boresightAzimuthDeg, a.desiredBoresightAzimuthDeg) },
      elevation: { actual: orNull(a.boresightElevationDeg), intended: orNull(a.desiredBoresightElevationDeg), deltaDeg: deltaDeg(a.boresightElevationDeg, a.desiredBoresightElevationDeg) },
      tiltAngleDeg: orNull(a.tiltAngleDeg),
      attitudeState: orNull(a.attitudeEstimationState),
      uncertaintyDeg: orNull(a.attitudeUncertaintyDeg),
    },
    gps: record.gps ?? null,
  };
}

// RGBA pixels of the grid: pixel (c, r) is cell r × cols + c, transparent when unmapped.
export function gridPixels(snrData, rows, cols) {
  const pixels = new Uint8ClampedArray(rows * cols * 4);
  for (let r = 0; r < rows; r += 1) {
    for (let c = 0; c < cols; c += 1) {
      const v = snrData[r * cols + c];
      if (!mapped(v)) continue;
      const { r: red, g, b } = colourScale(v);
      const i = (r * cols + c) * 4;
      pixels[i] = red;
      pixels[i + 1] = g;
      pixels[i + 2] = b;
      pixels[i + 3] = 255;
    }
  }
  return pixels;
}

let offscreen = null;

// A grid image stretched over a square of `side`, clipped to the inscribed circle, unsmoothed.
export function drawRound(ctx, image, side) {
  ctx.save();
  ctx.beginPath();
  ctx.arc(side / 2, side / 2, side / 2, 0, Math.PI * 2);
  ctx.clip();
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(image, 0, 0, side, side);
  ctx.restore();
}

// Draws the grid stretched over the canvas's square, clipped to the inscribed circle.
export function drawObstructionMap(ctx, canvas, snrData, numRows, numCols) {
  const rows = Number(numRows);
  const cols = Number(numCols);
  if (!ctx || !canvas || !Array.isArray(snrData) || !(rows > 0) || !(cols > 0)) return false;
  const side = canvas.width;
  ctx.clearRect(0, 0, side, side);
  const doc = canvas.ownerDocument ?? globalThis.document;
  offscreen = offscreen ?? doc.createElement('canvas');
  offscreen.width = cols;
  offscreen.height = rows;
  const off = offscreen.getContext('2d');
  if (!off) return false;
  const image = off.createImageData(cols, rows);
  image.data.set(gridPixels(snrData, rows, cols));
  off.putImageData(image, 0, 0);
  drawRound(ctx, offscreen, side);
  return true;
}

// [camelCase key, snake_case key, help text key under obstruction.tips]
export const BOOT_STEPS = [
  ['rfReady', 'rf_ready', 'initRfReady'], ['attitudeInitialization', 'attitude_initialization', 'initAttitude'],
  ['ekfConverged', 'ekf_converged', 'initEkfConverged'], ['burstDetected', 'burst_detected', 'initBurstDetected'],
  ['gpsValid', 'gps_valid', 'initGpsValid'], ['initialNetworkEntry', 'initial_network_entry', 'initNetworkEntry'],
  ['firstCplane', 'first_cplane', 'initFirstCplane'], ['networkSchedule', 'network_schedule', 'initNetworkSchedule'],
  ['firstPopPing', 'first_pop_ping', 'initFirstPopPing'], ['stableConnection', 'stable_connection', 'initStableConnection'],
];

// Boot steps with a time above 0, ascending: [{key, seconds}].
export function bootTimings(initDurations) {
  if (!initDurations || typeof initDurations !== 'object') return [];
  const toCamel = new Map(BOOT_STEPS.map(([camel, snake]) => [snake, camel]));
  const out = [];
  const seen = new Set();
  for (const [key, value] of Object.entries(initDurations)) {
    const name = toCamel.get(key) ?? key;
    if (seen.has(name) || typeof value !== 'number' || !(value > 0)) continue;
    seen.add(name);
    out.push({ key: name, seconds: value });
  }
  return out.sort((a, b) => a.seconds - b.seconds);
}

export function bootTileText(seconds) {
  const s = Math.floor(seconds);
  return s >= 60 ? `${Math.floor(s / 60)}m ${s % 60}s` : `${s}s`;
}
