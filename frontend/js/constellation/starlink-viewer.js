// The constellation view: a globe with every satellite of the store painted on an overlay
// canvas, the terminal, the ground stations, the matched satellite and its beam, a selected
// satellite's ground track, the sky plot, the sparkline, shells, launch following, imagery and
// performance choices and the status bar. Loaded on the view's first display.

import { parseOMMJSON, parseUtc } from './omm.js';
import {
  SHELL_BANDS, ageClass, ageText, boresightFrom, createConstellation, groundPoint, needsRefresh, roundTripCheck,
} from './constellation-data.js';
import { SPARK_MAX, drawSkyPlot, drawSparkline, pushSpark } from './hud-canvas.js';
import { attachFramePacing } from './frame-pacing.js';
import { readGpsUpdate } from '../geo/position.js';
import { worldImageryUrl } from '../geo/world-imagery.js';
import { hourMinute } from '../core/time-text.js';
import { serviceFailureText } from '../core/service-failure.js';
import { numberText } from '../core/number-text.js';
import { LANGUAGE_CHANGED } from '../core/language-change.js';
import { clearPanelKeys, writeDishPosition, writeNoMatch } from './panel-texts.js';

export { parseOMMJSON };

const TAG = '[StarlinkViewer]';
const VENDOR = 'js/vendor/';
export const IMAGERY_KEY = 'palox.starlinkImagery';
export const PRESETS = Object.freeze({
  high: { propagateMs: 1000, matchMs: 1000, render: 'continuous' },
  balanced: { propagateMs: 2000, matchMs: 1000, render: 'request-time' },
  low: { propagateMs: 5000, matchMs: 2000, render: 'request' },
});
const IMAGERY_PATHS = { local: 'NaturalEarthII', bluemarble: 'BlueMarble', blackmarble: 'BlackMarble' };
const IMAGERY_CREDITS = { bluemarble: 'NASA Blue Marble', blackmarble: 'NASA Black Marble' };
const R2 = 6371000 ** 2;
const DATASET_CHECK_MS = 300_000;
const LOADING_STEPS = {
  'starlink.loading': ['starlink.loadingLibraryDetail', 'Step 1 of 4: the 3D globe library, the longest step'],
  'starlink.loadingGlobe': ['starlink.loadingGlobeDetail', 'Step 2 of 4: the globe and its imagery'],
  'starlink.loadingSatellites': ['starlink.loadingSatellitesDetail', 'Step 3 of 4: orbital elements from the satellite-data service'],
  'starlink.loadingCount': ['starlink.loadingCountDetail', 'Step 4 of 4: satellite positions and ground stations'],
};
const LABEL_HEIGHT = 4_000_000;
const DEG = Math.PI / 180;
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const dot = (a, b) => a.x * b.x + a.y * b.y + a.z * b.z;

let deps = null;
let view = null;
let escapeWired = false;
let recovering = false;

// deps: { invoke, bus, config {getConfig, setConfig, saveConfig}, t, getTelemetry, currentPosition, currentGpsHint,
//         openUrl, docsUrl, imageryBase {url, token}, document, window, storage }
export function configureStarlinkViewer(options) {
  deps = options;
}

const doc = () => deps.document ?? globalThis.document;
const win = () => deps.window ?? globalThis;
const el = (id) => doc().getElementById(id);
const tr = (key, values, fallback) => {
  const text = deps.t ? deps.t(key, values) : key;
  return text && text !== key ? text : (fallback ?? key);
};
const isLight = () => doc().documentElement.classList.contains('light');
const blurMode = () => doc().documentElement.classList.contains('privacy-mode');

// A script that neither loads nor fails within this time counts as failed, so the view never
// stays on its loading text.
export const SCRIPT_LOAD_TIMEOUT_MS = 60_000;

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const d = doc();
    if ([...d.scripts].some((s) => s.getAttribute('src') === src)) { resolve(); return; }
    const s = d.createElement('script');
    const timer = win().setTimeout(() => reject(new Error(`${src} did not load`)), SCRIPT_LOAD_TIMEOUT_MS);
    s.src = src;
    s.onload = () => { win().clearTimeout(timer); resolve(); };
    s.onerror = () => { win().clearTimeout(timer); reject(new Error(src)); };
    d.head.appendChild(s);
  });
}

// The globe draws through WebGL; without it there is nothing to load the library for.
function hasWebGl() {
  try {
    const canvas = doc().createElement('canvas');
    return Boolean(canvas.getContext?.('webgl2') ?? canvas.getContext?.('webgl'));
  } catch {
    return false;
  }
}
function loadStyle(href) {
  const d = doc();
  if ([...d.querySelectorAll('link[rel="stylesheet"]')].some((l) => l.getAttribute('href') === href)) return;
  const l = d.createElement('link');
  l.rel = 'stylesheet';
  l.href = href;
  d.head.appendChild(l);
}

// The globe library's own JSON assets (Earth orientation samples) are answered here, empty.
function answerOwnJsonAssetsLocally(Cesium) {
  const impl = Cesium.Resource._Implementations;
  if (impl.paloxLocalAssets) return;
  const original = impl.loadWithXhr;
  impl.loadWithXhr = function loadWithXhr(url, responseType, method, data, headers, deferred, ...rest) {
    if (/\/Assets\/[^?#]*\.json(?:[?#]|$)/.test(String(url))) {
      const empty = { samples: [] };
      deferred.resolve(responseType === 'json' ? empty : JSON.stringify(empty));
      return undefined;
    }
    return original.call(this, url, responseType, method, data, headers, deferred, ...rest);
  };
  impl.paloxLocalAssets = true;
}

async function loadLibraries() {
  if (!hasWebGl()) throw new Error('WebGL is not available');
  const w = win();
  w.CESIUM_BASE_URL = new URL(`${VENDOR}cesium/`, doc().baseURI).href;
  loadStyle(`${VENDOR}cesium/widgets.min.css`);
  try {
    await loadScript(`${VENDOR}cesium/Cesium.js`);
    await loadScript(`${VENDOR}satellite.min.js`);
  } catch (error) {
    throw new Error(`${error.message}`);
  }
  if (!w.Cesium || !w.satellite) throw new Error('globe or SGP4 library missing');
  w.Cesium.Ion.defaultAccessToken = '';
  answerOwnJsonAssetsLocally(w.Cesium);
  return { Cesium: w.Cesium, sat: w.satellite };
}

// The loading line keeps its key and values, so a later translation of the page shows the
// same state in the new language instead of the template's first text.
function progress(key, values = {}, fallback = key) {
  const p = el('starlink-load-progress');
  if (!p) return;
  p.textContent = tr(key, values, fallback);
  p.setAttribute('data-i18n', key);
  if (Object.keys(values).length > 0) p.setAttribute('data-i18n-params', JSON.stringify(values));
  else p.removeAttribute('data-i18n-params');
  // Under the line, which of the four steps this is and what it waits for.
  const detail = el('starlink-load-detail');
  if (!detail) return;
  const step = LOADING_STEPS[key];
  detail.textContent = step ? tr(step[0], {}, step[1]) : '';
  if (step) detail.setAttribute('data-i18n', step[0]);
  else detail.removeAttribute('data-i18n');
}

function storedImagery() {
  try { return (deps.storage ?? globalThis.localStorage)?.getItem(IMAGERY_KEY) || null; } catch { return null; }
}
function storeImagery(choice) {
  try { (deps.storage ?? globalThis.localStorage)?.setItem(IMAGERY_KEY, choice); } catch { /* kept in memory only */ }
}
// Blue and Black Marble come only from a tile service; without one the shipped picture is all.
const hasImageryService = () => Boolean(deps.imageryBase?.()?.url);
const themeDefaultImagery = () => (isLight() || !hasImageryService() ? 'local' : 'bluemarble');

function imageryProvider(Cesium, choice) {
  const base = deps.imageryBase?.() ?? { url: '', token: '' };
  if (!base.url) {
    // No tile service set: the Natural Earth picture shipped with the program, as one image, so
    // no tile edge of its pyramid shows on the globe.
    return worldImageryUrl('geographic', doc()).then((url) => Cesium.SingleTileImageryProvider.fromUrl(url));
  }
  const resource = new Cesium.Resource({
    url: `${base.url}/${IMAGERY_PATHS[choice] ?? IMAGERY_PATHS.local}/{z}/{x}/{reverseY}.jpg`,
    headers: base.token ? { 'X-Palox-Tiles': base.token } : undefined,
  });
  return new Cesium.UrlTemplateImageryProvider({
    url: resource, tilingScheme: new Cesium.GeographicTilingScheme(), maximumLevel: 7,
    credit: IMAGERY_CREDITS[choice],
  });
}

function setImagery(choice) {
  const { Cesium, viewer } = view;
  if (view.imageryLayer) {
    viewer.imageryLayers.remove(view.imageryLayer, true);
    view.imageryLayer = null;
  }
  view.imagery = choice;
  // Natural Earth is the base layer; the other choices lie over it.
  if (choice !== 'local') {
    const provider = imageryProvider(Cesium, choice);
    const layer = provider instanceof Promise ? Cesium.ImageryLayer.fromProviderAsync(provider) : new Cesium.ImageryLayer(provider);
    viewer.imageryLayers.add(layer);
    view.imageryLayer = layer;
  }
  highlightImagery();
  viewer.scene.requestRender();
}

function highlightImagery() {
  const service = hasImageryService();
  for (const b of doc().querySelectorAll('.starlink-imagery-btn')) {
    b.classList.toggle('active', b.dataset.imagery === view.imagery);
    const unavailable = b.dataset.imagery !== 'local' && !service;
    b.disabled = unavailable;
    if (unavailable) {
      b.title = tr('starlink.imageryNeedsService', {}, 'Needs a tile service (mapServices in config.json)');
      b.setAttribute('data-i18n-title', 'starlink.imageryNeedsService');
    } else {
      b.removeAttribute('title');
      b.removeAttribute('data-i18n-title');
    }
  }
}

function applyPreset(name) {
  const preset = PRESETS[name] ? name : 'balanced';
  view.preset = preset;
  view.propagateMs = PRESETS[preset].propagateMs;
  view.lowRes = preset === 'low';
  applyRenderMode();
  resizeOverlay();
  for (const b of doc().querySelectorAll('.starlink-perf-btn')) b.classList.toggle('active', b.dataset.perf === preset);
}

function applyRenderMode() {
  const scene = view.viewer?.scene;
  if (!scene) return;
  const mode = view.follow.active || view.follow.flying ? 'continuous' : PRESETS[view.preset].render;
  scene.requestRenderMode = mode !== 'continuous';
  scene.maximumRenderTimeChange = mode === 'request' ? Infinity : 0;
  scene.requestRender();
}

function resizeOverlay() {
  const canvas = view?.overlay;
  if (!canvas) return;
  const host = el('starlink-renderer');
  const ratio = view.lowRes ? 1 : (win().devicePixelRatio || 1);
  const w = host?.clientWidth || 1;
  const h = host?.clientHeight || 1;
  canvas.width = Math.round(w * ratio);
  canvas.height = Math.round(h * ratio);
  canvas.style.width = `${w}px`;
  canvas.style.height = `${h}px`;
  view.ratio = ratio;
  view.viewer?.scene.requestRender();
}

function palette() {
  const light = isLight();
  return light
    ? { background: '#cbd5e1', ring: 'rgba(161, 98, 7, 0.5)', dot: '#a16207', track: [161, 98, 7] }
    : { background: '#0a0e17', ring: 'rgba(255, 200, 50, 0.5)', dot: '#ffc832', track: [255, 200, 50] };
}

function labelBox() {
  if (view.imagery === 'bluemarble' || view.imagery === 'blackmarble') return 'rgba(11, 17, 32, 0.65)';
  if (isLight() && view.imagery === 'local') return 'rgba(248, 250, 252, 0.8)';
  return 'rgba(11, 17, 32, 0.65)';
}

// Where the view's panels lie over the globe (CSS px from the renderer's corner), looked up
// twice a second: labels are not drawn beneath them.
const PANELS = '.starlink-card, .starlink-status-bar, .starlink-follow:not(.hidden), .starlink-gps-hint:not(.hidden), .starlink-credits';
function panelRects(now) {
  if (view.panels && now - view.panelsAt < 500) return view.panels;
  const host = el('starlink-renderer')?.getBoundingClientRect?.();
  const rects = [];
  for (const panel of doc().querySelectorAll(PANELS)) {
    const r = panel.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) rects.push({ x: r.left - (host?.left ?? 0), y: r.top - (host?.top ?? 0), w: r.width, h: r.height });
  }
  view.panels = rects;
  view.panelsAt = now;
  return rects;
}

export const boxesOverlap = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

// Screen position (CSS px) of an Earth-fixed point, or null.
function project(point) {
  const { Cesium, viewer, scratch } = view;
  scratch.x = point.x; scratch.y = point.y; scratch.z = point.z;
  const w = Cesium.SceneTransforms.worldToWindowCoordinates(viewer.scene, scratch, view.scratch2);
  return w ? { x: w.x, y: w.y } : null;
}

function satelliteGround(s, t) {
  if (!s.cartesian) return null;
  if (s.prevCartesian && t < 1) {
    const a = s.prevCartesian;
    const b = s.cartesian;
    return { x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t, z: a.z + (b.z - a.z) * t };
  }
  return s.cartesian;
}

function cameraState() {
  const cam = view.viewer.camera;
  const c = cam.positionWC;
  const height = view.viewer.scene.globe.ellipsoid.cartesianToCartographic(c)?.height ?? 2e7;
  return { c: { x: c.x, y: c.y, z: c.z }, h: height };
}

// Screen positions of every drawable satellite this frame, kept for clicks.
function paintOverlay() {
  const ctx = view.ctx;
  const canvas = view.overlay;
  if (!ctx || !canvas) return;
  ctx.setTransform(view.ratio, 0, 0, view.ratio, 0, 0);
  const cssW = canvas.width / view.ratio;
  const cssH = canvas.height / view.ratio;
  ctx.clearRect(0, 0, cssW, cssH);
  const now = Date.now();
  if (view.selectedId && now - view.trackAt > 10_000) refreshTrack();
  const { c, h } = cameraState();
  const visible = (p) => dot(c, p) >= R2;
  const m = clamp((20_000_000 - h) / 19_000_000, 0, 1);
  const half = 0.5 + 3 * m * m;
  const t = Math.min(1, (now - view.data.lastPropagation()) / view.propagateMs);
  const pal = palette();
  const showLabels = h < (view.follow.active ? 700_000 : LABEL_HEIGHT) && !view.flying;
  const e = clamp((4_000_000 - h) / 3_500_000, 0, 1);
  const pulse = 0.5 + 0.5 * Math.sin(now / 600);
  const screen = [];
  const labels = [];
  let special = [];

  drawTrack(ctx, visible, pal, now);

  for (const s of view.data.store.values()) {
    if (!s.supplemental && (view.newOnly || !view.shellsShown[s.shell])) continue;
    const g = satelliteGround(s, t);
    if (!g || !visible(g)) continue;
    const p = project(g);
    if (!p || p.x < -10 || p.y < -10 || p.x > cssW + 10 || p.y > cssH + 10) continue;
    screen.push({ id: s.norad_id, x: p.x, y: p.y });
    if (s.norad_id === view.matchedId || s.norad_id === view.selectedId) { special.push({ s, p }); continue; }
    if (s.supplemental) {
      const size = half * (1 + 0.2 * pulse);
      ctx.fillStyle = `rgba(220, 50, 255, ${0.7 + 0.3 * pulse})`;
      ctx.fillRect(p.x - size, p.y - size, size * 2, size * 2);
    } else {
      const [r, gg, b] = view.bandColour[s.shell];
      ctx.fillStyle = `rgba(${r}, ${gg}, ${b}, 0.85)`;
      ctx.fillRect(p.x - half, p.y - half, half * 2, half * 2);
    }
    if (showLabels) labels.push({ s, p });
  }
  view.screen = screen;

  if (showLabels) {
    const size = Math.round(7 + 3 * e);
    const offset = Math.round(4 + 3 * e);
    ctx.font = `${size}px monospace`;
    ctx.textBaseline = 'middle';
    const placed = [];
    const panels = panelRects(now);
    for (const { s, p } of labels) {
      const text = s.supplemental ? `${s.name} [NEW]` : s.name;
      const width = ctx.measureText(text).width + 6;
      const box = { x: p.x + offset, y: p.y - size / 2 - 2, w: width, h: size + 4 };
      if (panels.some((panel) => boxesOverlap(box, panel))) continue;
      if (view.follow.active && placed.some((o) => boxesOverlap(box, o))) continue;
      placed.push(box);
      ctx.globalAlpha = 0.3 + 0.4 * e;
      ctx.fillStyle = labelBox();
      ctx.fillRect(box.x, box.y, box.w, box.h);
      ctx.fillStyle = isLight() && view.imagery === 'local' ? '#0f172a' : '#e2e8f0';
      ctx.fillText(text, box.x + 3, p.y);
      ctx.globalAlpha = 1;
    }
  }

  drawStations(ctx, visible, cssW, cssH, m, e, showLabels);

  for (const { s, p } of special.filter((x) => x.s.norad_id === view.selectedId && x.s.norad_id !== view.matchedId)) {
    ctx.strokeStyle = pal.ring; ctx.lineWidth = 2;
    ctx.beginPath(); ctx.arc(p.x, p.y, 12, 0, 2 * Math.PI); ctx.stroke();
    ctx.fillStyle = pal.dot;
    ctx.beginPath(); ctx.arc(p.x, p.y, 3.5, 0, 2 * Math.PI); ctx.fill();
    ctx.font = 'bold 10px sans-serif'; ctx.textBaseline = 'alphabetic';
    ctx.fillText(s.name, p.x + 15, p.y - 2);
    ctx.font = '9px sans-serif';
    ctx.fillText(`NORAD ${s.norad_id}`, p.x + 15, p.y + 9);
  }
  const matched = special.find((x) => x.s.norad_id === view.matchedId);
  if (matched) {
    const { s, p } = matched;
    const terminal = view.dish.known ? groundPoint(view.dish.lon * DEG, view.dish.lat * DEG, 0) : null;
    if (terminal && !blurMode() && visible(terminal)) {
      const tp = project(terminal);
      if (tp) {
        ctx.save();
        ctx.strokeStyle = '#00ff66'; ctx.lineWidth = 3; ctx.shadowColor = '#00ff66'; ctx.shadowBlur = 8;
        ctx.beginPath(); ctx.moveTo(tp.x, tp.y); ctx.lineTo(p.x, p.y); ctx.stroke();
        ctx.restore();
      }
    }
    ctx.strokeStyle = 'rgba(0, 255, 204, 0.2)'; ctx.lineWidth = 2;
    ctx.beginPath(); ctx.arc(p.x, p.y, 18, 0, 2 * Math.PI); ctx.stroke();
    ctx.strokeStyle = 'rgba(0, 255, 204, 0.5)';
    ctx.beginPath(); ctx.arc(p.x, p.y, 10, 0, 2 * Math.PI); ctx.stroke();
    ctx.fillStyle = '#00ffcc';
    ctx.beginPath(); ctx.arc(p.x, p.y, 4, 0, 2 * Math.PI); ctx.fill();
    ctx.font = 'bold 11px sans-serif'; ctx.textBaseline = 'alphabetic';
    ctx.fillText(s.name, p.x + 20, p.y - 2);
    if (view.match) { ctx.font = '9px sans-serif'; ctx.fillText(`${confidenceText(view.match.confidence, tr)} · ${tr('starlink.norad', {}, 'NORAD')} ${s.norad_id}`, p.x + 20, p.y + 10); }
  }
  special = null;
}

function drawTrack(ctx, visible, pal, now) {
  const track = view.track;
  if (!view.selectedId || !track?.length) return;
  const s = view.data.store.get(view.selectedId);
  const t = Math.min(1, (now - view.data.lastPropagation()) / view.propagateMs);
  const current = s ? satelliteGround(s, t) : null;
  const currentPx = current && visible(current) ? project(current) : null;
  const elapsed = (now - view.trackAt) / 1000;
  const [r, g, b] = pal.track;
  const stroke = (points, past) => {
    ctx.setLineDash(past ? [4, 4] : []);
    ctx.strokeStyle = `rgba(${r}, ${g}, ${b}, ${past ? 0.3 : 0.6})`;
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    let pen = false;
    for (const px of points) {
      if (!px) { pen = false; continue; }
      if (pen) ctx.lineTo(px.x, px.y); else ctx.moveTo(px.x, px.y);
      pen = true;
    }
    ctx.stroke();
    ctx.setLineDash([]);
  };
  const past = [];
  const future = [currentPx];
  let inFuture = false;
  for (const q of track) {
    const dt = q.dt - elapsed;
    const px = visible(q.point) ? project(q.point) : null;
    if (!inFuture && dt >= 0) { inFuture = true; past.push(px, currentPx); }
    if (inFuture) future.push(px); else past.push(px);
    const minutes = dt / 60;
    const nearest = Math.round(minutes / 10) * 10;
    if (px && nearest !== 0 && Math.abs(minutes - nearest) <= 0.3 && Math.abs(q.dt % 600) < 10) {
      ctx.fillStyle = `rgba(${r}, ${g}, ${b}, 0.8)`;
      ctx.beginPath(); ctx.arc(px.x, px.y, 2.5, 0, 2 * Math.PI); ctx.fill();
      ctx.font = '8px monospace';
      ctx.fillText(`${nearest > 0 ? '+' : '-'}${Math.abs(nearest)}m`, px.x + 4, px.y - 4);
    }
  }
  stroke(past, true);
  stroke(future, false);
}

function dishGlyph(ctx, x, y, size) {
  const k = size / 18;
  ctx.save();
  ctx.translate(x, y);
  ctx.scale(k, k);
  ctx.beginPath();
  for (const dir of [1, -1]) {
    ctx.moveTo(0, -2); ctx.quadraticCurveTo(dir * 7, -1, dir * 9, -8);
    ctx.moveTo(0, -2); ctx.lineTo(dir * 4, 8);
    ctx.moveTo(dir * 4, 8); ctx.lineTo(0, 8);
  }
  ctx.restore();
}

function drawStations(ctx, visible, w, h, m, e, showLabels) {
  const size = 6 + 12 * m * m;
  for (const st of view.data.stations()) {
    if (!visible(st.cartesian)) continue;
    const p = project(st.cartesian);
    if (!p || p.x < -20 || p.y < -20 || p.x > w + 20 || p.y > h + 20) continue;
    dishGlyph(ctx, p.x, p.y, size);
    ctx.lineWidth = 3;
    ctx.strokeStyle = st.operational ? 'rgba(16, 185, 129, 0.6)' : 'rgba(239, 68, 68, 0.6)';
    ctx.stroke();
    ctx.lineWidth = 1.2;
    ctx.strokeStyle = st.operational ? 'rgba(255, 255, 255, 0.9)' : 'rgba(160, 160, 160, 0.35)';
    ctx.stroke();
    if (showLabels) {
      const fontPx = Math.round(9 + 3 * e);
      ctx.font = `bold ${fontPx}px monospace`;
      const box = { x: p.x + size, y: p.y - fontPx, w: ctx.measureText(st.town).width, h: fontPx * 1.5 };
      if (panelRects(Date.now()).some((panel) => boxesOverlap(box, panel))) continue;
      ctx.globalAlpha = 0.5 + 0.4 * e;
      ctx.lineWidth = 3; ctx.strokeStyle = '#000'; ctx.strokeText(st.town, p.x + size, p.y);
      ctx.fillStyle = '#fff'; ctx.fillText(st.town, p.x + size, p.y);
      ctx.globalAlpha = 1;
    }
  }
}

function refreshTrack() {
  if (!view.data.store.has(view.selectedId)) { view.selectedId = null; view.track = null; return; }
  view.trackAt = Date.now();
  view.track = view.data.groundTrack(view.selectedId, view.trackAt);
}

export function pickNearest(screen, x, y, radius = 20) {
  let best = null;
  let bestD = radius * radius;
  for (const s of screen) {
    const d = (s.x - x) ** 2 + (s.y - y) ** 2;
    if (d <= bestD) { best = s.id; bestD = d; }
  }
  return best;
}

function onClick(position) {
  const id = pickNearest(view.screen ?? [], position.x, position.y);
  if (!id || id === view.selectedId) {
    view.selectedId = null;
    view.track = null;
  } else {
    view.selectedId = id;
    refreshTrack();
  }
  fillPanel();
  view.viewer.scene.requestRender();
}

function fmt(v, digits = 0) { return Number.isFinite(v) ? numberText(v, digits) : '--'; }

// The panel's grid rows, [label, value], in the interface language; say(key, values, fallback) translates.
export function selectedCells(sat, say) {
  return [
    [say('starlink.lat', {}, 'Lat'), `${fmt(sat.currentLat, 2)}°`],
    [say('starlink.lon', {}, 'Lon'), `${fmt(sat.currentLon, 2)}°`],
    [say('starlink.alt', {}, 'Alt'), `${fmt(sat.currentAltKm)} ${say('utils.units.km', {}, 'km')}`],
  ];
}

export function matchCells(mt, record, say) {
  const online = record.dishOnline === true;
  const dishValue = (v, unit) => (online && Number(v) > 0 ? `${numberText(Number(v), 0)}${unit}` : '--');
  const mbps = ` ${say('utils.units.mbps', {}, 'Mbps')}`;
  const ms = ` ${say('utils.units.ms', {}, 'ms')}`;
  return [
    [say('starlink.az', {}, 'Az'), `${numberText(mt.azimuth_deg, 1)}°`],
    [say('starlink.el', {}, 'El'), `${numberText(mt.elevation_deg, 1)}°`],
    [say('starlink.range', {}, 'Range'), `${numberText(mt.slant_range_km, 0)} ${say('utils.units.km', {}, 'km')}`],
    [say('starlink.sep', {}, 'Sep'), `${numberText(mt.angular_distance_deg, 1)}°`],
    [say('starlink.latency', {}, 'Latency'), dishValue(record.latency, ms)],
    [say('starlink.down', {}, 'Down'), dishValue(record.download, mbps)],
    [say('starlink.up', {}, 'Up'), dishValue(record.upload, mbps)],
  ];
}

// The match's confidence ("High", "Medium", "Low") in the interface language.
export function confidenceText(confidence, say) {
  const key = { High: 'confidenceHigh', Medium: 'confidenceMedium', Low: 'confidenceLow' }[confidence];
  return key ? say(`starlink.${key}`, {}, confidence) : String(confidence ?? '');
}

// The warning badge for a round trip faster than the match's distance allows, or null.
export function roundTripBadge(mt, record, say) {
  const rtt = roundTripCheck(mt.slant_range_exact_km, record.latency, record.dishOnline === true);
  if (!rtt || rtt.plausible) return null;
  const ms = say('utils.units.ms', {}, 'ms');
  return { text: say('starlink.rttCheck', {}, 'RTT?'), title: `${numberText(Number(record.latency), 1)} ${ms} < ${numberText(rtt.expectedMs, 1)} ${ms}` };
}

function fillPanel() {
  const name = el('starlink-sat-name');
  const norad = el('starlink-sat-norad');
  const grid = el('starlink-sat-grid');
  if (!name || !norad || !grid) return;
  const record = deps.getTelemetry?.() ?? {};
  const online = record.dishOnline === true;
  const selected = view.selectedId ? view.data.store.get(view.selectedId) : null;
  const showMatch = view.match && (!selected || selected.norad_id === view.match.norad_id);
  grid.replaceChildren();
  const fill = (cells) => {
    for (const [label, value] of cells) {
      const l = doc().createElement('span'); l.className = 'starlink-grid-label'; l.textContent = label;
      const v = doc().createElement('span'); v.className = 'starlink-grid-value'; v.textContent = value;
      grid.append(l, v);
    }
  };
  if (selected && !showMatch) {
    clearPanelKeys(name, norad, selected.name);
    norad.textContent = `${tr('starlink.norad', {}, 'NORAD')} ${selected.norad_id}`;
    fill(selectedCells(selected, tr));
    return;
  }
  if (!view.match) {
    writeNoMatch(name, norad, online, tr);
    return;
  }
  const mt = view.match;
  clearPanelKeys(name, norad, mt.name);
  norad.append(`${tr('starlink.norad', {}, 'NORAD')} ${mt.norad_id} `);
  const badge = doc().createElement('span');
  badge.className = `starlink-badge starlink-badge-${mt.confidence === 'High' ? 'success' : mt.confidence === 'Medium' ? 'warning' : 'error'}`;
  badge.textContent = confidenceText(mt.confidence, tr);
  norad.append(badge);
  const rtt = roundTripBadge(mt, record, tr);
  if (rtt) {
    const warn = doc().createElement('span');
    warn.className = 'starlink-badge starlink-badge-warning';
    warn.textContent = rtt.text;
    warn.title = rtt.title;
    norad.append(' ', warn);
  }
  fill(matchCells(mt, record, tr));
}

function statusBar() {
  const bar = el('starlink-status-bar');
  if (!bar) return;
  const locale = deps.locale?.() || undefined;
  const b = view.data.bookkeeping();
  const now = Date.now();
  const count = view.data.store.size;
  const supplementals = [...view.data.store.values()].filter((s) => s.supplemental).length;
  bar.replaceChildren();
  const span = (text, cls) => { const s = doc().createElement('span'); s.textContent = text; if (cls) s.className = cls; bar.append(s); return s; };
  span(`${count.toLocaleString(locale)} ${tr('starlink.statusSats', {}, 'satellites')}`
    + (supplementals > 0 ? ` (${supplementals.toLocaleString(locale)} ${tr('starlink.statusNew', {}, 'new')})` : ''));
  const age = b && Number.isFinite(b.fetchedAt) ? now - b.fetchedAt : NaN;
  span(`${tr('starlink.tleAge', {}, 'TLE')}: `);
  span(Number.isFinite(age) ? `${ageText(age, tr)} (${b.source})` : '—', Number.isFinite(age) ? `starlink-age-${ageClass(age)}` : '');
  const failure = view.data.failure();
  if (failure) {
    const reason = serviceFailureText(failure, tr);
    span(tr('starlink.loadFailed', { error: reason }, `Failed to load: ${reason}`), 'starlink-age-error');
  }
  const epoch = b?.newestEpoch ? parseUtc(b.newestEpoch) : NaN;
  span(`${tr('starlink.epochAge', {}, 'Epoch')}: ${Number.isFinite(epoch) ? ageText(now - epoch, tr) : '—'}`);
  const checked = b?.loadedAt ? hourMinute(b.loadedAt, locale) : '—';
  span(`${tr('starlink.lastChecked', {}, 'Checked')}: ${checked}`);
  const button = doc().createElement('button');
  button.type = 'button';
  button.className = `starlink-refresh${view.refreshing ? ' spinning' : ''}`;
  button.title = tr('starlink.refreshTleData', {}, 'Refresh TLE data');
  button.textContent = '↻';
  button.disabled = view.refreshing;
  button.addEventListener('click', () => refreshDataset());
  bar.append(button);
}

function buildShellButtons() {
  const host = el('starlink-bands');
  if (!host) return;
  const locale = deps.locale?.() || undefined;
  host.replaceChildren();
  const counts = view.data.shellCounts();
  for (const band of SHELL_BANDS) {
    if (!counts[band.id]) continue;
    const [r, g, b] = band.rgb;
    const button = doc().createElement('button');
    button.type = 'button';
    button.className = 'starlink-btn starlink-band-btn';
    button.dataset.band = band.id;
    button.textContent = `${band.label} · ${counts[band.id].toLocaleString(locale)}`;
    Object.assign(button.style, { color: `rgb(${r}, ${g}, ${b})`, background: `rgba(${r}, ${g}, ${b}, 0.2)`, borderColor: `rgba(${r}, ${g}, ${b}, 0.3)` });
    button.addEventListener('click', () => {
      view.shellsShown[band.id] = !view.shellsShown[band.id];
      paintShellButtons();
      view.viewer.scene.requestRender();
    });
    host.append(button);
  }
  paintShellButtons();
}

// A shown band's button at full opacity, a hidden one's dimmed.
function paintShellButtons() {
  for (const button of el('starlink-bands')?.querySelectorAll('.starlink-band-btn') ?? []) {
    button.style.opacity = view.shellsShown[button.dataset.band] ? '1' : '0.3';
  }
}

async function refreshDataset() {
  if (view.refreshing) return;
  view.refreshing = true;
  statusBar();
  try {
    const entries = await view.data.loadDataset(deps.invoke);
    if (entries.length > 0) {
      view.data.buildStore(entries);
      buildShellButtons();
      view.match = null;
      view.matchedId = null;
      console.log(`${TAG} Refreshed ${entries.length} satellites (${view.data.bookkeeping()?.source})`);
    }
  } catch (error) {
    console.warn(`${TAG} TLE refresh failed:`, error);
  } finally {
    view.refreshing = false;
    statusBar();
  }
}

function checkDatasetAge() {
  const b = view.data.bookkeeping();
  if (needsRefresh(b?.fetchedAt)) refreshDataset();
}

function matchTick() {
  statusBar();
  const record = deps.getTelemetry?.() ?? {};
  const online = record.dishOnline === true;
  // The live record's drop rate is a percentage; the sparkline keeps the dish's fraction.
  pushSpark(view.spark, online ? Number(record.latency) : null, online ? Number(record.dropRate) / 100 : null);
  drawSpark();
  const boresight = boresightFrom(record);
  const polar = el('starlink-polar-canvas')?.getContext?.('2d');
  el('starlink-polar-boresight-label')?.classList.toggle('hidden', !boresight);
  if (!boresight) {
    view.match = null;
    view.matchedId = null;
    fillPanel();
    if (polar) drawSkyPlot(polar, { light: isLight() });
    return;
  }
  const { match, visible } = view.data.match(view.dish.known ? view.dish : null, boresight);
  view.match = match;
  view.matchedId = match?.norad_id ?? null;
  fillPanel();
  if (polar) drawSkyPlot(polar, { light: isLight(), visible, match, boresight });
  if (match && view.lastMatchId && match.norad_id !== view.lastMatchId) {
    const closer = !Number.isFinite(view.lastMatchDistance) || match.angular_distance_deg < view.lastMatchDistance;
    view.spark.markers.push({ idx: Math.min(view.spark.latency.length, SPARK_MAX) - 1, closer });
  }
  if (match) { view.lastMatchId = match.norad_id; view.lastMatchDistance = match.angular_distance_deg; }
  view.viewer.scene.requestRender();
}

function drawSpark() {
  const ctx = el('starlink-spark-canvas')?.getContext?.('2d');
  if (ctx) drawSparkline(ctx, view.spark, { light: isLight(), latencyWord: tr('starlink.sparkLatency', {}, 'Latency'), dropsWord: tr('starlink.sparkDrops', {}, 'Drops'), msUnit: tr('utils.units.ms', {}, 'ms') });
}

function propagateTick() {
  view.data.propagateAll();
  view.viewer.scene.requestRender();
}

function startTimers() {
  stopTimers();
  const preset = PRESETS[view.preset];
  view.timers.propagate = setInterval(propagateTick, preset.propagateMs);
  view.timers.match = setInterval(matchTick, preset.matchMs);
  view.timers.dataset = setInterval(checkDatasetAge, DATASET_CHECK_MS);
}
function stopTimers() {
  for (const key of ['propagate', 'match', 'dataset']) {
    if (view?.timers[key]) clearInterval(view.timers[key]);
    if (view) view.timers[key] = null;
  }
}

function validDish(lat, lon) { return Number.isFinite(lat) && Number.isFinite(lon) && Math.abs(lat) <= 90 && Math.abs(lon) <= 180; }

const terminalLabel = () => tr('starlink.terminal', {}, 'Terminal');

// A change of language: the panels, the status bar, the shell buttons and the terminal's label on
// the globe in the new words and figures, from what the view holds.
function retext() {
  if (!view?.initialised) return;
  if (view.terminal?.label) view.terminal.label.text = terminalLabel();
  buildShellButtons();
  statusBar();
  fillPanel();
  view.viewer.scene.requestRender();
}

function setDish(position, { fly = false } = {}) {
  if (!position || !validDish(Number(position.lat), Number(position.lon))) return;
  const first = !view.dish.known;
  view.dish = { lat: Number(position.lat), lon: Number(position.lon), alt: Number(position.alt) || 0, known: true };
  const { Cesium, viewer } = view;
  if (view.terminal) viewer.entities.remove(view.terminal);
  view.terminal = viewer.entities.add({
    position: Cesium.Cartesian3.fromDegrees(view.dish.lon, view.dish.lat, 0),
    point: {
      pixelSize: 14, color: Cesium.Color.fromCssColorString('#00ff88'),
      outlineColor: Cesium.Color.fromCssColorString('#00ff88').withAlpha(0.3), outlineWidth: 4,
      disableDepthTestDistance: Number.POSITIVE_INFINITY,
    },
    label: {
      text: terminalLabel(), font: 'bold 13px sans-serif', fillColor: Cesium.Color.WHITE,
      outlineColor: Cesium.Color.BLACK, outlineWidth: 2, style: Cesium.LabelStyle.FILL_AND_OUTLINE,
      pixelOffset: new Cesium.Cartesian2(0, -16), disableDepthTestDistance: Number.POSITIVE_INFINITY,
    },
  });
  writeDishPosition(el('starlink-dish-lat'), el('starlink-dish-lon'), view.dish);
  const centre = el('starlink-btn-centre-dish');
  // Its "waiting" tooltip goes for good: a later binding pass must not bring it back.
  if (centre) { centre.disabled = false; centre.removeAttribute('title'); centre.removeAttribute('data-i18n-title'); }
  if (first || fly) {
    // The camera counts as moving from now: screen positions read before the flight starts go stale.
    view.flying = true;
    setTimeout(() => view && flyTo(view.dish.lat, view.dish.lon), fly ? 0 : 500);
  }
  viewer.scene.requestRender();
}

function flyTo(lat, lon, height = 2_200_000, duration = 2.1) {
  stopFollowing();
  const { Cesium, viewer } = view;
  viewer.camera.cancelFlight();
  view.flying = true;
  viewer.camera.flyTo({
    destination: Cesium.Cartesian3.fromDegrees(lon, lat, height),
    orientation: { heading: 0, pitch: -Math.PI / 2, roll: 0 },
    duration,
    easingFunction: Cesium.EasingFunction.QUADRATIC_IN_OUT,
    complete: () => { view.flying = false; },
    cancel: () => { view.flying = false; },
  });
}

// ---- following the newest launch ----
function followBanner(text, { buttons = true } = {}) {
  const banner = el('starlink-follow');
  if (!banner) return;
  banner.classList.remove('hidden');
  el('starlink-follow-text').textContent = text;
  el('starlink-follow-next').classList.toggle('hidden', !buttons || view.data.launchGroups().length < 2);
  el('starlink-follow-stop').classList.toggle('hidden', !buttons);
}

function groupCentroid(ids) {
  const t = Math.min(1, (Date.now() - view.data.lastPropagation()) / view.propagateMs);
  let x = 0; let y = 0; let z = 0; let n = 0;
  for (const id of ids) {
    const g = satelliteGround(view.data.store.get(id) ?? {}, t);
    if (!g) continue;
    x += g.x; y += g.y; z += g.z; n += 1;
  }
  return n ? { x: x / n, y: y / n, z: z / n } : null;
}

function followStats(ids) {
  const sats = ids.map((id) => view.data.store.get(id)).filter(Boolean);
  const inc = sats.reduce((a, s) => a + s.satrec.inclo / DEG, 0) / (sats.length || 1);
  const alt = sats.filter((s) => Number.isFinite(s.currentAltKm)).reduce((a, s, _, all) => a + s.currentAltKm / all.length, 0);
  return { count: sats.length, inclination: numberText(inc, 1), altitude: numberText(alt, 0) };
}

function followLaunch(index = 0) {
  const groups = view.data.launchGroups();
  if (groups.length === 0) {
    followBanner(tr('starlink.followNone', {}, 'No new launches in the current data'), { buttons: false });
    clearTimeout(view.followNoneTimer);
    view.followNoneTimer = setTimeout(() => el('starlink-follow')?.classList.add('hidden'), 4000);
    return;
  }
  const i = ((index % groups.length) + groups.length) % groups.length;
  const group = groups[i];
  const { Cesium, viewer } = view;
  const points = group.ids.map((id) => view.data.store.get(id)?.cartesian).filter(Boolean).map((p) => new Cesium.Cartesian3(p.x, p.y, p.z));
  if (points.length === 0) return;
  const sphere = Cesium.BoundingSphere.fromPoints(points);
  const range = clamp(sphere.radius * 11.5, 800_000, 20_000_000);
  const centre = viewer.scene.globe.ellipsoid.cartesianToCartographic(sphere.center);
  view.follow = { index: i, launch: group.launch, ids: group.ids, range, active: false, locked: false, missing: 0, flying: true, firstFrame: true };
  applyRenderMode();
  const c = viewer.scene.screenSpaceCameraController;
  c.enableRotate = false; c.enableTilt = false; c.enableLook = false; c.enableTranslate = false;
  viewer.camera.cancelFlight();
  const activate = () => { if (view.follow.ids === group.ids) { view.follow.active = true; view.follow.flying = false; } };
  viewer.camera.flyTo({
    destination: Cesium.Cartesian3.fromRadians(centre.longitude, centre.latitude, range),
    orientation: { heading: 0, pitch: -Math.PI / 2, roll: 0 }, duration: 2, complete: activate, cancel: activate,
  });
  const refresh = () => {
    const stats = followStats(group.ids);
    followBanner(`${tr('starlink.followLaunch', { launch: group.launch ?? '—' }, `Launch ${group.launch ?? '—'}`)} · ${tr('starlink.followStats', stats, '')}`);
  };
  refresh();
  clearInterval(view.followTimer);
  view.followTimer = setInterval(refresh, 1000);
}

function followFrame() {
  const f = view.follow;
  if (!f.active) return;
  const { Cesium, viewer } = view;
  const centroid = groupCentroid(f.ids);
  if (!centroid) {
    f.missing += 1;
    if (f.missing > 120) stopFollowing();
    return;
  }
  f.missing = 0;
  const carto = viewer.scene.globe.ellipsoid.cartesianToCartographic(new Cesium.Cartesian3(centroid.x, centroid.y, centroid.z));
  if (!carto) return;
  if (!f.firstFrame) {
    const h = viewer.scene.globe.ellipsoid.cartesianToCartographic(viewer.camera.positionWC)?.height;
    if (Number.isFinite(h)) f.range = clamp(h, 100_000, 20_000_000);
  }
  f.firstFrame = false;
  viewer.camera.setView({ destination: Cesium.Cartesian3.fromRadians(carto.longitude, carto.latitude, f.range), orientation: { heading: 0, pitch: -Math.PI / 2, roll: 0 } });
}

function stopFollowing() {
  if (!view?.viewer) return;
  const wasFollowing = view.follow.active || view.follow.flying;
  clearInterval(view.followTimer);
  view.followTimer = null;
  if (wasFollowing) view.viewer.camera.cancelFlight();
  view.follow = { launch: null, ids: [], range: 0, active: false, locked: false, missing: 0, flying: false };
  const c = view.viewer.scene.screenSpaceCameraController;
  c.enableRotate = true; c.enableTilt = true; c.enableLook = true; c.enableTranslate = true;
  applyRenderMode();
  el('starlink-follow')?.classList.add('hidden');
}

function setNewOnly(on) {
  if (on === view.newOnly) return;
  view.newOnly = on;
  // New launches only: every band is hidden while it lasts, then the bands return as they were.
  if (on) {
    view.shellsBeforeNew = { ...view.shellsShown };
    for (const id of Object.keys(view.shellsShown)) view.shellsShown[id] = false;
  } else if (view.shellsBeforeNew) {
    view.shellsShown = view.shellsBeforeNew;
    view.shellsBeforeNew = null;
  }
  paintShellButtons();
  el('starlink-toggle-new')?.classList.toggle('active', on);
  el('starlink-toggle-new')?.setAttribute('aria-pressed', String(on));
  if (on) followLaunch(0);
  else stopFollowing();
  view.viewer.scene.requestRender();
}

// ---- start, teardown, recovery ----
function freshState(Cesium, sat) {
  return {
    Cesium, sat, viewer: null, overlay: null, ctx: null, ratio: 1, data: createConstellation({ sat }),
    selectedId: null, track: null, trackAt: 0, matchedId: null, match: null, screen: [],
    follow: { launch: null, ids: [], range: 0, active: false, locked: false, missing: 0, flying: false },
    flying: false, preset: 'balanced', propagateMs: 2000, lowRes: false, timers: {}, spark: { latency: [], drops: [], markers: [] },
    lastMatchId: null, lastMatchDistance: NaN, dish: { lat: NaN, lon: NaN, alt: 0, known: false }, imagery: 'local',
    imageryLayer: null, shellsShown: Object.fromEntries(SHELL_BANDS.map((b) => [b.id, true])), shellsBeforeNew: null, newOnly: false,
    bandColour: Object.fromEntries(SHELL_BANDS.map((b) => [b.id, b.rgb])), scratch: new Cesium.Cartesian3(),
    scratch2: new Cesium.Cartesian2(), unsubscribe: [], refreshing: false, initialised: false,
  };
}

async function start() {
  progress('starlink.loading', {}, 'Loading constellation...');
  const { Cesium, sat } = await loadLibraries();
  view = freshState(Cesium, sat);
  applyPresetName(deps.config?.getConfig?.().starlinkPerformance);
  progress('starlink.loadingGlobe', {}, 'Initialising globe...');
  const host = el('starlink-renderer');
  const credits = doc().createElement('div');
  credits.style.display = 'none';
  const base = await imageryProvider(Cesium, 'local');
  const viewer = new Cesium.Viewer(host, {
    baseLayerPicker: false, geocoder: false, homeButton: false, sceneModePicker: false, navigationHelpButton: false,
    animation: false, timeline: false, fullscreenButton: false, vrButton: false, infoBox: false, selectionIndicator: false,
    creditContainer: credits, baseLayer: new Cesium.ImageryLayer(base), terrainProvider: new Cesium.EllipsoidTerrainProvider(),
    showRenderLoopErrors: false, shouldAnimate: true, requestRenderMode: true,
  });
  view.viewer = viewer;
  const scene = viewer.scene;
  scene.screenSpaceCameraController.maximumZoomDistance = 40_000_000;
  scene.globe.enableLighting = true;
  scene.skyAtmosphere.show = true;
  scene.fog.enabled = true;
  scene.globe.showGroundAtmosphere = true;
  if (scene.moon) scene.moon.show = false;
  scene.backgroundColor = Cesium.Color.fromCssColorString(palette().background);
  scene.renderError.addEventListener((_, error) => recover(error));
  view.pacing = attachFramePacing(viewer);
  const wanted = hasImageryService() ? storedImagery() ?? themeDefaultImagery() : 'local';
  view.imagery = 'local';
  if (wanted !== 'local' && IMAGERY_PATHS[wanted]) setImagery(wanted);
  highlightImagery();
  applyRenderMode();

  const overlay = doc().createElement('canvas');
  overlay.className = 'starlink-overlay';
  overlay.id = 'starlink-overlay';
  host.appendChild(overlay);
  view.overlay = overlay;
  view.ctx = overlay.getContext('2d');
  resizeOverlay();
  if (typeof win().ResizeObserver === 'function') {
    view.resizeObserver = new (win().ResizeObserver)(() => resizeOverlay());
    view.resizeObserver.observe(host);
  }
  scene.preRender.addEventListener(() => {
    if (!view) return;
    followFrame();
    if (view.terminal) view.terminal.show = !blurMode();
    paintOverlay();
  });
  if (typeof win().MutationObserver === 'function') {
    view.classObserver = new (win().MutationObserver)(() => scene.requestRender());
    view.classObserver.observe(doc().documentElement, { attributes: true, attributeFilter: ['class'] });
  }
  const handler = new Cesium.ScreenSpaceEventHandler(scene.canvas);
  handler.setInputAction((e) => onClick(e.position), Cesium.ScreenSpaceEventType.LEFT_CLICK);
  view.clickHandler = handler;

  progress('starlink.loadingSatellites', {}, 'Loading satellite data...');
  const entries = await view.data.loadDataset(deps.invoke);
  progress('starlink.loadingCount', { count: entries.length }, `Loading ${entries.length} satellites...`);
  view.data.buildStore(entries);
  buildShellButtons();

  try {
    const response = await win().fetch('data/gateways.json');
    if (response.ok) view.data.setStations(await response.json());
  } catch {
    // stations are optional
  }
  const position = deps.currentPosition?.();
  if (position && validDish(Number(position.lat), Number(position.lon))) setDish(position);

  statusBar();
  matchTick();
  // The collector's location answers come as JSON text, an external receiver's fixes as objects.
  const onGps = (payload) => setDish(readGpsUpdate(payload));
  const onManual = (payload) => setDish(payload);
  const onHintShow = (payload) => showHint(payload);
  const onHintHide = () => el('starlink-gps-hint')?.classList.add('hidden');
  const onTheme = () => onThemeChange();
  view.unsubscribe.push(deps.bus.on('gps:update', onGps), deps.bus.on('location:manual-set', onManual),
    deps.bus.on('gps:hint-show', onHintShow), deps.bus.on('gps:hint-hide', onHintHide), deps.bus.on('theme:change', onTheme),
    deps.bus.on(LANGUAGE_CHANGED, retext));
  const pending = deps.currentGpsHint?.();
  if (pending) showHint(pending);

  const loading = el('starlink-loading');
  if (loading) {
    loading.style.transition = 'opacity 0.4s';
    loading.style.opacity = '0';
    setTimeout(() => loading.classList.add('hidden'), 400);
  }
  startTimers();
  view.initialised = true;
  scene.requestRender();
}

function showHint(payload) {
  const hint = el('starlink-gps-hint');
  if (!hint || !payload) return;
  el('starlink-gps-hint-text').textContent = payload.starlinkViewerMessage ?? '';
  const link = el('starlink-gps-hint-link');
  link.textContent = payload.linkText ?? '';
  link.onclick = (event) => {
    event.preventDefault();
    if (payload.isLocationPrompt) deps.bus.emit('settings:open-geolocation');
    else if (payload.url) deps.openUrl?.(payload.url);
  };
  hint.classList.remove('hidden');
}

function onThemeChange() {
  const { Cesium, viewer } = view;
  if (storedImagery() !== 'local' && hasImageryService()) {
    const choice = themeDefaultImagery();
    if (choice !== view.imagery) setImagery(choice);
  }
  viewer.scene.backgroundColor = Cesium.Color.fromCssColorString(palette().background);
  const polar = el('starlink-polar-canvas')?.getContext?.('2d');
  if (polar) drawSkyPlot(polar, { light: isLight() });
  drawSpark();
  viewer.scene.requestRender();
}

function applyPresetName(name) {
  applyPreset(PRESETS[name] ? name : 'balanced');
}

function teardown() {
  if (!view) return;
  stopTimers();
  clearInterval(view.followTimer);
  for (const off of view.unsubscribe) if (typeof off === 'function') off();
  view.resizeObserver?.disconnect();
  view.classObserver?.disconnect();
  view.clickHandler?.destroy?.();
  try { view.viewer?.destroy(); } catch { /* already gone */ }
  view.overlay?.remove();
  view.data.clear();
  view = null;
}

function showFailure(error) {
  const loading = el('starlink-loading');
  loading?.classList.remove('hidden');
  if (loading) loading.style.opacity = '1';
  const text = String(error?.message ?? error);
  progress('starlink.loadFailed', { error: text }, `Failed to load: ${text}`);
}

function recover(error) {
  if (recovering) return;
  recovering = true;
  console.warn(`${TAG} Render error, rebuilding:`, error);
  teardown();
  el('starlink-loading')?.classList.remove('hidden');
  if (el('starlink-loading')) el('starlink-loading').style.opacity = '1';
  progress('starlink.loadingGlobe', {}, 'Initialising globe...');
  setTimeout(() => {
    start().catch((e) => { console.error(`${TAG} Init failed:`, e); showFailure(e); }).finally(() => { recovering = false; });
  }, 1500);
}

// ---- entry points ----
let starting = null;
export function initStarlinkViewer() {
  if (!starting) {
    starting = start().catch((error) => {
      console.error(`${TAG} Init failed:`, error);
      showFailure(error);
    });
  }
  return starting;
}

export function attachStarlinkViewerListeners() {
  const d = doc();
  for (const b of d.querySelectorAll('.starlink-imagery-btn')) {
    b.addEventListener('click', () => {
      if (!view?.viewer) return;
      storeImagery(b.dataset.imagery);
      setImagery(b.dataset.imagery);
      highlightImagery();
    });
  }
  for (const b of d.querySelectorAll('.starlink-perf-btn')) {
    b.addEventListener('click', async () => {
      if (!view?.viewer) return;
      applyPreset(b.dataset.perf);
      startTimers();
      deps.config?.setConfig?.('starlinkPerformance', view.preset);
      await deps.config?.saveConfig?.();
    });
  }
  el('starlink-toggle-new')?.addEventListener('click', () => view?.viewer && setNewOnly(!view.newOnly));
  el('starlink-follow-next')?.addEventListener('click', () => view?.viewer && followLaunch((view.follow.index ?? 0) + 1));
  el('starlink-follow-stop')?.addEventListener('click', () => view?.viewer && stopFollowing());
  el('starlink-btn-centre-dish')?.addEventListener('click', () => {
    if (!view?.viewer || !view.dish.known) return;
    flyTo(view.dish.lat, view.dish.lon);
  });
  const topics = ['sat', 'polar', 'imagery', 'shells', 'perf'];
  const closeAll = (except) => {
    for (const topic of topics) {
      if (topic === except) continue;
      el(`starlink-${topic}-info`)?.classList.add('hidden');
      el(`starlink-${topic}-info-toggle`)?.setAttribute('aria-expanded', 'false');
    }
  };
  for (const topic of topics) {
    el(`starlink-${topic}-info-toggle`)?.addEventListener('click', (event) => {
      event.stopPropagation();
      closeAll(topic);
      const pop = el(`starlink-${topic}-info`);
      const open = pop?.classList.toggle('hidden') === false;
      el(`starlink-${topic}-info-toggle`)?.setAttribute('aria-expanded', String(open));
    });
  }
  d.addEventListener('click', (event) => {
    if (!event.target?.closest?.('.starlink-popover')) closeAll(null);
  });
  for (const a of d.querySelectorAll('#panel-starlink .starlink-external, .starlink-view .starlink-external')) {
    a.addEventListener('click', (event) => {
      event.preventDefault();
      const url = a.dataset.external === 'docs' ? deps.docsUrl?.() : a.getAttribute('href');
      if (url) deps.openUrl?.(url);
    });
  }
  if (!escapeWired) {
    escapeWired = true;
    d.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && view?.viewer && (view.follow.active || view.follow.flying)) stopFollowing();
    });
  }
}

export function pauseStarlinkViewer() {
  if (!view?.viewer) return;
  stopFollowing();
  stopTimers();
  view.viewer.useDefaultRenderLoop = false;
}

export function resumeStarlinkViewer() {
  if (!view?.initialised) return;
  view.viewer.useDefaultRenderLoop = true;
  view.data.requestReset();
  propagateTick();
  startTimers();
  checkDatasetAge();
}

// For the end-to-end checks and the memory benchmark.
export function starlinkViewerState() {
  if (!view) return null;
  return {
    satellites: view.data.store.size, drawn: view.screen?.length ?? 0, selectedId: view.selectedId, screen: view.screen ?? [],
    dishKnown: view.dish.known, flying: view.flying, frames: view.pacing?.stats() ?? { frames: 0, busyMs: 0 },
  };
}
