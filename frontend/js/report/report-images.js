// The report's images, drawn off screen and handed over as PNG data URLs: three session charts
// (PdfChartRenderer), the route map (PdfMapCapture) and the dish's field of view.

import { hasFix, hourMinute, timeOfDay, toNumber } from './report-utils.js';
import { drawRound, gridPixels } from '../live/obstruction-map.js';
import { unitText } from '../live/charts/series.js';
import { numberText } from '../core/number-text.js';

const CHART_W = 2400;
const CHART_H = 700;
const MAP_W = 1200;
const MAP_H = 800;
const FOV = 520;
const MAP_TIMEOUT_MS = 10_000;
const SANS = "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, 'Helvetica Neue', Arial, sans-serif";
const MONO = "'JetBrains Mono', ui-monospace, SFMono-Regular, Menlo, monospace";

// ---- pure chart helpers ----

export function downsamplePoints(samples, limit = 2500) {
  const n = samples.length;
  if (n <= limit) return samples.slice();
  const out = [samples[0]];
  for (let i = 1; i <= limit - 2; i++) out.push(samples[Math.round((i * (n - 1)) / (limit - 1))]);
  out.push(samples[n - 1]);
  return out;
}

// Mean, minimum and maximum latency in equal time buckets, or null when there is no span.
export function latencyBand(samples, buckets = 500) {
  const points = samples.filter((s) => toNumber(s.latency) !== null && typeof s.timestamp === 'number');
  if (points.length === 0) return null;
  const first = points[0].timestamp;
  const span = points.at(-1).timestamp - first;
  if (!(span > 0)) return null;
  const width = span / buckets;
  const acc = new Map();
  for (const s of points) {
    const i = Math.min(buckets - 1, Math.floor((s.timestamp - first) / width));
    const v = toNumber(s.latency);
    const b = acc.get(i) ?? { sum: 0, count: 0, min: Infinity, max: -Infinity };
    b.sum += v;
    b.count += 1;
    b.min = Math.min(b.min, v);
    b.max = Math.max(b.max, v);
    acc.set(i, b);
  }
  const out = { avg: [], min: [], max: [] };
  for (const i of [...acc.keys()].sort((a, b) => a - b)) {
    const b = acc.get(i);
    const x = Math.round(first + i * width);
    out.avg.push({ x, y: b.sum / b.count });
    out.min.push({ x, y: b.min });
    out.max.push({ x, y: b.max });
  }
  return out;
}

export function niceAxisScale(maxValue, steps = 5) {
  if (!(maxValue > 0)) return { max: 1, step: 0.2 };
  const raw = maxValue / steps;
  const magnitude = 10 ** Math.floor(Math.log10(raw));
  const r = raw / magnitude;
  const factor = [1, 2, 2.5, 5].find((f) => f >= r) ?? 10;
  const step = magnitude * factor;
  let max = Math.ceil(maxValue / step) * step;
  if (!(max > maxValue)) max += step;
  return { max, step };
}

const INTERVALS = [15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400].map((s) => s * 1000);

export function timeAxisTicks(first, last) {
  const span = last - first;
  if (!(span > 0)) return [first];
  const interval = INTERVALS.find((i) => i >= span / 6) ?? INTERVALS.at(-1);
  const ticks = [];
  for (let v = Math.ceil(first / interval) * interval; v <= last; v += interval) ticks.push(v);
  return ticks.length < 2 ? [first, last] : ticks;
}

// The time axis's labels: hour and minute, with the seconds where two ticks would read the same
// (a session of under a few minutes has ticks 15 s apart).
export function timeTickLabels(ticks, locale) {
  const short = ticks.map((v) => hourMinute(v, locale));
  return new Set(short).size === short.length ? short : ticks.map((v) => timeOfDay(v, locale));
}

export function valueTicks(max, step) {
  const ticks = [];
  for (let i = 0; i * step <= max + step / 1e6; i++) ticks.push(i * step);
  return ticks;
}

export function tickLabel(value) {
  const text = numberText(value, Number.isInteger(value) ? 0 : 1);
  return text.padStart(5, ' ');
}

export const CHART_SERIES = {
  latency: { field: 'latency', captionKey: 'chart.latency', color: '#ca8a04', unit: 'ms', unitKey: 'utils.units.ms', band: true },
  dropRate: { field: 'dropRate', captionKey: 'chart.dropRate', color: '#dc2626', unit: '%', band: false },
  power: { field: 'power', captionKey: 'chart.power', color: '#ea580c', unit: 'W', unitKey: 'utils.units.w', band: false },
};

// The data sets and ranges of one chart, or null when it would have no point.
export function chartData(kind, samples) {
  const series = CHART_SERIES[kind];
  const down = downsamplePoints(samples);
  const band = series.band ? latencyBand(samples) : null;
  const line = band
    ? band.avg
    : down.filter((s) => toNumber(s[series.field]) !== null).map((s) => ({ x: s.timestamp, y: toNumber(s[series.field]) }));
  const sets = [line, ...(band ? [band.max, band.min] : [])];
  if (sets.every((set) => set.length === 0)) return null;
  const highest = Math.max(0, ...sets.flat().map((p) => p.y));
  return {
    series, line, band,
    from: down[0]?.timestamp ?? 0,
    to: down.at(-1)?.timestamp ?? 0,
    scale: niceAxisScale(highest),
  };
}

// ---- chart drawing ----

const nextFrame = () => new Promise((resolve) => (globalThis.requestAnimationFrame ? requestAnimationFrame(() => resolve()) : setTimeout(resolve, 16)));

function offscreen(doc, width, height) {
  const box = doc.createElement('div');
  Object.assign(box.style, { position: 'fixed', left: '-9999px', top: '-9999px', width: `${width}px`, height: `${height}px`, visibility: 'hidden', pointerEvents: 'none' });
  doc.body.appendChild(box);
  return box;
}

function canvasOf(doc, width, height) {
  const canvas = doc.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
  return canvas;
}

async function renderChart(kind, samples, markers, { Chart, doc, t, locale }) {
  if (!Chart) {
    console.warn('[PdfChartRenderer] Charting library not available');
    return null;
  }
  const data = chartData(kind, samples);
  if (!data) return null;
  const box = offscreen(doc, CHART_W, CHART_H);
  const canvas = canvasOf(doc, CHART_W, CHART_H);
  box.appendChild(canvas);
  let chart = null;
  try {
    try {
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, CHART_W, CHART_H);
      const annotation = globalThis['chartjs-plugin-annotation'];
      if (annotation) Chart.register(annotation);
      const { series, scale } = data;
      const datasets = [{
        label: t(series.captionKey), data: data.line, borderColor: series.color, backgroundColor: `${series.color}40`,
        fill: 'origin', tension: 0.3, pointRadius: 0, borderWidth: 4, spanGaps: false,
      }];
      if (data.band) {
        datasets.push(
          { label: '__bandMax', data: data.band.max, borderWidth: 0, pointRadius: 0, tension: 0.3, fill: '+1', backgroundColor: `${series.color}30` },
          { label: '__bandMin', data: data.band.min, borderWidth: 0, pointRadius: 0, tension: 0.3, fill: false },
        );
      }
      const annotations = {};
      markers.forEach((m, i) => {
        annotations[`marker-${i}`] = { type: 'line', xMin: m.timestamp, xMax: m.timestamp, borderColor: '#9ca3af', borderWidth: 2, borderDash: [8, 8] };
      });
      const xTicks = timeAxisTicks(data.from, data.to);
      const xLabels = new Map(timeTickLabels(xTicks, locale).map((text, i) => [xTicks[i], text]));
      const yTicks = valueTicks(scale.max, scale.step);
      chart = new Chart(canvas, {
        type: 'line',
        data: { datasets },
        plugins: [{ id: 'paloxReportWhite', beforeDraw: (c) => { c.ctx.save(); c.ctx.fillStyle = '#ffffff'; c.ctx.fillRect(0, 0, c.width, c.height); c.ctx.restore(); } }],
        options: {
          responsive: false, maintainAspectRatio: false, animation: false, devicePixelRatio: 1, parsing: false, normalized: true,
          layout: { padding: { left: 20, right: 20, top: 10, bottom: 10 } },
          plugins: { legend: { display: false }, tooltip: { enabled: false }, annotation: { annotations } },
          scales: {
            x: {
              type: 'linear', min: data.from, max: data.to, grid: { display: false },
              afterBuildTicks: (axis) => { axis.ticks = xTicks.map((value) => ({ value })); },
              ticks: { autoSkip: false, maxRotation: 0, color: '#374151', padding: 8, font: { size: 32, family: SANS }, callback: (v) => xLabels.get(v) ?? hourMinute(v, locale) },
            },
            y: {
              min: 0, max: scale.max, grid: { color: '#e5e7eb' },
              afterBuildTicks: (axis) => { axis.ticks = yTicks.map((value) => ({ value })); },
              title: { display: true, text: unitText(series, t), color: '#374151', padding: 12, font: { size: 36, weight: 'bold', family: SANS } },
              ticks: { autoSkip: false, color: '#6b7280', padding: 8, font: { size: 32, family: MONO }, callback: (v) => tickLabel(Number(v)) },
            },
          },
        },
      });
    } catch (error) {
      console.error('[PdfChartRenderer] Chart creation error:', error);
      return null;
    }
    await nextFrame();
    try {
      const copy = canvasOf(doc, CHART_W, CHART_H);
      const c = copy.getContext('2d');
      c.fillStyle = '#ffffff';
      c.fillRect(0, 0, CHART_W, CHART_H);
      c.drawImage(canvas, 0, 0);
      return copy.toDataURL('image/png');
    } catch (error) {
      console.error('[PdfChartRenderer] Chart copy error:', error);
      return null;
    }
  } finally {
    try {
      chart?.destroy();
    } catch {
      // A chart that failed half-way has nothing more to release.
    }
    box.remove();
  }
}

export async function renderReportCharts(samples, markers, env) {
  const [latency, dropRate, power] = await Promise.all(['latency', 'dropRate', 'power'].map((kind) => renderChart(kind, samples, markers, env)));
  return { latency, dropRate, power };
}

// ---- route map ----

export function routeQualityColor(sample) {
  if (sample?.download === null || sample?.download === undefined) return '#94a3b8';
  const latency = toNumber(sample.latency) ?? 0;
  if (latency < 30) return '#22c55e';
  if (latency < 60) return '#eab308';
  if (latency < 150) return '#f97316';
  return '#ef4444';
}

// Where each fix lands on the fallback drawing.
export function fallbackProjection(points, width = MAP_W, height = MAP_H) {
  const lats = points.map((p) => p.lat);
  const lons = points.map((p) => p.lon);
  const minLat = Math.min(...lats);
  const minLon = Math.min(...lons);
  const dLat = Math.max(...lats) - minLat;
  const dLon = Math.max(...lons) - minLon;
  const pLat = dLat === 0 ? 0.002 : 0.15 * dLat;
  const pLon = dLon === 0 ? 0.002 : 0.15 * dLon;
  const k = Math.min((height - 60) / (dLat + 2 * pLat), (width - 60) / (dLon + 2 * pLon));
  // The padded box is centred; offsets from the bare spans would push the track off centre by
  // its padding and can put the end marker at the edge.
  const ox = (width - (dLon + 2 * pLon) * k) / 2;
  const oy = (height - (dLat + 2 * pLat) * k) / 2;
  return {
    minLat, minLon, dLat, dLon, pLat, pLon, k,
    x: (lon) => ox + (lon - minLon + pLon) * k,
    y: (lat) => height - oy - (lat - minLat + pLat) * k,
  };
}

export function drawFallbackRouteMap(points, doc = globalThis.document) {
  try {
    const canvas = canvasOf(doc, MAP_W, MAP_H);
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#e5e7eb';
    ctx.fillRect(0, 0, MAP_W, MAP_H);
    const pr = fallbackProjection(points);
    ctx.strokeStyle = '#d1d5db';
    ctx.lineWidth = 1;
    ctx.setLineDash([4, 4]);
    ctx.font = '11px sans-serif';
    ctx.fillStyle = '#9ca3af';
    for (let e = 0; e <= 5; e++) {
      const lat = pr.minLat - pr.pLat + ((pr.dLat + 2 * pr.pLat) * e) / 5;
      const lon = pr.minLon - pr.pLon + ((pr.dLon + 2 * pr.pLon) * e) / 5;
      const y = pr.y(lat);
      const x = pr.x(lon);
      ctx.beginPath();
      ctx.moveTo(0, y);
      ctx.lineTo(MAP_W, y);
      ctx.stroke();
      ctx.beginPath();
      ctx.moveTo(x, 0);
      ctx.lineTo(x, MAP_H);
      ctx.stroke();
      ctx.textAlign = 'left';
      ctx.fillText(`${numberText(lat, 4)}°`, 4, y - 2);
      ctx.textAlign = 'center';
      ctx.fillText(`${numberText(lon, 4)}°`, x, MAP_H - 4);
    }
    ctx.setLineDash([]);
    ctx.lineWidth = 5;
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    for (let i = 1; i < points.length; i++) {
      ctx.strokeStyle = routeQualityColor(points[i].sample);
      ctx.beginPath();
      ctx.moveTo(pr.x(points[i - 1].lon), pr.y(points[i - 1].lat));
      ctx.lineTo(pr.x(points[i].lon), pr.y(points[i].lat));
      ctx.stroke();
    }
    const end = (p, colour, letter) => {
      ctx.fillStyle = colour;
      ctx.beginPath();
      ctx.arc(pr.x(p.lon), pr.y(p.lat), 12, 0, Math.PI * 2);
      ctx.fill();
      ctx.fillStyle = '#ffffff';
      ctx.font = 'bold 14px sans-serif';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText(letter, pr.x(p.lon), pr.y(p.lat));
      ctx.textBaseline = 'alphabetic';
    };
    end(points[0], '#22c55e', 'S');
    end(points.at(-1), '#ef4444', 'E');
    return canvas.toDataURL('image/png');
  } catch (error) {
    console.error('[PdfMapCapture] Fallback map error:', error);
    return null;
  }
}

function fixPoints(samples) {
  return samples.filter(hasFix).map((s) => ({ lat: Number(s.gps.lat), lon: Number(s.gps.lon), sample: s }));
}

// The tiled capture: resolves with a data URL once the tiles have loaded, rejects on a failure.
// `cancelled` tells a capture that lost the race to clean up without drawing.
function tiledCapture(points, { L, layer, doc, state }) {
  return new Promise((resolve, reject) => {
    const box = offscreen(doc, MAP_W, MAP_H);
    let map = null;
    const cleanup = () => {
      try {
        map?.remove();
      } catch {
        // Already gone.
      }
      box.remove();
    };
    state.cleanup = cleanup;
    try {
      map = L.map(box, {
        zoomControl: false, attributionControl: false, dragging: false, scrollWheelZoom: false, doubleClickZoom: false,
        touchZoom: false, boxZoom: false, keyboard: false, preferCanvas: true,
      });
      layer.addTo(map);
      for (let i = 1; i < points.length; i++) {
        L.polyline([[points[i - 1].lat, points[i - 1].lon], [points[i].lat, points[i].lon]], { color: routeQualityColor(points[i].sample), weight: 4, opacity: 0.9 }).addTo(map);
      }
      const dot = (p, fill) => L.circleMarker([p.lat, p.lon], { radius: 10, fillColor: fill, fillOpacity: 1, color: '#ffffff', weight: 3 }).addTo(map);
      dot(points[0], '#22c55e');
      dot(points.at(-1), '#ef4444');
      map.fitBounds(points.map((p) => [p.lat, p.lon]), { padding: [40, 40] });
      layer.once('load', () => setTimeout(() => {
        if (state.cancelled) {
          cleanup();
          return;
        }
        try {
          resolve(composeMap(map, L, doc));
        } catch (error) {
          reject(error);
        } finally {
          cleanup();
        }
      }, 500));
    } catch (error) {
      cleanup();
      reject(error);
    }
  });
}

function composeMap(map, L, doc) {
  const canvas = canvasOf(doc, MAP_W, MAP_H);
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#e5e7eb';
  ctx.fillRect(0, 0, MAP_W, MAP_H);
  const pane = map.getPane('mapPane');
  const offset = (pane && L.DomUtil.getPosition(pane)) || { x: 0, y: 0 };
  const draw = (el) => {
    const pos = L.DomUtil.getPosition(el) ?? { x: 0, y: 0 };
    const w = parseFloat(el.style.width) || el.width;
    const h = parseFloat(el.style.height) || el.height;
    ctx.drawImage(el, pos.x + offset.x, pos.y + offset.y, w, h);
  };
  for (const el of map.getPane('tilePane')?.querySelectorAll('canvas') ?? []) draw(el);
  for (const el of map.getPane('overlayPane')?.querySelectorAll('canvas') ?? []) draw(el);
  const text = '© OpenStreetMap contributors';
  ctx.font = '11px sans-serif';
  const w = ctx.measureText(text).width;
  ctx.fillStyle = 'rgba(255, 255, 255, 0.7)';
  ctx.fillRect(MAP_W - w - 12, 780, w + 12, 20);
  ctx.fillStyle = 'rgba(0, 0, 0, 0.6)';
  ctx.fillText(text, MAP_W - w - 6, 794);
  return canvas.toDataURL('image/png');
}

// env: { L, createLayer() -> tile layer or null, doc, timeoutMs }
export async function captureRouteMap(samples, env = {}) {
  const doc = env.doc ?? globalThis.document;
  const points = fixPoints(samples);
  if (points.length < 2) return null;
  const L = env.L ?? globalThis.L;
  const layer = L ? env.createLayer?.() ?? null : null;
  if (!L || !layer) {
    console.warn('[PdfMapCapture] Map library or tile layer not available, using fallback');
    return drawFallbackRouteMap(points, doc);
  }
  const state = { cancelled: false, cleanup: null };
  let timer;
  const timeout = new Promise((resolve) => { timer = setTimeout(() => resolve('timeout'), env.timeoutMs ?? MAP_TIMEOUT_MS); });
  try {
    const result = await Promise.race([tiledCapture(points, { L, layer, doc, state }), timeout]);
    if (result === 'timeout') {
      // Tiles that never report loaded: the report goes without a route map.
      state.cancelled = true;
      state.cleanup?.();
      console.warn('[PdfMapCapture] Tiles did not load in time, no route map');
      return null;
    }
    return result;
  } catch (error) {
    console.warn('[PdfMapCapture] Tiled map failed, using fallback:', error);
    return drawFallbackRouteMap(points, doc);
  } finally {
    clearTimeout(timer);
  }
}

// ---- field of view ----

// RGBA pixels of the map: a missing, null or negative cell is unmapped and stays transparent.
export function fovPixels(obstruction) {
  const rows = Number(obstruction.numRows) || 0;
  const cols = Number(obstruction.numCols) || 0;
  const cells = (obstruction.snrData ?? []).map(toNumber);
  return { rows, cols, pixels: gridPixels(cells, rows, cols) };
}

export function renderObstructionFov(snapshot, doc = globalThis.document) {
  const obs = snapshot?.obstruction;
  if (!obs || !Array.isArray(obs.snrData) || obs.snrData.length === 0) return null;
  try {
    const canvas = canvasOf(doc, FOV, FOV);
    const ctx = canvas.getContext('2d');
    if (!ctx) return null;
    const { rows, cols, pixels } = fovPixels(obs);
    if (rows > 0 && cols > 0) {
      const image = canvasOf(doc, cols, rows);
      image.getContext('2d').putImageData(new ImageData(pixels, cols, rows), 0, 0);
      drawRound(ctx, image, FOV);
    }
    const R = FOV / 2;
    ctx.lineWidth = 1.5;
    ctx.setLineDash([4, 4]);
    [[30, '#e2e8f0'], [50, '#e2e8f0'], [70, '#cbd5e1']].forEach(([deg, colour]) => {
      ctx.strokeStyle = colour;
      ctx.beginPath();
      ctx.arc(R, R, (deg / 90) * R, 0, Math.PI * 2);
      ctx.stroke();
    });
    ctx.setLineDash([]);
    const minEl = toNumber(obs.minElevationDeg);
    if (minEl !== null && minEl > 0) {
      ctx.strokeStyle = '#0e97ad';
      ctx.lineWidth = 2;
      ctx.beginPath();
      ctx.arc(R, R, (minEl / 90) * R, 0, Math.PI * 2);
      ctx.stroke();
    }
    ctx.strokeStyle = '#e2e8f0';
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.moveTo(R, 0);
    ctx.lineTo(R, FOV);
    ctx.moveTo(0, R);
    ctx.lineTo(FOV, R);
    ctx.stroke();
    ctx.fillStyle = '#64748b';
    ctx.font = `bold ${Math.round(FOV * 0.038)}px system-ui, sans-serif`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    const inset = FOV * 0.035;
    ctx.fillText('N', R, inset);
    ctx.fillText('S', R, FOV - inset);
    ctx.fillText('E', FOV - inset, R);
    ctx.fillText('W', inset, R);
    // White behind everything: unmapped cells and the corners outside the circle.
    ctx.globalCompositeOperation = 'destination-over';
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, FOV, FOV);
    ctx.globalCompositeOperation = 'source-over';
    return canvas.toDataURL('image/png');
  } catch (error) {
    console.error('[PdfReport] Field-of-view image failed:', error);
    return null;
  }
}
