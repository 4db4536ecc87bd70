// The streaming charts' lines and fills, rasterised when they change and moved as a picture.
//
// A streaming axis scrolls ten times a second, by a fraction of a pixel at long ranges; drawing
// every dataset again for that costs a software renderer most of a core. Here each streaming
// chart keeps its datasets drawn in an offscreen canvas (wider than the plot on the right, where
// the newest points wait behind the axis's delay). An update draws it again: whole when the scale,
// the plot or the data changed otherwise, else only the columns around the readings added and
// dropped. Each frame places the picture at the scroll since, rounded to a whole device pixel; a
// frame whose picture would not move is not drawn at all, and where no x ticks move beside the
// plot a frame redraws the plot alone (the layer under the datasets, then the picture), only
// where the picture can differ with the shift: the page repaints what a frame drew, and the rest
// looks the same at any shift. Anything a frame cannot copy (a crosshair, a brush, hovered
// points, a held axis) draws the usual way.
//
// The streaming plugin also moves every point of every dataset each frame, though a frame drawn
// from the picture reads none of them: here the points stay where the last update put them and
// are moved by the scroll since only when something reads them (a drawing from the points, the
// picture drawn again, an event, a lookup of the points under the pointer).

import { CHART_CONTEXT_OPTIONS } from '../../core/canvas-context.js';

// The picture covers this many refresh intervals of scrolling before it is drawn again
// without an update (an update comes every refresh while the axis runs).
const MARGIN_REFRESHES = 2;

const realtimeScale = (chart) => {
  const x = chart.scales?.x;
  return x?.type === 'realtime' && x.$realtime ? x : null;
};

const option = (chart, name) => chart.options?.scales?.x?.realtime?.[name];

// The point coordinates the streaming plugin moves with the scroll.
const MOVED_KEYS = ['x', 'cp1x', 'cp2x'];

// The scale whose scroll the points follow lazily: a horizontal, left-running streaming axis (the
// plugin's own move is the same, element[key] -= offset).
function lazyScale(chart) {
  const scale = realtimeScale(chart);
  return scale && scale.isHorizontal?.() && !scale.options?.reverse ? scale : null;
}

// Moves the points by the scroll since they were placed, as the plugin's frames would have.
function settlePoints(chart) {
  const since = chart.$pointsHead;
  const scale = lazyScale(chart);
  if (since === undefined || !scale) return;
  const { head } = scale.$realtime;
  const duration = option(chart, 'duration');
  if (head === since || !(duration > 0)) return;
  chart.$pointsHead = head;
  const offset = (scale.width * (head - since)) / duration;
  for (let i = 0; i < chart.data.datasets.length; i += 1) {
    const elements = chart.getDatasetMeta(i).data ?? [];
    for (const element of elements) {
      const animations = element.$animations;
      for (const key of MOVED_KEYS) {
        if (Number.isFinite(element[key])) element[key] -= offset;
        const animation = animations?.[key];
        if (animation) {
          animation._from -= offset;
          animation._to -= offset;
        }
      }
    }
  }
}

// Device pixels the plot has moved left since the picture was drawn, rounded.
function shiftOf(chart, cache) {
  const scale = realtimeScale(chart);
  const duration = option(chart, 'duration');
  if (!scale || !(duration > 0)) return 0;
  return Math.round(((scale.$realtime.head - cache.head) * scale.width / duration) * cache.dpr);
}

// The streaming plugin's frame walks every point of every dataset to move it before it renders.
// Here the points have no moves of their own (they follow the scroll when read), so that walk
// moves nothing and only leaves garbage (an object and a closure a point, ten times a second)
// for the collector: while a frame scrolls, the datasets show it no points; they are back as
// its render starts, and at its end whatever happened.
const NO_POINTS = Object.freeze([]);

export function scrollFrame(chart, frame) {
  if (!chart?.$plotCache || !lazyScale(chart) || !Array.isArray(chart._metasets)) return frame();
  const held = chart._metasets.map((meta) => [meta, meta.data]);
  const back = () => {
    for (const [meta, data] of held) if (meta.data === NO_POINTS) meta.data = data;
  };
  for (const [meta] of held) meta.data = NO_POINTS;
  chart.$plotCache.pointsBack = back;
  try {
    return frame();
  } finally {
    back();
    chart.$plotCache.pointsBack = null;
  }
}

// The streaming plugin's update gives every point its moves (an object a point, at every update)
// for its frames to walk; the points of a chart drawn from the picture follow the scroll when
// read instead, so the plugin is shown the dataset alone there. `registerables`: the plugin's
// script's export (the plugin and its scale).
export function sparePointMoves(registerables) {
  for (const item of [registerables].flat()) {
    const own = item?.afterDatasetUpdate;
    if (typeof own !== 'function' || own.$paloxSpared) continue;
    const spared = function afterDatasetUpdate(chart, args, options) {
      if (!chart?.$plotCache || !lazyScale(chart) || !args?.meta) return own.call(this, chart, args, options);
      return own.call(this, chart, { ...args, meta: { ...args.meta, data: NO_POINTS } }, options);
    };
    spared.$paloxSpared = true;
    item.afterDatasetUpdate = spared;
  }
}

function copyable(chart) {
  const scale = realtimeScale(chart);
  return Boolean(scale) && !option(chart, 'pause') && !chart.$crosshair && !chart.$brush
    && !(chart.getActiveElements?.().length > 0) && chart.chartArea?.right > chart.chartArea?.left
    && typeof chart.canvas?.ownerDocument?.createElement === 'function';
}

// An offscreen canvas of the cache (`picture` or `under`) at a size.
function surface(chart, cache, name, width, height) {
  let layer = cache[name];
  if (!layer) {
    const canvas = chart.canvas.ownerDocument.createElement('canvas');
    layer = cache[name] = { canvas, ctx: canvas.getContext('2d', CHART_CONTEXT_OPTIONS) };
  }
  if (layer.canvas.width !== width) layer.canvas.width = width;
  if (layer.canvas.height !== height) layer.canvas.height = height;
  return layer.ctx;
}

// Only the plot changes from frame to frame: no x ticks move beside it, and nothing drawn over the
// datasets moves in it (annotations, the session charts' markers, scroll with the axis).
const plotOnly = (chart) => {
  const x = chart.options?.scales?.x;
  const annotations = chart.options?.plugins?.annotation?.annotations;
  if (annotations && Object.keys(annotations).length > 0) return false;
  return x?.display === false || x?.ticks?.display === false;
};

// What the picture was drawn from, per dataset: to tell a reading added at the end (and the
// oldest dropped) from any other change.
function sources(chart) {
  return chart.getSortedVisibleDatasetMetas().map((meta) => {
    const ds = chart.data.datasets[meta.index];
    const data = ds.data ?? [];
    return {
      data, first: data[0], last: data[data.length - 1],
      style: [ds.borderColor, ds.backgroundColor, ds.borderWidth, ds.fill, ds.tension, ds.hidden].join('|'),
    };
  });
}

// The columns of the picture a reading changed, when it only added points at the end and dropped
// points at the start of arrays it changed in place (as streaming pushes do) under the same scale:
// { head, right } device columns from the left edge and from `right` on; null when the whole
// picture must be drawn again. Only the segments next to the points added or dropped move (a
// point's curve depends on its neighbours), with the line's width around them.
function changedColumns(chart, cache, scale, width) {
  const same = cache.width === chart.canvas.width && cache.height === chart.canvas.height
    && cache.dpr === (chart.currentDevicePixelRatio || 1) && sameArea(cache.area, chart.chartArea);
  if (!same || !cache.sources || chart.scales.y?.min !== cache.yMin || chart.scales.y?.max !== cache.yMax) return null;
  const now = sources(chart);
  const metas = chart.getSortedVisibleDatasetMetas();
  if (now.length !== cache.sources.length) return null;
  const dpr = cache.dpr;
  const shift = ((scale.$realtime.head - cache.head) * scale.width) / option(chart, 'duration');
  const whole = Math.round(shift * dpr);
  if (whole < 0 || whole > cache.margin) return null;
  // Element x (now) → column of the picture moved by `whole`; the line's width and joins around.
  const column = (x) => (x + shift - whole / dpr) * dpr;
  const pad = 4 * dpr;
  let head = 0;
  let right = width - whole - pad; // the columns the move left empty at the far end
  for (const [i, src] of now.entries()) {
    const before = cache.sources[i];
    if (src.data !== before.data || src.style !== before.style) return null;
    const { data } = src;
    if (data.length === 0 && before.last === undefined) continue;
    const elements = metas[i].data ?? [];
    if (data.length < 3 || elements.length !== data.length || before.last === undefined) return null;
    let last = data.length - 1;
    while (last >= 0 && data[last] !== before.last) last -= 1;
    if (last < 0) return null;
    if (last < data.length - 1) right = Math.min(right, column(elements[Math.max(0, last - 1)].x) - pad);
    if (data[0] !== before.first) {
      if (data.includes(before.first) || !(data[0].x > before.first.x)) return null;
      head = Math.max(head, column(elements[2].x) + pad);
    }
  }
  if (!(head < right)) return null;
  return { whole, shift, head: Math.max(0, Math.ceil(head)), right: Math.floor(right) };
}

// For drawing the changed columns alone: each line keeps the points whose segments reach into
// them (with the control points the whole line gave them); a segment bridging the rest lies
// outside those columns. Answers how to put each line back.
function narrowLines(metas, part, column) {
  return metas.map((meta) => {
    const line = meta.dataset;
    const points = line?._points;
    if (!Array.isArray(points) || points.length === 0) return null;
    const n = points.length;
    let a = -1;
    if (part.head > 0) while (a + 1 < n && column(points[a + 1].x) <= part.head) a += 1;
    let b = n;
    while (b > 0 && column(points[b - 1].x) >= part.right) b -= 1;
    const headEnd = part.head > 0 ? Math.min(n - 1, a + 2) : -1;
    const tailStart = Math.max(0, b - 2);
    const kept = headEnd + 1 >= tailStart ? points : points.slice(0, headEnd + 1).concat(points.slice(tailStart));
    const { controller } = meta;
    const saved = {
      line, controller, points, segments: line._segments, path: line._path, updated: line._pointsUpdated,
      start: controller._drawStart, count: controller._drawCount,
    };
    line._points = kept;
    line._segments = undefined;
    line._path = undefined;
    line._pointsUpdated = true;
    controller._drawStart = 0;
    controller._drawCount = kept.length;
    return saved;
  });
}

function restoreLines(saved) {
  for (const s of saved) {
    if (!s) continue;
    s.line._points = s.points;
    s.line._segments = s.segments;
    s.line._path = s.path;
    s.line._pointsUpdated = s.updated;
    s.controller._drawStart = s.start;
    s.controller._drawCount = s.count;
  }
}

// Draws the datasets into the picture with the plot widened by the margin: the library's own
// drawing (clips, fills, plugins' dataset hooks), on the picture's context instead of the
// canvas's. After a reading only the changed columns are drawn again, the rest of the picture
// moved by whole pixels; the picture then stands for the instant of those whole pixels, and
// the columns are drawn as the datasets stood then.
function redraw(chart, cache, drawDatasets) {
  settlePoints(chart);
  // The lines' control points over the whole line and the plot as it is, as a drawing's start
  // gives them (a drawing of the plot alone has no such start; the changed columns alone must
  // not make them).
  for (const meta of chart.getSortedVisibleDatasetMetas()) meta.dataset?.updateControlPoints?.(chart.chartArea, meta.iScale?.axis);
  const dpr = chart.currentDevicePixelRatio || 1;
  const scale = realtimeScale(chart);
  const duration = option(chart, 'duration');
  const refresh = option(chart, 'refresh') ?? 1000;
  const margin = Math.ceil((scale.width / duration) * refresh * MARGIN_REFRESHES) + 4;
  const width = chart.canvas.width + Math.ceil(margin * dpr);
  const height = chart.canvas.height;
  const part = cache.margin !== undefined && cache.picture?.canvas.width === width ? changedColumns(chart, cache, scale, width) : null;
  let ctx;
  let offset = 0;
  if (part) {
    const old = cache.picture;
    ctx = surface(chart, cache, 'spare', width, height);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.drawImage(old.canvas, part.whole, 0, width - part.whole, height, 0, 0, width - part.whole, height);
    ctx.clearRect(0, 0, part.head, height);
    ctx.clearRect(part.right, 0, width - part.right, height);
    ctx.save();
    ctx.beginPath();
    ctx.rect(0, 0, part.head, height);
    ctx.rect(part.right, 0, width - part.right, height);
    ctx.clip();
    cache.picture = cache.spare;
    cache.spare = old;
    offset = part.shift - part.whole / dpr;
    ctx.setTransform(dpr, 0, 0, dpr, offset * dpr, 0);
  } else {
    ctx = surface(chart, cache, 'picture', width, height);
    if (!ctx) return false;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  }
  const area = chart.chartArea;
  const metas = chart.getSortedVisibleDatasetMetas();
  const own = { chart: chart.ctx, controllers: metas.map((m) => m.controller._ctx) };
  chart.ctx = ctx;
  for (const m of metas) m.controller._ctx = ctx;
  // Moved with the datasets, the plot's edges stay where they are.
  chart.chartArea = { ...area, left: area.left - offset, right: area.right + margin - offset, width: area.width + margin };
  const narrowed = part ? narrowLines(metas, part, (x) => (x + offset) * dpr) : [];
  try {
    drawDatasets.call(chart);
  } finally {
    restoreLines(narrowed);
    chart.chartArea = area;
    chart.ctx = own.chart;
    metas.forEach((m, i) => { m.controller._ctx = own.controllers[i]; });
    if (part) ctx.restore();
  }
  const head = part ? cache.head + (part.whole / dpr) * (duration / scale.width) : scale.$realtime.head;
  Object.assign(cache, {
    seq: chart.$plotSeq, head, dpr, margin: Math.floor(margin * dpr) - 2, top: topRow(metas, chart.data.datasets, dpr),
    width: chart.canvas.width, height: chart.canvas.height, area: { ...area },
    yMin: chart.scales.y?.min, yMax: chart.scales.y?.max, sources: sources(chart),
  });
  return true;
}

// The first device row the picture can hold anything in: above its highest point, less the line's
// width and the most a join can stick out. The rows above it hold the layer under the datasets
// alone, in every frame until the picture is drawn again, so a frame of the plot leaves them be.
const Y_KEYS = ['y', 'cp1y', 'cp2y'];
const MITER_LIMIT = 10;

function topRow(metas, datasets, dpr) {
  let top = Infinity;
  let width = 0;
  for (const meta of metas) {
    width = Math.max(width, Number(datasets[meta.index]?.borderWidth) || 0);
    for (const element of meta.data ?? []) {
      for (const key of Y_KEYS) {
        const y = element[key];
        if (Number.isFinite(y) && y < top) top = y;
      }
    }
  }
  if (!Number.isFinite(top)) return 0;
  return Math.max(0, Math.floor((top - (width * MITER_LIMIT) / 2 - 2) * dpr));
}

// What the chart draws besides its datasets, as far as a reading can change it: the canvas, the
// plot's place and each scale's place, ticks and colours; null where something else is shown
// (a title, a legend) or a colour is worked out per tick.
function surroundings(chart) {
  const a = chart.chartArea;
  const parts = [chart.canvas.width, chart.canvas.height, chart.currentDevicePixelRatio || 1, a.left, a.top, a.right, a.bottom];
  const scales = new Set(Object.values(chart.scales ?? {}));
  for (const box of chart.boxes ?? []) {
    if (!scales.has(box) && box.options?.display !== false) return null;
  }
  for (const scale of scales) {
    const { options: o = {}, ticks = [] } = scale;
    const grid = o.grid ?? {};
    const tick = o.ticks ?? {};
    const looks = [o.display, grid.display, grid.color, grid.lineWidth, grid.drawBorder, grid.borderColor, grid.borderWidth,
      tick.display, tick.color, tick.font?.string];
    if (looks.some((v) => typeof v === 'function' || (v !== null && typeof v === 'object'))) return null;
    parts.push(scale.id, scale.left, scale.top, scale.right, scale.bottom, ...looks);
    if (o.display !== false && (grid.display !== false || tick.display !== false)) {
      for (const t of ticks) parts.push(t.value, String(t.label));
    }
  }
  return parts.join('|');
}

// After a reading whose update changed nothing but the datasets, the layer under them is the one
// the last whole drawing kept: the chart draws the plot alone, its picture drawn again.
function drawsPlotAlone(chart, cache) {
  return cache.drawn?.seq === cache.seq && cache.seq !== chart.$plotSeq && cache.underSeq === cache.seq
    && Boolean(cache.under) && cache.surroundings !== null && !chart._resizeBeforeDraw
    && cache.width === chart.canvas.width && cache.height === chart.canvas.height
    && cache.dpr === (chart.currentDevicePixelRatio || 1) && sameArea(cache.area, chart.chartArea)
    && copyable(chart) && plotOnly(chart) && !chart.$streaming?.lastMouseEvent
    && surroundings(chart) === cache.surroundings;
}

const sameArea = (a, b) => a && b && a.left === b.left && a.right === b.right && a.top === b.top && a.bottom === b.bottom;

function current(chart, cache) {
  return cache.seq === chart.$plotSeq && cache.width === chart.canvas.width && cache.height === chart.canvas.height
    && cache.dpr === (chart.currentDevicePixelRatio || 1) && sameArea(cache.area, chart.chartArea);
}

// The chart's dataset drawing: from the picture where it can, else as the library draws.
function drawFromPicture(chart, drawDatasets) {
  const cache = chart.$plotCache;
  if (!copyable(chart)) {
    cache.drawn = null;
    settlePoints(chart);
    return drawDatasets.call(chart);
  }
  let shift = current(chart, cache) ? shiftOf(chart, cache) : null;
  if (shift === null || shift < 0 || shift > cache.margin) {
    if (!redraw(chart, cache, drawDatasets)) {
      cache.drawn = null;
      settlePoints(chart);
      return drawDatasets.call(chart);
    }
    shift = 0;
  }
  const dpr = cache.dpr;
  const left = Math.max(0, Math.floor(chart.chartArea.left * dpr));
  const right = Math.min(cache.width, Math.ceil(chart.chartArea.right * dpr));
  cache.columns = { left, width: right - left };
  // What the plot shows under the datasets, for the frames that redraw the plot alone, and where
  // those frames draw (once a picture).
  const under = plotOnly(chart) ? surface(chart, cache, 'under', cache.width, cache.height) : null;
  if (under) freshRects(cache);
  if (under) {
    under.clearRect(left, 0, right - left, cache.height);
    under.drawImage(chart.canvas, left, 0, right - left, cache.height, left, 0, right - left, cache.height);
  }
  cache.underSeq = under ? cache.seq : -1;
  cache.surroundings = under ? surroundings(chart) : null;
  place(chart.ctx, cache, shift);
  cache.drawn = { seq: cache.seq, shift };
  return undefined;
}

// What a frame of the plot alone draws: rectangles { x, width, from, to } of device columns
// (from the plot's left edge) and rows, holding every pixel of the plot that can differ between
// two shifts of the picture. A pixel changes with the shift only where its row of the picture
// holds an edge (two neighbours that differ) at most a margin to its right; every other row looks
// the same at any shift (empty, or a fill under all the lines from end to end). The rows whose
// edges span most of the plot (a line across it) make one rectangle, the others (a spike, a
// short gap) one around their edges. The whole plot from the top where the picture cannot be
// read.
function movingRects(cache) {
  const { left, width } = cache.columns;
  const from = Math.min(cache.top ?? 0, cache.height);
  const whole = [{ x: 0, width, from, to: cache.height }];
  const margin = Math.max(0, cache.margin);
  const columns = Math.min(cache.picture.canvas.width - left, width + margin);
  const rows = cache.height - from;
  if (!(columns > 1) || !(rows > 0) || !(width > 0)) return whole;
  let pixels;
  try {
    const { data } = cache.picture.ctx.getImageData(left, from, columns, rows);
    if (data?.length !== columns * rows * 4) return whole;
    pixels = new Uint32Array(data.buffer, data.byteOffset, columns * rows);
  } catch {
    return whole;
  }
  const wide = { x0: Infinity, x1: -Infinity, from: Infinity, to: -Infinity };
  const narrow = { ...wide };
  for (let row = 0; row < rows; row += 1) {
    const start = row * columns;
    const end = start + columns - 1;
    let a = start;
    while (a < end && pixels[a] === pixels[a + 1]) a += 1;
    if (a === end) continue;
    let b = end - 1;
    while (pixels[b] === pixels[b + 1]) b -= 1;
    // Columns of the plot that show an edge at some shift of [0, margin], a column either side.
    const x0 = Math.max(0, a - start - margin);
    const x1 = Math.min(width, b - start + 2);
    if (!(x1 > x0)) continue;
    const into = x1 - x0 >= width / 2 ? wide : narrow;
    into.x0 = Math.min(into.x0, x0);
    into.x1 = Math.max(into.x1, x1);
    into.from = Math.min(into.from, from + row);
    into.to = Math.max(into.to, from + row + 1);
  }
  return [wide, narrow].filter((r) => r.to > r.from).map((r) => ({ x: r.x0, width: r.x1 - r.x0, from: r.from, to: r.to }));
}

// The frames' rectangles of the picture as it stands, worked out again only when it was drawn again.
function freshRects(cache) {
  if (cache.rectsSeq === cache.seq && cache.rectsHead === cache.head) return;
  cache.rects = movingRects(cache);
  cache.rectsSeq = cache.seq;
  cache.rectsHead = cache.head;
}

function place(ctx, cache, shift) {
  const { left, width } = cache.columns;
  const rows = cache.height;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(cache.picture.canvas, left + shift, 0, width, rows, left, 0, width, rows);
  ctx.restore();
}

// A frame of the plot alone: the layer under the datasets, then the picture, where it can change
// (`rects`, the picture's own unless given).
function plotFrame(chart, cache, shift, rects = cache.rects) {
  const { ctx } = chart;
  const { left } = cache.columns;
  cache.drawn = { seq: cache.seq, shift };
  if (rects.length === 0) return;
  chart.$framesDrawn += 1;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  for (const { x, width, from, to } of rects) {
    const rows = to - from;
    ctx.clearRect(left + x, from, width, rows);
    ctx.drawImage(cache.under.canvas, left + x, from, width, rows, left + x, from, width, rows);
    ctx.drawImage(cache.picture.canvas, left + x + shift, from, width, rows, left + x, from, width, rows);
  }
  ctx.restore();
}

export const plotPicture = {
  id: 'paloxPlotPicture',
  afterInit(chart) {
    if (chart.$plotCache) return;
    // Renders that drew anything, for the frames' pacing.
    chart.$framesDrawn = 0;
    const drawDatasets = chart._drawDatasets;
    chart.$plotCache = { seq: -1, drawn: null, drawDatasets };
    chart.$plotSeq = 0;
    chart._drawDatasets = function drawDatasetsFromPicture() {
      return drawFromPicture(this, drawDatasets);
    };
    // A frame's render has its points back (see scrollFrame).
    const streaming = chart.$streaming;
    if (typeof streaming?.render === 'function') {
      const render = streaming.render;
      streaming.render = (target) => {
        target.$plotCache?.pointsBack?.();
        return render(target);
      };
    }
    // Whoever looks up the points under the pointer finds them where they are drawn.
    const lookUp = chart.getElementsAtEventForMode;
    chart.getElementsAtEventForMode = function pointsAtEvent(...args) {
      settlePoints(this);
      return lookUp.apply(this, args);
    };
  },
  // Points the plugin gave moves to (shown them before sparePointMoves) are moved here instead, when read.
  afterDatasetUpdate(chart, args) {
    if (!lazyScale(chart)) return;
    for (const element of args.meta?.data ?? []) if (element.$streaming !== undefined) element.$streaming = undefined;
  },
  afterUpdate(chart) {
    chart.$plotSeq = (chart.$plotSeq ?? 0) + 1;
    // An update places every point for the axis's head of now.
    chart.$pointsHead = lazyScale(chart)?.$realtime.head;
  },
  beforeEvent(chart) {
    settlePoints(chart);
  },
  afterRender(chart) {
    chart.$framesDrawn += 1;
  },
  // A render that would copy the same picture to the same place is skipped: nothing changed; one
  // that only moves the picture redraws the plot alone where it can.
  beforeRender(chart) {
    const cache = chart.$plotCache;
    if (cache && drawsPlotAlone(chart, cache)) {
      const before = cache.rects ?? [];
      if (!redraw(chart, cache, cache.drawDatasets)) return undefined;
      cache.underSeq = cache.seq;
      freshRects(cache);
      // Where the last picture could show anything is drawn too: what it drew there goes.
      plotFrame(chart, cache, 0, [...before, ...cache.rects]);
      return false;
    }
    if (!cache?.drawn || cache.drawn.seq !== cache.seq || !copyable(chart) || !current(chart, cache)) return undefined;
    if (chart.$streaming?.lastMouseEvent) return undefined;
    const shift = shiftOf(chart, cache);
    if (shift === cache.drawn.shift) return false;
    if (cache.underSeq !== cache.seq || !plotOnly(chart) || shift < 0 || shift > cache.margin) return undefined;
    plotFrame(chart, cache, shift);
    return false;
  },
  afterDestroy(chart) {
    const cache = chart.$plotCache;
    for (const layer of [cache?.picture, cache?.spare, cache?.under]) {
      if (!layer) continue;
      layer.canvas.width = 0;
      layer.canvas.height = 0;
    }
    chart.$plotCache = null;
  },
};
