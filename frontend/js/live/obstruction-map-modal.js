// The obstruction analysis modal: the map with elevation rings, coverage, signal quality,
// alignment, GPS, system facts and boot timings, refreshed every 2 s while open.

import { createModalFrame } from './charts/modal-frame.js';
import { BOOT_STEPS, bootTileText, bootTimings, colourScale, deltaDeg, drawObstructionMap, grade, snrStats } from './obstruction-map.js';
import { formatDuration, prettifyKey } from './alerts.js';
import { mobilityText } from './values.js';
import { ethernetText } from './health.js';
import { createFloatingTip } from '../ui/floating-tip.js';
import { escapeHtml } from '../core/html.js';
import { numberText, percentText } from '../core/number-text.js';
import { LANGUAGE_CHANGED } from '../core/language-change.js';
import { writePlainText, writeText } from '../i18n/bind.js';

const REFRESH_MS = 2000;
const RINGS = [30, 50, 70];
const DASH = '\u2014';

const num = (v, digits, suffix = '') => (typeof v === 'number' && Number.isFinite(v) ? `${numberText(v, digits)}${suffix}` : DASH);

function cssVar(doc, name, fallback) {
  const value = doc.defaultView?.getComputedStyle?.(doc.documentElement)?.getPropertyValue(name)?.trim();
  return value || fallback;
}

export function deltaLevel(delta) {
  if (delta === null) return null;
  if (delta < 3) return 'success';
  if (delta < 5) return 'warning';
  return 'error';
}

// deps: t, bus, getRecord(), getLocation() (current position or null), getSelfTest(), countUsage, translate(el).
export function createObstructionModal(deps) {
  const { t, bus, getRecord, getLocation = () => null, getSelfTest = () => null, countUsage = () => {}, document: doc = globalThis.document } = deps;
  let timer = null;
  const frame = createModalFrame({
    template: 'modals/obstruction-modal', rootClass: 'obstruction-modal', translate: deps.translate, document: doc,
    onClose: () => {
      clearInterval(timer);
      timer = null;
      tips.hide();
    },
  });
  const $ = (id) => frame.root()?.querySelector(`#${id}`) ?? null;
  const tips = createFloatingTip({
    tip: () => $('obstruction-tip'),
    textOf: (target) => (target.dataset.tipKey ? t(target.dataset.tipKey) : ''),
    view: doc.defaultView,
  });
  const set = (id, text) => {
    const el = $(id);
    if (el) el.textContent = text;
  };
  const badge = (id, text, level) => {
    const el = $(id);
    if (!el) return;
    el.textContent = text;
    el.classList.remove('status-success', 'status-warning', 'status-error', 'hidden');
    if (level) el.classList.add(`status-${level}`);
  };

  function drawLegend() {
    const canvas = $('obstruction-legend');
    const ctx = canvas?.getContext?.('2d');
    if (!ctx) return;
    const width = Math.max(2, Math.round((canvas.clientWidth || 280) * (doc.defaultView?.devicePixelRatio || 1)));
    canvas.width = width;
    for (let x = 0; x < width; x += 1) {
      const { r, g, b } = colourScale(x / (width - 1));
      ctx.fillStyle = `rgb(${r}, ${g}, ${b})`;
      ctx.fillRect(x, 0, 1, canvas.height);
    }
  }

  function drawOverlay(minElevationDeg) {
    const canvas = $('obstruction-overlay');
    const ctx = canvas?.getContext?.('2d');
    if (!ctx) return;
    const w = canvas.width;
    const R = w / 2;
    const light = doc.documentElement.classList.contains('light');
    const ring = light ? 'rgba(17, 24, 39, 0.45)' : 'rgba(255, 255, 255, 0.45)';
    ctx.clearRect(0, 0, w, w);
    ctx.save();
    ctx.lineWidth = 1.5;
    ctx.setLineDash([4, 4]);
    ctx.strokeStyle = ring;
    for (const angle of RINGS) {
      const r = (angle / 90) * R;
      ctx.beginPath();
      ctx.arc(R, R, r, 0, Math.PI * 2);
      ctx.stroke();
      ctx.setLineDash([]);
      ctx.font = 'bold 11px sans-serif';
      const label = `${angle}\u00b0`;
      const tw = ctx.measureText?.(label)?.width ?? 20;
      ctx.fillStyle = light ? 'rgba(255, 255, 255, 0.85)' : 'rgba(17, 24, 39, 0.8)';
      ctx.beginPath();
      ctx.roundRect?.(R + r + 3, R - 10 - 7, tw + 6, 14, 3);
      ctx.fill();
      ctx.fillStyle = light ? '#111827' : '#f3f4f6';
      ctx.fillText(label, R + r + 6, R - 10 + 4);
      ctx.setLineDash([4, 4]);
    }
    ctx.setLineDash([]);
    if (typeof minElevationDeg === 'number' && minElevationDeg > 0) {
      const accent = cssVar(doc, '--color-accent', '#22d3ee');
      const r = (minElevationDeg / 90) * R;
      ctx.globalAlpha = 0.3;
      ctx.lineWidth = 4;
      ctx.strokeStyle = accent;
      ctx.beginPath();
      ctx.arc(R, R, r, 0, Math.PI * 2);
      ctx.stroke();
      ctx.globalAlpha = 1;
      ctx.lineWidth = 2;
      ctx.stroke();
    }
    ctx.lineWidth = 1;
    ctx.strokeStyle = ring;
    ctx.beginPath();
    ctx.moveTo(0, R);
    ctx.lineTo(w, R);
    ctx.moveTo(R, 0);
    ctx.lineTo(R, w);
    ctx.stroke();
    ctx.restore();
  }

  function refresh() {
    const record = getRecord?.();
    if (!record || !frame.root()) return;
    const o = record.obstruction ?? {};
    const hasMap = Array.isArray(o.snrData) && o.snrData.length > 0;
    if (hasMap) {
      const heat = $('obstruction-heatmap');
      drawObstructionMap(heat?.getContext?.('2d'), heat, o.snrData, o.numRows, o.numCols);
    }
    drawOverlay(o.minElevationDeg);

    const obstructed = o.currentlyObstructed === true;
    $('obstruction-live-dot')?.classList.toggle('red', obstructed);
    $('obstruction-live-dot')?.classList.toggle('green', !obstructed);
    $('obstruction-live-dot')?.classList.toggle('pulsing', obstructed);
    set('obstruction-live-text', t(obstructed ? 'obstruction.obstructed' : 'obstruction.clear'));

    const percent = Number(o.fractionObstructed) || 0;
    const g = grade(percent);
    const score = $('obstruction-score-pct');
    if (score) {
      score.textContent = percentText(percent, 1);
      score.className = g.colour;
    }
    set('obstruction-score-quality', t(g.quality));
    set('obstruction-score-impact', t(g.impact));

    if (hasMap) {
      const stats = snrStats(o.snrData);
      const total = stats.clear + stats.partial + stats.obstructed + stats.unmapped;
      const locale = doc.documentElement.lang || undefined;
      for (const part of ['clear', 'partial', 'obstructed', 'unmapped']) {
        const share = total > 0 ? Math.min(100, Math.max(0, (stats[part] / total) * 100)) : 0;
        const bar = $(`coverage-${part}`);
        if (bar) bar.style.width = `${share.toFixed(1)}%`;
        set(`coverage-${part}-count`, stats[part].toLocaleString(locale));
      }
      set('snr-mean', stats.mean < 0 ? DASH : numberText(stats.mean, 3));
      set('snr-min', stats.min < 0 ? DASH : numberText(stats.min, 3));
      set('snr-max', stats.max < 0 ? DASH : numberText(stats.max, 3));
    }

    const flag = (id, good) => {
      $(id)?.classList.toggle('green', good);
      $(id)?.classList.toggle('red', !good);
    };
    flag('flag-noise-floor', record.isSnrAboveNoiseFloor === true);
    flag('flag-persistently-low', record.isSnrPersistentlyLow !== true);
    flag('flag-lower-than-predicted', record.lowerSignalThanPredicted !== true);

    const a = record.alignment ?? {};
    for (const [id, actual, desired] of [['azimuth', a.boresightAzimuthDeg, a.desiredBoresightAzimuthDeg], ['elevation', a.boresightElevationDeg, a.desiredBoresightElevationDeg]]) {
      set(`align-${id}`, `${num(actual, 1, '\u00b0')} \u2192 ${num(desired, 1, '\u00b0')}`);
      const d = deltaDeg(actual, desired);
      badge(`align-${id}-delta`, d === null ? '' : `\u0394 ${numberText(d, 1)}\u00b0`, deltaLevel(d));
    }
    set('align-tilt', num(a.tiltAngleDeg, 1, '\u00b0'));
    set('align-uncertainty', num(a.attitudeUncertaintyDeg, 2, '\u00b0'));
    set('align-attitude', a.attitudeEstimationState ? prettifyKey(String(a.attitudeEstimationState)) : DASH);

    const where = getLocation();
    set('gps-lat', where ? num(where.lat, 6, '\u00b0') : DASH);
    set('gps-lon', where ? num(where.lon, 6, '\u00b0') : DASH);
    set('gps-alt', where ? num(where.alt, 0, ` ${t('utils.units.m')}`) : DASH);
    set('gps-accuracy', where && typeof where.accuracy === 'number' ? `\u00b1${numberText(where.accuracy, 0)} ${t('utils.units.m')}` : DASH);
    badge('gps-status', t(record.gpsValid === true ? 'obstruction.gpsValid' : 'obstruction.noFix'), record.gpsValid === true ? 'success' : 'error');
    set('gps-sats', String(record.satellites ?? DASH));

    set('obs-valid', formatDuration(o.validS, t));
    set('obs-time-obstructed', formatDuration(o.timeObstructed, t));
    set('obs-avg-prolonged', o.avgProlongedValid ? formatDuration(o.avgProlongedDurationS, t) : DASH);
    set('obs-patches', o.patchesValid === undefined || o.patchesValid === null ? DASH : String(o.patchesValid));
    set('obs-min-elevation', num(o.minElevationDeg, 1, '\u00b0'));
    set('obs-max-theta', num(o.maxThetaDeg, 1, '\u00b0'));

    const selfTest = getSelfTest();
    const st = $('hw-self-test');
    if (st) {
      if (!selfTest?.status) st.classList.add('hidden');
      else if (selfTest.status === 'FAILED') {
        badge('hw-self-test', t('obstruction.fail'), 'error');
        st.title = (selfTest.codes ?? []).join(', ');
      } else badge('hw-self-test', t('obstruction.pass'), 'success');
    }
    set('hw-country', record.countryCode || DASH);
    set('hw-mobility', mobilityText(record.mobilityClass, t));
    set('hw-ethernet', ethernetText(record.ethSpeedMbps, t));

    const steps = bootTimings(record.initDurations);
    $('boot-section')?.classList.toggle('hidden', steps.length === 0);
    if (steps.length > 0) {
      const heading = $('boot-heading');
      // A markup text: its value goes in escaped.
      if (heading) heading.innerHTML = t('obstruction.stableConnectionIn', { time: escapeHtml(formatDuration(steps[steps.length - 1].seconds, t)) });
      const grid = $('boot-grid');
      const helpKeys = new Map(BOOT_STEPS.map(([camel, , help]) => [camel, help]));
      // A known step's name keeps its key, so a change of language writes it again.
      const writeLabel = (label, step) => {
        if (helpKeys.has(step.key)) writeText(label, `obstruction.init.${step.key}`, undefined, t);
        else writePlainText(label, prettifyKey(step.key));
      };
      if (grid && grid.children.length === steps.length) {
        steps.forEach((step, i) => {
          const time = grid.children[i].querySelector('.boot-time');
          if (time) time.textContent = bootTileText(step.seconds);
          const label = grid.children[i].querySelector('.boot-label');
          if (label) writeLabel(label, step);
        });
      } else if (grid) {
        grid.replaceChildren(...steps.map((step) => {
          const tile = doc.createElement('div');
          tile.className = 'boot-tile';
          if (helpKeys.has(step.key)) tile.dataset.tipKey = `obstruction.tips.${helpKeys.get(step.key)}`;
          const time = doc.createElement('span');
          time.className = 'boot-time';
          time.textContent = bootTileText(step.seconds);
          const label = doc.createElement('span');
          label.className = 'boot-label';
          writeLabel(label, step);
          tile.append(time, label);
          return tile;
        }));
      }
    }
    tips.wire(frame.root().querySelectorAll('[data-tip-key]'));
  }

  async function open() {
    await frame.show();
    countUsage('obstruction_modal_opened');
    drawLegend();
    refresh();
    clearInterval(timer);
    timer = setInterval(refresh, REFRESH_MS);
  }

  // An open dialog's figures and words in the new language at once, not at the next refresh.
  bus?.on?.(LANGUAGE_CHANGED, () => { if (frame.isOpen()) refresh(); });
  bus?.on?.('obstruction-card:detail-click', () => {
    open().catch((error) => console.error('[Obstruction] Modal failed to open:', error));
  });

  return { open, close: frame.close, refresh, isOpen: frame.isOpen };
}
