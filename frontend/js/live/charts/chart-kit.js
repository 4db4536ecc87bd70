// Chart.js set-up shared by the live, modal and archive charts: theme colours, the plugins
// registered once (crosshair, brush, visible-range scaling, accessible description, zoom
// correction, the streaming plot's picture) and the chart configurations.

import { streamDelay } from './series.js';
import { hourMinute, installChartTimeText } from '../../core/time-text.js';
import { numberLocale, numberText } from '../../core/number-text.js';
import { plotPicture, scrollFrame, sparePointMoves } from './plot-cache.js';

const FALLBACK = {
  axis: ['--color-chart-axis', '#9ca3af'],
  axisMuted: ['--color-chart-axis-muted', '#6b7280'],
  grid: ['--color-chart-grid', '#374151'],
  tooltipBg: ['--color-chart-tooltip-bg', 'rgba(17, 24, 39, 0.95)'],
  tooltipText: ['--color-chart-tooltip-text', '#f3f4f6'],
  tooltipTitle: ['--color-chart-tooltip-title', '#9ca3af'],
  tooltipBorder: ['--color-chart-tooltip-border', '#374151'],
  crosshair: ['--color-chart-crosshair', '#6b7280'],
};
export const SERIES_FALLBACK = '#22d3ee';

export function readTheme(doc = globalThis.document) {
  const style = doc?.defaultView?.getComputedStyle?.(doc.documentElement);
  const read = (name, fallback) => style?.getPropertyValue(name)?.trim() || fallback;
  const out = {};
  for (const [key, [name, fallback]] of Object.entries(FALLBACK)) out[key] = read(name, fallback);
  out.series = (name) => read(name, SERIES_FALLBACK);
  return out;
}

// "#rrggbb" or "rgb(...)" at an alpha.
export function withAlpha(colour, alpha) {
  const hex = /^#([0-9a-f]{6})$/i.exec(colour ?? '');
  if (hex) {
    const n = parseInt(hex[1], 16);
    return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${alpha})`;
  }
  const rgb = /^rgba?\(([^)]+)\)$/.exec(colour ?? '');
  if (rgb) {
    const [r, g, b] = rgb[1].split(',').map((p) => p.trim());
    return `rgba(${r}, ${g}, ${b}, ${alpha})`;
  }
  return colour;
}

const pageZoom = (doc) => Number(doc?.documentElement?.style?.zoom) || 1;

// The page's translation function, handed over by the charts that register the plugins: the
// description plugin serves every chart on the page, whoever made it.
let describeWords = null;

// The canvas's accessible description (see the chart's datasets), in the words of `t`; null
// without values or without words.
export function describeChart(chart, t = describeWords) {
  if (typeof t !== 'function') return null;
  const datasets = chart.data?.datasets ?? [];
  const parts = [];
  for (const ds of datasets) {
    const label = ds.label ?? '';
    if (label.startsWith('__')) continue;
    // Read in one walk: a chart updates at every reading with its whole window of points.
    let count = 0;
    let sum = 0;
    let peak = -Infinity;
    for (const p of ds.data ?? []) {
      const y = typeof p === 'object' && p !== null ? p.y : p;
      if (typeof y !== 'number' || !Number.isFinite(y)) continue;
      count += 1;
      sum += y;
      if (y > peak) peak = y;
    }
    if (count === 0) continue;
    // A peak of zero reads "0", never "-0".
    if (peak === 0) peak = 0;
    parts.push(t('chart.describeSeries', { label: label || t('chart.describeData'), mean: numberText(sum / count, 1), peak: numberText(peak, 1) }));
  }
  if (parts.length === 0) return null;
  const first = datasets[0]?.data ?? [];
  const title = chart.options?.plugins?.title?.text || t('chart.describeChart');
  const head = first.length >= 2 && typeof first[0] === 'object'
    ? t('chart.describeSpan', { label: title, from: hourMinute(first[0].x), to: hourMinute(first[first.length - 1].x) })
    : title;
  return `${head}. ${parts.join('. ')}.`;
}

let registered = false;

// How often a streaming axis scrolls and redraws.
export const FRAME_RATE = 10;

// Tokens of the paced frames: far above the browser's own frame ids, which count up from 1.
const FIRST_TOKEN = 2 ** 30;

// The streaming plugin asks for an animation frame at every display refresh and draws only
// once its frame interval has passed; each of those empty frames still costs the page a
// rendering pass, which is most of its cost on a software renderer. Its frames are asked for
// here instead: every streaming chart waits for the next step of one shared 1/FRAME_RATE s
// clock, and the step's frames run from one animation frame on. A chart whose frame drew
// something hands the charts after it to the next animation frame: without GL the page repaints
// the bounds of all that a rendering pass changed, and the plots of charts stacked one above the
// other bound most of the view (their headers, the gaps and the rows that did not change), while
// each chart's own pass repaints its changed rows alone. A chart whose frame drew nothing costs no
// pass of its own. The plugin cancels with cancelAnimationFrame, which does not know these
// tokens, so a frame whose token is no longer its chart's (paused, stopped, destroyed) is dropped
// when due.
export function paceStreamingFrames(Chart, win = globalThis) {
  const helpers = Chart?.helpers;
  if (!helpers || helpers.$paloxPaced) return;
  helpers.$paloxPaced = true;
  const step = 1000 / FRAME_RATE;
  const waiting = new Map(); // token → the plugin's frame callback
  let last = FIRST_TOKEN;
  let timer = null;
  const scaleOf = (token) => {
    for (const chart of Object.values(Chart.instances ?? {})) {
      for (const scale of Object.values(chart.scales ?? {})) {
        if (scale?.$realtime?.frameRequestID === token) return scale;
      }
    }
    return null;
  };
  const frame = (time) => {
    const due = [...waiting];
    waiting.clear();
    const next = (from, at) => {
      for (let i = from; i < due.length; i += 1) {
        const [token, callback] = due[i];
        const scale = scaleOf(token);
        if (!scale) continue;
        scale.$realtime.nextRefresh = 0; // due now, whatever step its own timing had reached
        const { chart } = scale;
        const drawn = chart.$framesDrawn;
        scrollFrame(chart, () => callback(at));
        // Unknown (a chart that does not count its frames) counts as drawn.
        if (i + 1 < due.length && (drawn === undefined || chart.$framesDrawn !== drawn)) {
          win.requestAnimationFrame((t) => next(i + 1, t));
          return;
        }
      }
    };
    next(0, time);
  };
  helpers.requestAnimFrame = function pacedFrame(callback) {
    const token = ++last;
    waiting.set(token, callback);
    if (timer === null) {
      timer = win.setTimeout(() => {
        timer = null;
        win.requestAnimationFrame(frame);
      }, step - (Date.now() % step));
    }
    return token;
  };
}

// The streaming plugin updates a chart on its own timer at every refresh, while whoever gives a
// chart a reading updates it then: an update costs far more than a frame, and the pair doubled
// the charts' cost. The plugin's own update is dropped when the chart was updated within the
// refresh before it, so it still runs when readings stop coming. The plugin calls the chart's
// update right after this callback: where it is to be dropped, that call is swallowed whole (even
// an update cancelled before its layout resolves the options and rebuilds the scales).
const updatedWithin = (chart) => {
  const refresh = chart.options?.scales?.x?.realtime?.refresh ?? 0;
  return chart.$updatedAt !== undefined && Date.now() - chart.$updatedAt < refresh;
};
const markOwnRefresh = (chart) => {
  chart.$ownRefresh = true;
  if (!chart.$oneUpdatePerRefresh || !updatedWithin(chart) || Object.hasOwn(chart, '$updateOwn')) return;
  chart.$ownRefresh = false;
  chart.$updateOwn = Object.hasOwn(chart, 'update') ? chart.update : null;
  chart.update = function droppedRefresh() {
    if (this.$updateOwn) this.update = this.$updateOwn;
    else delete this.update;
    delete this.$updateOwn;
  };
};
export const oneUpdatePerRefresh = {
  id: 'paloxOneUpdate',
  afterInit(chart) {
    chart.$oneUpdatePerRefresh = true;
  },
  beforeUpdate(chart) {
    const own = chart.$ownRefresh === true;
    chart.$ownRefresh = false;
    if (own && updatedWithin(chart)) return false;
    return undefined;
  },
  afterUpdate(chart) {
    chart.$updatedAt = Date.now();
  },
};

// At a reading a chart's update lays it out again: both scales rebuilt with their ticks and
// measured, the boxes placed, a good part of the update. A streaming chart whose time axis shows
// nothing and whose value range is set (see paloxVisibleRange) is laid out the same way again
// unless its size, its options (the range among them), the language of its figures or its
// datasets' overhang changed: such an update keeps the last layout.
function layoutKey(chart) {
  const { x, y } = chart.scales ?? {};
  const shown = x?.options?.display !== false
    && (x?.options?.ticks?.display !== false || x?.options?.grid?.display !== false || x?.options?.title?.display);
  if (x?.type !== 'realtime' || !x.$realtime?.frameRequestID || shown) return null;
  const range = chart.options?.scales?.y;
  if (!y || !Number.isFinite(range?.min) || !Number.isFinite(range?.max)) return null;
  try {
    const datasets = chart.data.datasets.map((ds, i) => chart.isDatasetVisible(i));
    return JSON.stringify([chart.width, chart.height, chart._minPadding, numberLocale(), datasets, chart.config.options]);
  } catch {
    return null;
  }
}
export const sameLayout = {
  id: 'paloxSameLayout',
  beforeLayout(chart) {
    const key = layoutKey(chart);
    const same = key !== null && key === chart.$layoutKey;
    chart.$layoutKey = key;
    return same ? false : undefined;
  },
};

export function registerPlugins(Chart, doc = globalThis.document, t = null) {
  if (typeof t === 'function') describeWords = t;
  if (registered || !Chart) return;
  registered = true;
  paceStreamingFrames(Chart, doc?.defaultView ?? globalThis);
  if (globalThis.ChartStreaming) {
    sparePointMoves(globalThis.ChartStreaming);
    Chart.register(globalThis.ChartStreaming);
  }
  if (globalThis['chartjs-plugin-annotation']) Chart.register(globalThis['chartjs-plugin-annotation']);
  installChartTimeText(Chart);
  Chart.register(oneUpdatePerRefresh);
  Chart.register(sameLayout);
  Chart.register(plotPicture);
  Chart.register({
    id: 'paloxZoom',
    beforeEvent(chart, args) {
      const zoom = pageZoom(doc);
      const e = args.event;
      if (zoom !== 1 && e && !e.$paloxZoomed) {
        e.x /= zoom;
        e.y /= zoom;
        e.$paloxZoomed = true;
      }
    },
  });
  Chart.register({
    id: 'paloxCrosshair',
    afterDatasetsDraw(chart) {
      const hair = chart.$crosshair;
      const area = chart.chartArea;
      if (!hair || !area) return;
      const x = chart.scales.x.getPixelForValue(hair.x);
      if (!(x >= area.left && x <= area.right)) return;
      const { ctx } = chart;
      const theme = chart.$theme ?? readTheme(doc);
      ctx.save();
      ctx.strokeStyle = theme.crosshair;
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.moveTo(x, area.top);
      ctx.lineTo(x, area.bottom);
      ctx.stroke();
      if (typeof hair.y === 'number') {
        const y = chart.scales.y.getPixelForValue(hair.y);
        ctx.fillStyle = chart.data.datasets[0]?.borderColor ?? SERIES_FALLBACK;
        ctx.strokeStyle = theme.tooltipBg;
        ctx.lineWidth = 1.5;
        ctx.beginPath();
        ctx.arc(x, y, 3.5, 0, Math.PI * 2);
        ctx.fill();
        ctx.stroke();
      }
      ctx.restore();
    },
  });
  Chart.register({
    id: 'paloxBrush',
    afterDraw(chart) {
      const brush = chart.$brush;
      const area = chart.chartArea;
      if (!brush || !area) return;
      const x0 = Math.max(area.left, Math.min(chart.scales.x.getPixelForValue(brush.from), area.right));
      const x1 = Math.max(area.left, Math.min(chart.scales.x.getPixelForValue(brush.to), area.right));
      const { ctx } = chart;
      const h = area.bottom - area.top;
      ctx.save();
      ctx.fillStyle = 'rgba(0, 0, 0, 0.3)';
      ctx.fillRect(area.left, area.top, x0 - area.left, h);
      ctx.fillRect(x1, area.top, area.right - x1, h);
      ctx.fillStyle = 'rgba(34, 211, 238, 0.08)';
      ctx.fillRect(x0, area.top, x1 - x0, h);
      ctx.strokeStyle = '#22d3ee';
      ctx.lineWidth = 1;
      ctx.strokeRect(x0, area.top, x1 - x0, h);
      ctx.restore();
    },
  });
  Chart.register({
    id: 'paloxVisibleRange',
    beforeUpdate(chart) {
      const x = chart.options.scales?.x;
      if (x?.type !== 'realtime' || !chart.$suggestedMax) return;
      const rt = x.realtime ?? {};
      const now = Date.now();
      const hi = now - (rt.delay ?? 0);
      const lo = hi - (rt.duration ?? 0);
      let top = 0;
      for (const ds of chart.data.datasets) {
        for (const p of ds.data) if (p.x >= lo && p.x <= hi && typeof p.y === 'number' && p.y > top) top = p.y;
      }
      chart.$visibleMax = Math.max(top * 1.1, chart.$suggestedMax);
      chart.options.scales.y.max = chart.$visibleMax;
    },
    // The scale's options were resolved before this update's beforeUpdate: the value range it
    // reads may be the last update's, with ticks made for it ("2.0" on top of "0.0" once a drop
    // rate of 50 % raises the range). The range goes in before the ticks are made.
    afterDataLimits(chart, { scale }) {
      if (scale.id !== 'y' || !Number.isFinite(chart.$visibleMax) || chart.options.scales?.x?.type !== 'realtime') return;
      scale.max = chart.$visibleMax;
    },
  });
  Chart.register({ id: 'paloxDescription', afterUpdate: (chart) => writeDescription(chart) });
}

// The canvas's description after an update. A chart emptied (a new recording) says nothing until
// its next value: the words kept would be an earlier language's, of values no longer drawn.
export function writeDescription(chart, t = describeWords) {
  const { canvas } = chart;
  if (!canvas) return;
  const text = describeChart(chart, t);
  if (text === null) {
    if (canvas.hasAttribute('aria-label')) canvas.removeAttribute('aria-label');
    if (canvas.hasAttribute('role')) canvas.removeAttribute('role');
    return;
  }
  // Written only when it changed: each write of an attribute has the page look at its styles again.
  if (canvas.getAttribute('role') !== 'img') canvas.setAttribute('role', 'img');
  if (canvas.getAttribute('aria-label') !== text) canvas.setAttribute('aria-label', text);
}

function baseDataset(series, theme, { alpha = 0.25, width = 2, tension = 0.2 } = {}) {
  const colour = theme.series(series.colourVar);
  return {
    label: series.caption ?? series.key,
    data: [],
    borderColor: colour,
    backgroundColor: withAlpha(colour, alpha),
    borderWidth: width,
    fill: 'origin',
    tension,
    cubicInterpolationMode: 'monotone',
    pointRadius: 0,
    pointHoverRadius: 4,
    spanGaps: false,
  };
}

function yAxis(series, theme, { ticks = 4, display = true } = {}) {
  return {
    min: 0,
    suggestedMax: series.suggestedMax,
    grace: '10%',
    display,
    grid: { color: theme.grid },
    ticks: {
      color: theme.axis,
      maxTicksLimit: ticks,
      callback: (v) => numberText(Number(v), series.decimals === 0 ? 0 : 1),
    },
  };
}

export const MODAL_X_TICKS = 10;
// The steps a streaming axis may take, shortest first.
const STEPS = [
  [1, 'second'], [2, 'second'], [5, 'second'], [10, 'second'], [15, 'second'], [30, 'second'],
  [1, 'minute'], [2, 'minute'], [5, 'minute'], [10, 'minute'], [15, 'minute'], [30, 'minute'],
  [1, 'hour'], [2, 'hour'], [3, 'hour'], [6, 'hour'], [12, 'hour'], [1, 'day'],
];
const UNIT_MS = { second: 1000, minute: 60_000, hour: 3_600_000, day: 86_400_000 };

// A streaming axis makes a tick at every step of its unit and ignores maxTicksLimit: the
// shortest step that keeps a window of `durationMs` to at most `most` ticks.
export function streamingAxisTime(durationMs, most = MODAL_X_TICKS) {
  const [stepSize, unit] = STEPS.find(([n, u]) => Math.floor(durationMs / (n * UNIT_MS[u])) + 1 <= most) ?? STEPS.at(-1);
  return { unit, stepSize, displayFormats: { second: 'HH:mm:ss', minute: 'HH:mm', hour: 'HH:mm', day: 'MMM d' } };
}

// The axis draws only the labels that fit whole beside the plot: a label that would run past
// either end of the plot (cut there by the streaming axis, or over the value axis) is left out.
function wholeLabelsOnly(scale) {
  if (scale.$wholeLabels) return;
  scale.$wholeLabels = true;
  const compute = scale._computeLabelItems;
  scale._computeLabelItems = function computeWhole(chartArea) {
    const items = compute.call(this, chartArea);
    const { ctx } = this;
    ctx.save();
    const kept = items.filter((item) => {
      ctx.font = item.font?.string ?? ctx.font;
      const half = ctx.measureText(String(item.label ?? '')).width / 2;
      const at = item.translation[0];
      return at - half >= chartArea.left - 0.5 && at + half <= chartArea.right + 0.5;
    });
    ctx.restore();
    return kept;
  };
}

// kind: 'stream' | 'time' | 'modal-stream' | 'modal-time' | 'mini'
export function chartConfig(kind, series, theme, opts = {}) {
  if (kind === 'mini') return miniConfig(series, theme, opts);
  const modal = kind.startsWith('modal');
  const streaming = kind === 'stream' || kind === 'modal-stream';
  const x = streaming
    ? {
      type: 'realtime',
      realtime: realtimeOptions(opts),
      time: modal ? streamingAxisTime(opts.durationMs) : unshownTimeTicks(),
      ticks: { display: modal, color: theme.axisMuted, maxTicksLimit: 10, ...(modal ? {} : UNSHOWN_TICK_SOURCE) },
      grid: { display: false },
    }
    : {
      type: 'time',
      min: opts.min,
      max: opts.max,
      // Times are written to the second at most: ticks closer than that would read the same.
      time: { minUnit: 'second', displayFormats: { millisecond: 'HH:mm:ss', second: 'HH:mm:ss', minute: 'HH:mm', hour: 'HH:mm', day: 'MMM d', week: 'MMM d', month: 'MMM yyyy' } },
      ticks: { display: modal, color: theme.axisMuted, maxTicksLimit: 10, maxRotation: 0, font: { size: modal ? 11 : 10 } },
      grid: { display: false },
    };
  if (modal) x.afterBuildTicks = wholeLabelsOnly;
  const y = yAxis(series, theme, { ticks: modal ? 8 : 4 });
  if (modal) y.ticks.callback = (v) => `${numberText(Number(v), series.decimals)} ${series.unit}`;
  const dataset = baseDataset(series, theme);
  if (modal) dataset.pointHoverRadius = 6;
  return lineChart(dataset, { x, y }, {
    legend: { display: false },
    title: { display: false, text: series.caption },
    tooltip: modal
      ? libraryTooltip(series, theme, { titleFont: { size: 12 }, bodyFont: { size: 14, weight: 'bold' } })
      : { enabled: false },
    annotation: { annotations: {} },
  });
}

// The chart library's own tooltip in the theme's colours: the value with the series' decimals
// and unit; `title` (items) may give the heading.
export function libraryTooltip(series, theme, { titleFont, bodyFont, title } = {}) {
  const callbacks = { label: (item) => `${numberText(Number(item.parsed.y), series.decimals)} ${series.unit}` };
  if (title) callbacks.title = title;
  return {
    enabled: true,
    backgroundColor: theme.tooltipBg,
    titleColor: theme.tooltipTitle,
    bodyColor: theme.tooltipText,
    borderColor: theme.tooltipBorder,
    borderWidth: 1,
    ...(titleFont ? { titleFont } : {}),
    ...(bodyFont ? { bodyFont } : {}),
    callbacks,
  };
}

// A streaming axis whose ticks and grid are not shown still makes its ticks at every update, with
// the date adapter, a good part of the update's cost: an hour's step makes one or none.
const unshownTimeTicks = () => ({ unit: 'hour', stepSize: 1 });
// Nor does it need those: its ticks come from the chart's labels, which it has none of. A chart
// that shows the axis's ticks takes the 'auto' source back.
const UNSHOWN_TICK_SOURCE = Object.freeze({ source: 'labels' });

// The streaming axis: points never expire by age; the window and the timing are the caller's.
const realtimeOptions = (opts) => ({
  duration: opts.durationMs, delay: opts.delayMs, refresh: opts.refreshMs, frameRate: FRAME_RATE, ttl: 3_650 * 86_400_000, pause: false,
  onRefresh: markOwnRefresh,
});

// A line chart without animation over points given as {x, y}.
function lineChart(dataset, scales, plugins) {
  return {
    type: 'line',
    data: { datasets: [dataset] },
    options: {
      animation: false,
      responsive: true,
      maintainAspectRatio: false,
      parsing: false,
      normalized: true,
      interaction: { mode: 'index', intersect: false },
      scales,
      plugins,
    },
  };
}

// The session route tab's small streaming charts: no axes, a thinner and smoother line.
function miniConfig(series, theme, opts) {
  const dataset = baseDataset(series, theme, { alpha: 0.18, width: 1.5, tension: 0.3 });
  const x = { type: 'realtime', display: false, time: unshownTimeTicks(), ticks: { ...UNSHOWN_TICK_SOURCE }, realtime: realtimeOptions(opts) };
  return lineChart(dataset, { x, y: yAxis(series, theme, { display: false }) }, {
    legend: { display: false }, title: { display: false, text: series.caption }, tooltip: { enabled: false },
  });
}

export const HELD_REFRESH_MS = 60_000;

// Sets a streaming chart's refresh to the poll interval and its delay to match; a held chart
// takes the refresh when it runs again. Answers whether the chart streams.
export function retime(chart, pollMs) {
  const rt = chart.options?.scales?.x?.realtime;
  if (!rt) return false;
  if (rt.pause) chart.$refresh = pollMs;
  else rt.refresh = pollMs;
  rt.delay = streamDelay(pollMs);
  chart.update('none');
  return true;
}

// Stops a streaming chart's scrolling and slows its refresh to 60 s (hold), or lets it run
// again at the refresh it had. A chart already in the asked state is left alone; returns
// whether anything changed. The plugin's frame loop only stops on an update, hence the one here.
export function holdStreaming(chart, hold, refreshMs) {
  const rt = chart.options?.scales?.x?.realtime;
  if (!rt || Boolean(rt.pause) === hold) return false;
  if (hold) {
    chart.$refresh = rt.refresh;
    rt.pause = true;
    rt.refresh = HELD_REFRESH_MS;
  } else {
    rt.pause = false;
    rt.refresh = chart.$refresh ?? refreshMs;
  }
  chart.update('none');
  return true;
}

// A chart area counts as shown while it is in the page and no ancestor is hidden (a view not
// current, a tab not chosen, a collapsed card).
export function isShown(el) {
  return Boolean(el?.isConnected) && !el.closest('.hidden');
}

// The latency band: two datasets behind the line, the area between minimum and maximum.
export function bandDatasets(series, theme) {
  const colour = theme.series(series.colourVar);
  return [
    { label: '__latencyMax', data: [], fill: '+1', backgroundColor: withAlpha(colour, 0.18), borderWidth: 0, pointRadius: 0, tension: 0.4, order: 2, spanGaps: false },
    { label: '__latencyMin', data: [], fill: false, borderWidth: 0, pointRadius: 0, tension: 0.4, order: 2, spanGaps: false },
  ];
}
