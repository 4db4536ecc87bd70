// One floating box for a group of charts sharing a time axis: the pointer over any of them picks
// that chart's nearest point, and every chart of the group shows its value at that time with a
// crosshair. The live charts scan from their newest point, the session charts from their oldest.

import { SERIES } from './series.js';
import { html } from '../../core/html.js';
import { timeOfDay } from '../../core/time-text.js';
import { numberText } from '../../core/number-text.js';

// The point of `points` nearest to x, scanning from one end and stopping once the distance
// grows; null when it lies more than windowMs away.
export function nearestPoint(points, x, { fromNewest = false, windowMs }) {
  let best = null;
  let bestDistance = Infinity;
  const step = fromNewest ? -1 : 1;
  for (let i = fromNewest ? points.length - 1 : 0; i >= 0 && i < points.length; i += step) {
    const d = Math.abs(points[i].x - x);
    if (d > bestDistance) break;
    bestDistance = d;
    best = points[i];
  }
  return best && bestDistance <= windowMs ? best : null;
}

// deps: doc, charts() (series key → chart of the group now), caption(series), unit(series), windowMs, fromNewest.
export function createHoverTooltip({ doc, charts, caption, unit = (series) => series.unit, windowMs, fromNewest = false }) {
  let box = null;

  function tooltipBox() {
    if (box) return box;
    box = doc.createElement('div');
    box.className = 'chart-unified-tooltip hidden';
    doc.body.appendChild(box);
    return box;
  }

  function clear() {
    for (const chart of Object.values(charts())) {
      chart.$crosshair = null;
      chart.draw();
    }
    box?.classList.add('hidden');
  }

  function show(chart, event) {
    const group = charts();
    if (group[chart.$series.key] !== chart) return;
    const items = chart.getElementsAtEventForMode(event, 'index', { intersect: false }, false);
    if (!items.length) return;
    const point = chart.data.datasets[0].data[items[0].index];
    if (!point) return;
    const lines = [];
    for (const series of SERIES) {
      const other = group[series.key];
      if (!other) continue;
      const hit = nearestPoint(other.data.datasets[0].data, point.x, { fromNewest, windowMs });
      const has = hit && typeof hit.y === 'number';
      other.$crosshair = { x: point.x, y: has ? hit.y : null };
      other.draw();
      const value = has ? `${numberText(hit.y, series.decimals)} ${unit(series)}` : '\u2014';
      lines.push(html`<div data-series="${series.key}"><span style="color:${other.data.datasets[0].borderColor}">\u25CF</span> ${caption(series)} <b>${value}</b></div>`);
    }
    const el = tooltipBox();
    el.innerHTML = html`<div class="chart-tooltip-time">${timeOfDay(point.x)}</div>${lines}`;
    el.classList.remove('hidden');
    // The page may be zoomed by the display-scale setting; the box is placed in its units.
    const zoom = Number(doc.documentElement.style.zoom) || 1;
    const px = event.clientX / zoom;
    const py = event.clientY / zoom;
    const width = el.offsetWidth;
    const height = el.offsetHeight;
    const viewW = (doc.defaultView?.innerWidth ?? 1024) / zoom;
    const viewH = (doc.defaultView?.innerHeight ?? 768) / zoom;
    let left = px + 14;
    if (left + width > viewW - 8) left = px - 14 - width;
    let top = py - 10 - height;
    top = Math.max(8, Math.min(top, viewH - 8 - height));
    el.style.left = `${left}px`;
    el.style.top = `${top}px`;
  }

  // Follows the pointer over the chart's canvas; chart.$unhover removes both listeners.
  function attach(chart) {
    const canvas = chart.canvas;
    const move = (event) => show(chart, event);
    canvas.addEventListener('mousemove', move);
    canvas.addEventListener('mouseleave', clear);
    chart.$unhover = () => {
      canvas.removeEventListener('mousemove', move);
      canvas.removeEventListener('mouseleave', clear);
    };
  }

  return { attach, clear, show };
}
