// The two small canvases of the constellation view: the polar sky plot of the dish's view and
// the five-minute sparkline of latency, drops and satellite changes.

import { numberText, percentText } from '../core/number-text.js';

export const SPARK_MAX = 300;
const DEG = Math.PI / 180;

// Sky position of (azimuth, elevation) in degrees on the 280 × 280 plot; the sky seen from below.
export function polarPoint(azimuthDeg, elevationDeg) {
  const r = 120 * (1 - Math.max(0, elevationDeg) / 90);
  const a = (azimuthDeg - 90) * DEG;
  return { x: 140 - r * Math.cos(a), y: 140 + r * Math.sin(a) };
}

export function drawSkyPlot(ctx, { light = false, visible = [], match = null, boresight = null } = {}) {
  ctx.clearRect(0, 0, 280, 280);
  ctx.fillStyle = light ? 'rgba(203, 213, 225, 0.5)' : 'rgba(8, 12, 22, 0.6)';
  ctx.beginPath();
  ctx.arc(140, 140, 130, 0, 2 * Math.PI);
  ctx.fill();
  const ink = light ? 'rgba(30, 41, 59, 0.5)' : 'rgba(203, 213, 225, 0.35)';
  ctx.strokeStyle = ink;
  ctx.lineWidth = 1;
  for (const el of [0, 30, 60]) {
    ctx.beginPath();
    ctx.arc(140, 140, 120 * (1 - el / 90), 0, 2 * Math.PI);
    ctx.stroke();
  }
  ctx.beginPath();
  ctx.moveTo(140, 20); ctx.lineTo(140, 260);
  ctx.moveTo(20, 140); ctx.lineTo(260, 140);
  ctx.stroke();
  ctx.fillStyle = light ? '#1e293b' : '#e2e8f0';
  ctx.font = 'bold 12px sans-serif';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText('N', 140, 10); ctx.fillText('S', 140, 272); ctx.fillText('E', 10, 140); ctx.fillText('W', 270, 140);
  ctx.font = '9px sans-serif';
  ctx.fillText('30°', 148 + 80, 134); ctx.fillText('60°', 148 + 40, 134); ctx.fillText('Zenith', 140, 152);
  ctx.fillStyle = '#60a5fa';
  for (const v of visible) {
    const el = v.elevation / DEG;
    if (el < 0) continue;
    const p = polarPoint(v.azimuth / DEG, el);
    ctx.fillRect(p.x - 1.5, p.y - 1.5, 3, 3);
  }
  if (match) {
    const p = polarPoint(match.azimuth_deg, match.elevation_deg);
    ctx.strokeStyle = '#00ffcc';
    ctx.fillStyle = '#00ffcc';
    ctx.beginPath(); ctx.arc(p.x, p.y, 10, 0, 2 * Math.PI); ctx.stroke();
    ctx.beginPath(); ctx.arc(p.x, p.y, 5, 0, 2 * Math.PI); ctx.fill();
    ctx.font = '9px sans-serif';
    ctx.textAlign = 'left';
    ctx.fillText(match.name || match.norad_id, p.x + 12, p.y);
  }
  if (boresight) {
    const p = polarPoint(boresight.azimuth, boresight.elevation);
    ctx.strokeStyle = light ? '#b45309' : '#fbbf24';
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
      ctx.moveTo(p.x + dx * 4, p.y + dy * 4);
      ctx.lineTo(p.x + dx * 14, p.y + dy * 14);
    }
    ctx.stroke();
    ctx.beginPath(); ctx.arc(p.x, p.y, 8, 0, 2 * Math.PI); ctx.stroke();
    ctx.fillStyle = light ? '#1e293b' : '#e2e8f0';
    ctx.font = '10px monospace';
    ctx.textAlign = 'right';
    ctx.fillText(`${numberText(boresight.azimuth, 1)}° / ${numberText(boresight.elevation, 1)}°`, 274, 270);
  }
}

// Appends one tick; when the buffers were full, markers move one place left.
export function pushSpark(buffers, latency, dropRate) {
  const wasFull = buffers.latency.length >= SPARK_MAX;
  buffers.latency.push(latency);
  buffers.drops.push(dropRate);
  while (buffers.latency.length > SPARK_MAX) buffers.latency.shift();
  while (buffers.drops.length > SPARK_MAX) buffers.drops.shift();
  if (wasFull) buffers.markers = buffers.markers.map((m) => ({ ...m, idx: m.idx - 1 })).filter((m) => m.idx >= 0);
}

export function sparkY(value, scale, base) {
  return base + 38 - (Math.min(value, scale) / scale) * 36;
}

export function drawSparkline(ctx, buffers, { light = false, latencyWord = 'Latency', dropsWord = 'Drops', msUnit = 'ms' } = {}) {
  ctx.clearRect(0, 0, 256, 80);
  ctx.strokeStyle = light ? 'rgba(30, 41, 59, 0.25)' : 'rgba(203, 213, 225, 0.2)';
  ctx.beginPath(); ctx.moveTo(0, 40); ctx.lineTo(256, 40); ctx.stroke();
  const trace = (values, scale, base, colour) => {
    ctx.strokeStyle = colour;
    ctx.lineWidth = 1.2;
    ctx.beginPath();
    let pen = false;
    values.forEach((v, i) => {
      if (v === null || !Number.isFinite(v)) { pen = false; return; }
      const x = (i / SPARK_MAX) * 256;
      const y = sparkY(v, scale, base);
      if (pen) ctx.lineTo(x, y); else ctx.moveTo(x, y);
      pen = true;
    });
    ctx.stroke();
  };
  trace(buffers.latency, 60, 0, '#22d3ee');
  trace(buffers.drops, 0.1, 40, '#f87171');
  for (const m of buffers.markers) {
    const x = (m.idx / SPARK_MAX) * 256;
    ctx.strokeStyle = m.closer ? '#22c55e' : '#f97316';
    ctx.fillStyle = ctx.strokeStyle;
    ctx.beginPath(); ctx.moveTo(x, 14); ctx.lineTo(x, 80); ctx.stroke();
    ctx.beginPath();
    if (m.closer) { ctx.moveTo(x - 3, 14); ctx.lineTo(x + 3, 14); ctx.lineTo(x, 19); } else { ctx.moveTo(x - 3, 19); ctx.lineTo(x + 3, 19); ctx.lineTo(x, 14); }
    ctx.fill();
  }
  ctx.fillStyle = light ? '#334155' : '#cbd5e1';
  ctx.font = '9px sans-serif';
  ctx.textAlign = 'left';
  ctx.textBaseline = 'top';
  ctx.fillText(latencyWord.toUpperCase(), 2, 2);
  ctx.fillText(dropsWord.toUpperCase(), 2, 42);
  ctx.textAlign = 'right';
  const lastLatency = buffers.latency.at(-1);
  const lastDrop = buffers.drops.at(-1);
  if (Number.isFinite(lastLatency)) ctx.fillText(`${numberText(lastLatency, 1)}${msUnit}`, 254, 2);
  if (Number.isFinite(lastDrop)) ctx.fillText(percentText(lastDrop * 100, 1), 254, 42);
}
