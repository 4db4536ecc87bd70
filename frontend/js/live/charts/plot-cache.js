// The streaming charts' lines and fills, rasterised once per update and moved as a picture.
//
// A streaming axis scrolls ten times a second, by a fraction of a pixel at long ranges; drawing
// every dataset again for that costs a software renderer most of a core. Here each streaming
// chart draws its datasets into an offscreen canvas (wider than the plot on the right, where
// the newest points wait behind the axis's delay) when it is updated, and each frame copies that
// picture into the plot shifted by the scroll since, rounded to a whole device pixel. A frame
// whose picture would not change (the plot moved less than a device pixel since the last one)
// is not drawn at all. Anything a frame cannot copy (a crosshair, a brush, hovered points, a
// held axis) draws the usual way.

import { CHART_CONTEXT_OPTIONS } from '../../core/canvas-context.js';

// The picture covers this many refresh intervals of scrolling before it is drawn again
// without an update (an update comes every refresh while the axis runs).
const MARGIN_REFRESHES = 2;

const realtimeScale = (chart) => {
  const x = chart.scales?.x;
  return x?.type === 'realtime' && x.$realtime ? x : null;
};

const option = (chart, name) => chart.options?.scales?.x?.realtime?.[name];

// Device pixels the plot has moved left since the picture was drawn, rounded.
function shiftOf(chart, cache) {
  const scale = realtimeScale(chart);
  const duration = option(chart, 'duration');
  if (!scale || !(duration > 0)) return 0;
  return Math.round(((scale.$realtime.head - cache.head) * scale.width / duration) * cache.dpr);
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

// Only the plot changes from frame to frame: no x ticks move beside it.
const plotOnly = (chart) => {
  const x = chart.options?.scales?.x;
  return x?.display === false || x?.ticks?.display === false;
};

// Draws the datasets into the picture with the plot widened by the margin: the library's own
// drawing (clips, fills, plugins' dataset hooks), on the picture's context instead of the canvas's.
function redraw(chart, cache, drawDatasets) {
  const dpr = chart.currentDevicePixelRatio || 1;
  const scale = realtimeScale(chart);
  const duration = option(chart, 'duration');
  const refresh = option(chart, 'refresh') ?? 1000;
  const margin = Math.ceil((scale.width / duration) * refresh * MARGIN_REFRESHES) + 4;
  const ctx = surface(chart, cache, 'picture', chart.canvas.width + Math.ceil(margin * dpr), chart.canvas.height);
  if (!ctx) return false;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  const area = chart.chartArea;
  const metas = chart.getSortedVisibleDatasetMetas();
  const own = { chart: chart.ctx, controllers: metas.map((m) => m.controller._ctx) };
  chart.ctx = ctx;
  for (const m of metas) m.controller._ctx = ctx;
  chart.chartArea = { ...area, right: area.right + margin, width: area.width + margin };
  try {
    drawDatasets.call(chart);
  } finally {
    chart.chartArea = area;
    chart.ctx = own.chart;
    metas.forEach((m, i) => { m.controller._ctx = own.controllers[i]; });
  }
  Object.assign(cache, {
    seq: chart.$plotSeq, head: scale.$realtime.head, dpr, margin: Math.floor(margin * dpr) - 2,
    width: chart.canvas.width, height: chart.canvas.height, area: { ...area },
  });
  return true;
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
    return drawDatasets.call(chart);
  }
  let shift = current(chart, cache) ? shiftOf(chart, cache) : null;
  if (shift === null || shift < 0 || shift > cache.margin) {
    if (!redraw(chart, cache, drawDatasets)) {
      cache.drawn = null;
      return drawDatasets.call(chart);
    }
    shift = 0;
  }
  const dpr = cache.dpr;
  const left = Math.max(0, Math.floor(chart.chartArea.left * dpr));
  const right = Math.min(cache.width, Math.ceil(chart.chartArea.right * dpr));
  cache.columns = { left, width: right - left };
  // What the plot shows under the datasets, for the frames that redraw the plot alone.
  const under = plotOnly(chart) ? surface(chart, cache, 'under', cache.width, cache.height) : null;
  if (under) {
    under.clearRect(left, 0, right - left, cache.height);
    under.drawImage(chart.canvas, left, 0, right - left, cache.height, left, 0, right - left, cache.height);
  }
  cache.underSeq = under ? cache.seq : -1;
  place(chart.ctx, cache, shift);
  cache.drawn = { seq: cache.seq, shift };
  return undefined;
}

function place(ctx, cache, shift) {
  const { left, width } = cache.columns;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(cache.picture.canvas, left + shift, 0, width, cache.height, left, 0, width, cache.height);
  ctx.restore();
}

// A frame of the plot alone: the layer under the datasets, then the picture.
function plotFrame(chart, cache, shift) {
  const { ctx } = chart;
  const { left, width } = cache.columns;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(left, 0, width, cache.height);
  ctx.drawImage(cache.under.canvas, left, 0, width, cache.height, left, 0, width, cache.height);
  ctx.restore();
  place(ctx, cache, shift);
  cache.drawn = { seq: cache.seq, shift };
}

export const plotPicture = {
  id: 'paloxPlotPicture',
  afterInit(chart) {
    if (chart.$plotCache) return;
    chart.$plotCache = { seq: -1, drawn: null };
    chart.$plotSeq = 0;
    const drawDatasets = chart._drawDatasets;
    chart._drawDatasets = function drawDatasetsFromPicture() {
      return drawFromPicture(this, drawDatasets);
    };
  },
  afterUpdate(chart) {
    chart.$plotSeq = (chart.$plotSeq ?? 0) + 1;
  },
  // A render that would copy the same picture to the same place is skipped: nothing changed; one
  // that only moves the picture redraws the plot alone where it can.
  beforeRender(chart) {
    const cache = chart.$plotCache;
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
    for (const layer of [cache?.picture, cache?.under]) {
      if (!layer) continue;
      layer.canvas.width = 0;
      layer.canvas.height = 0;
    }
    chart.$plotCache = null;
  },
};
