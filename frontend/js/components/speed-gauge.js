// A 270° dial for a throughput value, drawn as SVG: three colour bands up to the value, a
// needle, ticks with labels, the readout with its unit and a marker of the highest value shown.
// Its words (unit, "MAX" caption, accessible label) are given by the caller and may change later.

import { numberText } from '../core/number-text.js';

const SIZE = 260;
const STROKE = 12;
const START = 225;
const END = 495;
const SWEEP = END - START;
const RADIUS = (SIZE - STROKE) / 2 - 20; // 104
const CENTRE = SIZE / 2;
const NEEDLE = 70;
const SVG_NS = 'http://www.w3.org/2000/svg';

export const BANDS = {
  download: [[0, '#00d4ff'], [0.4, '#7b2cbf'], [0.8, '#ff006e']],
  upload: [[0, '#00d4ff'], [0.4, '#7b2cbf'], [0.8, '#ff006e']],
};

const THEME = {
  track: ['--color-gauge-track', 'rgba(255, 255, 255, 0.1)'],
  tick: ['--color-gauge-tick', 'rgba(255, 255, 255, 0.4)'],
  label: ['--color-gauge-label', 'rgba(255, 255, 255, 0.6)'],
  value: ['--color-gauge-value', '#ffffff'],
  valueShadow: ['--color-gauge-value-shadow', 'rgba(255, 255, 255, 0.3)'],
  unit: ['--color-gauge-unit', 'rgba(255, 255, 255, 0.5)'],
  max: ['--color-gauge-max', '#ff4444'],
  centre: ['--color-gauge-centre', '#1a1a2e'],
};

export function pointAt(angle, r) {
  const a = ((angle - 90) * Math.PI) / 180;
  return { x: CENTRE + r * Math.cos(a), y: CENTRE + r * Math.sin(a) };
}

export function valueToAngle(value, maxValue) {
  const f = Math.min(1, Math.max(0, (Number(value) || 0) / maxValue));
  return START + f * SWEEP;
}

export function arcPath(a1, a2, r = RADIUS) {
  if (a2 <= a1) return '';
  const from = pointAt(a2, r);
  const to = pointAt(a1, r);
  const large = a2 - a1 > 180 ? 1 : 0;
  return `M ${from.x} ${from.y} A ${r} ${r} 0 ${large} 0 ${to.x} ${to.y}`;
}

export function bandBounds(metric) {
  const bands = BANDS[metric] ?? BANDS.download;
  const at = (i, fallback) => START + SWEEP * (bands[i]?.[0] ?? fallback);
  return { b1: at(1, 0.33), b2: at(2, 0.66) };
}

// The three band paths for a needle angle.
export function bandPaths(angle, metric) {
  const { b1, b2 } = bandBounds(metric);
  if (angle <= START) return ['', '', ''];
  return [arcPath(START, Math.min(angle, b1)), angle > b1 ? arcPath(b1, Math.min(angle, b2)) : '', angle > b2 ? arcPath(b2, angle) : ''];
}

// Readout parts: below 100 the integer and one decimal, from 100 on the rounded integer, in the
// interface language ("12" and ",3" in German); the decimal part starts at the decimal sign.
export function readout(value) {
  const v = Number(value) || 0;
  if (v >= 100) return { whole: numberText(v, 0), decimal: '' };
  const text = numberText(v, 1);
  const at = text.search(/\D\d$/);
  return at < 0 ? { whole: text, decimal: '' } : { whole: text.slice(0, at), decimal: text.slice(at) };
}

let gaugeCount = 0;

const englishLabel = (metric) => (value, unit) => `${metric} speed: ${value} ${unit}`;

// options.caption is the word before the highest value; options.describe(value, unit) the accessible label.
export function createSpeedGauge(container, { metric = 'download', maxValue = 100, unit = 'Mbps', showTicks = true, caption = 'MAX', describe = englishLabel(metric) } = {}) {
  const doc = container.ownerDocument;
  const win = doc.defaultView ?? globalThis;
  const id = `gauge-${++gaugeCount}`;
  const bands = BANDS[metric] ?? BANDS.download;
  const state = { value: 0, max: 0, frame: null, maxHidden: false };
  const texts = { unit, caption, describe };
  const el = (name, attrs = {}, parent = null) => {
    const node = doc.createElementNS(SVG_NS, name);
    for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
    parent?.appendChild(node);
    return node;
  };

  const svg = el('svg', { viewBox: `0 0 ${SIZE} ${SIZE}`, width: SIZE, height: SIZE, class: 'speed-gauge', role: 'meter', 'aria-valuemin': 0, 'aria-valuemax': maxValue });
  const defs = el('defs', {}, svg);
  const glow = (gid, dev) => {
    const f = el('filter', { id: gid, x: '-50%', y: '-50%', width: '200%', height: '200%' }, defs);
    el('feGaussianBlur', { stdDeviation: dev, result: 'blur' }, f);
    const merge = el('feMerge', {}, f);
    el('feMergeNode', { in: 'blur' }, merge);
    el('feMergeNode', { in: 'SourceGraphic' }, merge);
  };
  glow(`${id}-glow`, 4);
  glow(`${id}-glow-strong`, 6);
  const gradient = (gid, from, to, vertical = false) => {
    const g = el('linearGradient', { id: gid, x1: 0, y1: 0, x2: vertical ? 0 : 1, y2: vertical ? 1 : 0 }, defs);
    el('stop', { offset: '0%', 'stop-color': from }, g);
    el('stop', { offset: '100%', 'stop-color': to }, g);
  };
  gradient(`${id}-band1`, bands[0][1], bands[1][1]);
  gradient(`${id}-band2`, bands[1][1], bands[2][1]);
  gradient(`${id}-needle`, bands[0][1], '#ffffff', true);

  const track = el('path', { d: arcPath(START, END), fill: 'none', 'stroke-width': STROKE, 'stroke-linecap': 'round' }, svg);
  const bandEls = [`url(#${id}-band1)`, `url(#${id}-band2)`, bands[2][1]].map((stroke) =>
    el('path', { d: '', fill: 'none', stroke, 'stroke-width': STROKE, 'stroke-linecap': 'round', filter: `url(#${id}-glow)` }, svg));
  const ticks = [];
  const labels = [];
  const labelValues = [];
  if (showTicks) {
    for (let i = 0; i <= 10; i += 1) {
      const angle = START + (i / 10) * SWEEP;
      const even = i % 2 === 0;
      const a = pointAt(angle, RADIUS - (even ? 12 : 8));
      const b = pointAt(angle, RADIUS + 4);
      ticks.push(el('line', { x1: a.x, y1: a.y, x2: b.x, y2: b.y, 'stroke-width': even ? 2 : 1 }, svg));
      if (even) {
        const p = pointAt(angle, RADIUS - 28);
        const label = el('text', { x: p.x, y: p.y, 'text-anchor': 'middle', 'dominant-baseline': 'middle', 'font-size': 12 }, svg);
        labels.push(label);
        labelValues.push(Math.round((maxValue / 10) * i));
      }
    }
  }
  const marker = el('line', { 'stroke-width': 3, 'stroke-linecap': 'round', visibility: 'hidden' }, svg);
  const needle = el('polygon', { fill: `url(#${id}-needle)`, filter: `url(#${id}-glow-strong)` }, svg);
  const centre = el('circle', { cx: CENTRE, cy: CENTRE, r: 12, 'stroke-width': 2, stroke: bands[0][1] }, svg);
  el('circle', { cx: CENTRE, cy: CENTRE, r: 6, fill: bands[0][1] }, svg);
  const valueText = el('text', { x: CENTRE, y: SIZE - 46, 'text-anchor': 'middle', class: 'speed-gauge-readout' }, svg);
  const whole = el('tspan', { 'font-size': 36, 'font-weight': 300, 'font-family': 'ui-monospace, monospace', style: 'font-variant-numeric: tabular-nums' }, valueText);
  const decimal = el('tspan', { 'font-size': 20, opacity: 0.5, 'font-family': 'ui-monospace, monospace' }, valueText);
  const unitText = el('tspan', { 'font-size': 14, dx: 4 }, valueText);
  const maxLine = el('text', { x: CENTRE, y: SIZE - 10, 'text-anchor': 'middle', 'font-size': 11 }, svg);
  const maxCaption = el('tspan', { opacity: 0.6 }, maxLine);
  const maxValueText = el('tspan', {}, maxLine);
  maxValueText.textContent = '\u2014';
  container.appendChild(svg);

  function draw(value) {
    const angle = valueToAngle(value, maxValue);
    bandPaths(angle, metric).forEach((d, i) => bandEls[i].setAttribute('d', d));
    const tip = pointAt(angle, NEEDLE);
    const left = pointAt(angle - 90, 7);
    const right = pointAt(angle + 90, 7);
    needle.setAttribute('points', `${tip.x},${tip.y} ${left.x},${left.y} ${right.x},${right.y}`);
    const parts = readout(value);
    whole.textContent = parts.whole;
    decimal.textContent = parts.decimal;
    const rounded = Math.round((Number(value) || 0) * 10) / 10;
    svg.setAttribute('aria-valuenow', String(rounded));
    svg.setAttribute('aria-label', texts.describe(numberText(Number(value) || 0, 1), texts.unit));
  }

  // Words and figures alike, in the language of the moment.
  function drawTexts() {
    unitText.textContent = texts.unit;
    maxCaption.textContent = `${texts.caption} `;
    labels.forEach((label, i) => { label.textContent = numberText(labelValues[i]); });
    drawMax();
    draw(state.value);
  }

  function drawMax() {
    if (state.max > 0) {
      const angle = valueToAngle(state.max, maxValue);
      const a = pointAt(angle, 98);
      const b = pointAt(angle, 110);
      marker.setAttribute('x1', a.x);
      marker.setAttribute('y1', a.y);
      marker.setAttribute('x2', b.x);
      marker.setAttribute('y2', b.y);
    }
    marker.setAttribute('visibility', state.max > 0 && !state.maxHidden ? 'visible' : 'hidden');
    maxLine.setAttribute('visibility', state.maxHidden ? 'hidden' : 'visible');
    maxValueText.textContent = state.max > 0 ? numberText(state.max, 1) : '\u2014';
  }

  function noteMax(value) {
    if (value > state.max) {
      state.max = value;
      drawMax();
    }
  }

  function applyTheme() {
    const style = win.getComputedStyle?.(doc.documentElement);
    const read = (key) => style?.getPropertyValue(THEME[key][0])?.trim() || THEME[key][1];
    track.setAttribute('stroke', read('track'));
    marker.setAttribute('stroke', read('max'));
    maxValueText.setAttribute('fill', read('max'));
    for (const tick of ticks) tick.setAttribute('stroke', read('tick'));
    for (const label of labels) label.setAttribute('fill', read('label'));
    centre.setAttribute('fill', read('centre'));
    valueText.setAttribute('fill', read('value'));
    valueText.setAttribute('style', `text-shadow: 0 0 8px ${read('valueShadow')}`);
    unitText.setAttribute('fill', read('unit'));
    maxCaption.setAttribute('fill', read('unit'));
  }

  function cancel() {
    if (state.frame !== null) win.cancelAnimationFrame?.(state.frame);
    state.frame = null;
  }

  function animate(to, duration) {
    cancel();
    const from = state.value;
    const began = win.performance?.now?.() ?? Date.now();
    const step = (now) => {
      const s = duration > 0 ? Math.min(1, (now - began) / duration) : 1;
      const eased = 1 - (1 - s) ** 3;
      state.value = from + (to - from) * eased;
      draw(state.value);
      if (s < 1) state.frame = win.requestAnimationFrame(step);
      else {
        state.frame = null;
        state.value = to;
        draw(to);
      }
    };
    if (typeof win.requestAnimationFrame !== 'function') step(began + duration);
    else state.frame = win.requestAnimationFrame(step);
  }

  applyTheme();
  drawTexts();

  return {
    update(value, duration = 400) {
      cancel();
      const v = Number(value) || 0;
      noteMax(v);
      animate(v, duration);
    },
    setValue(value) {
      cancel();
      const v = Number(value) || 0;
      noteMax(v);
      state.value = v;
      draw(v);
    },
    reset() {
      state.max = 0;
      drawMax();
      animate(0, 200);
    },
    hideMax() {
      state.maxHidden = true;
      drawMax();
    },
    showMax() {
      state.maxHidden = false;
      drawMax();
    },
    // New words, as after a language change: the unit, the caption and the accessible label; the
    // figures are written again with them.
    setTexts(next = {}) {
      for (const name of Object.keys(texts)) if (next[name] !== undefined) texts[name] = next[name];
      drawTexts();
    },
    getValue: () => state.value,
    getMaxValue: () => state.max,
    getElement: () => svg,
    applyTheme,
  };
}
