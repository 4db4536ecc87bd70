// The streaming charts' plot kept as a picture, with the real chart library and streaming plugin:
// the line is rasterised once per reading rather than every frame, each frame places the picture
// at the scroll rounded to whole device pixels, a frame that would not move it draws nothing, and
// a chart with a crosshair draws the usual way.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';
import { chartConfig, paceStreamingFrames, sameLayout } from '../../frontend/js/live/charts/chart-kit.js';
import { setNumberLocale } from '../../frontend/js/core/number-text.js';
import { plotPicture, sparePointMoves } from '../../frontend/js/live/charts/plot-cache.js';

const modules = fileURLToPath(new URL('../../node_modules/', import.meta.url));
const VENDOR = [
  'chart.js/dist/chart.min.js',
  'luxon/build/global/luxon.min.js',
  'chartjs-adapter-luxon/dist/chartjs-adapter-luxon.umd.min.js',
  'chartjs-plugin-streaming/dist/chartjs-plugin-streaming.min.js',
];
const LINE = '#22d3ee';

// A 2D context that accepts every drawing call and keeps the line strokes and image copies; its
// pixels read back as `reads.pixels` gives them, where given.
function recordingContext(canvas, calls, reads = {}) {
  const gradient = { addColorStop() {} };
  return new Proxy({ canvas, strokeStyle: '#000' }, {
    get(target, key) {
      if (key in target) return target[key];
      if (key === 'measureText') return () => ({ width: 0 });
      if (key === 'createLinearGradient' || key === 'createRadialGradient') return () => gradient;
      if (key === 'getImageData') return (...args) => (reads.pixels ? reads.pixels(canvas, ...args) : { data: new Uint8ClampedArray(4) });
      if (key === 'stroke') return () => { if (target.strokeStyle === LINE) calls.push({ op: 'line', canvas }); };
      if (key === 'drawImage') return (...args) => calls.push({ op: 'copy', canvas, args });
      return () => {};
    },
    set(target, key, value) {
      target[key] = value;
      return true;
    },
  });
}

// Objects of the page's own realm: the library reads plugin options only from those.
function inRealm(window, value) {
  if (Array.isArray(value)) return window.Array.from(value, (v) => inRealm(window, v));
  if (value === null || typeof value !== 'object') return value;
  const out = new window.Object();
  for (const [key, v] of Object.entries(value)) out[key] = inRealm(window, v);
  return out;
}

// One streaming chart 600 px wide over `seconds`, full of points, on a clock the test moves.
function stage({ seconds = 60 } = {}) {
  const dom = new JSDOM('<canvas id="c" width="600" height="200"></canvas>', { runScripts: 'outside-only', pretendToBeVisual: true });
  const { window } = dom;
  const calls = [];
  const reads = {};
  window.HTMLCanvasElement.prototype.getContext = function getContext() {
    this.$ctx ??= recordingContext(this, calls, reads);
    return this.$ctx;
  };
  let now = 1_800_000_000_000;
  const timers = [];
  window.requestAnimationFrame = () => 0;
  window.setInterval = () => 0;
  window.clearInterval = () => {};
  for (const file of VENDOR) window.eval(readFileSync(modules + file, 'utf8'));
  window.Date.now = () => now;
  const realNow = Date.now;
  Date.now = () => now;
  const { Chart } = window;
  sparePointMoves(window.ChartStreaming);
  Chart.register(window.ChartStreaming, plotPicture, sameLayout);
  paceStreamingFrames(Chart, {
    setTimeout(fn, ms) { timers.push({ at: now + ms, fn }); },
    requestAnimationFrame(fn) { timers.push({ at: now, fn: () => fn(now) }); },
  });
  const series = { key: 'download', colourVar: '--x', decimals: 1, unit: 'Mbps', caption: 'Download', suggestedMax: 300 };
  const theme = { axis: '#fff', axisMuted: '#fff', grid: '#fff', series: () => LINE };
  const config = chartConfig('stream', series, theme, { durationMs: seconds * 1000, delayMs: 1_500, refreshMs: 1_000 });
  config.options.responsive = false;
  const canvas = window.document.getElementById('c');
  const chart = new Chart(canvas, inRealm(window, config));
  const data = chart.data.datasets[0].data;
  for (let i = seconds + 3; i >= 0; i -= 1) data.push({ x: now - i * 1000, y: 100 + (i % 7) * 20 });
  chart.update('quiet');
  const run = (ms) => {
    const end = now + ms;
    for (;;) {
      timers.sort((a, b) => a.at - b.at);
      if (timers.length === 0 || timers[0].at > end) break;
      const timer = timers.shift();
      now = Math.max(now, timer.at);
      timer.fn();
    }
    now = end;
  };
  return {
    chart,
    canvas,
    calls,
    reads,
    run,
    // A reading now, as the live view gives one.
    read(y) {
      data.push({ x: now, y });
      data.shift();
      chart.update('quiet');
    },
    // 'line' strokes, 'place' (copies of the picture) and other 'copy' calls, on the chart's
    // canvas (true) or elsewhere (false).
    of(op, onCanvas) {
      const { picture, spare } = chart.$plotCache;
      const placing = (c) => c.op === 'copy' && (c.args[0] === picture?.canvas || c.args[0] === spare?.canvas);
      return calls.filter((c) => (op === 'place' ? placing(c) : c.op === op && !placing(c))
        && (onCanvas === undefined || (c.canvas === canvas) === onCanvas));
    },
    count(op, onCanvas) { return this.of(op, onCanvas).length; },
    end() {
      chart.destroy();
      Date.now = realNow;
      window.close();
    },
  };
}

test('a streaming line is rasterised once a reading, not every frame, and frames move its picture by whole pixels', () => {
  const s = stage();
  try {
    s.run(150);
    s.calls.length = 0;
    for (let i = 0; i < 3; i += 1) {
      s.read(150);
      s.run(1_000);
    }
    assert.equal(s.count('line', true), 0, 'the line was stroked on the chart itself');
    assert.equal(s.count('line', false), 3, 'the picture was not drawn once a reading');
    // 600 px over 60 s moves about a pixel a frame: every frame places the picture.
    assert.ok(s.count('place', true) >= 25, `${s.count('place', true)} frames placed the picture in 3 s`);
    const { chart } = s;
    const cache = chart.$plotCache;
    const expected = Math.round(((chart.scales.x.$realtime.head - cache.head) * chart.scales.x.width) / 60_000);
    const last = s.of('place', true).at(-1).args;
    assert.ok(expected > 0);
    assert.equal(last[1] - last[5], expected, 'the picture stands off the scroll since it was drawn');
  } finally {
    s.end();
  }
});

test('a frame in which the plot moves less than a device pixel draws nothing', () => {
  const s = stage({ seconds: 15 * 60 });
  try {
    s.run(150);
    s.read(150);
    s.calls.length = 0;
    // About 585 px of plot over 15 minutes: 0.065 px a frame; the rounded place moves after
    // 0.77 s and 2.3 s.
    s.run(3_000);
    assert.equal(s.count('place', true), 2, 'frames that placed the picture in 3 s');
    assert.equal(s.count('line'), 0);
  } finally {
    s.end();
  }
});

test('a chart with a crosshair, or held, draws its line the usual way', () => {
  const s = stage();
  try {
    s.run(150);
    s.chart.$crosshair = { x: Date.now() - 30_000, y: 100 };
    s.calls.length = 0;
    s.run(1_000);
    assert.ok(s.count('line', true) >= 9, `${s.count('line', true)} strokes in 1 s with a crosshair`);
    s.chart.$crosshair = null;
    s.calls.length = 0;
    s.run(1_000);
    assert.equal(s.count('line', true), 0);
    assert.equal(s.count('line', false), 0, 'the picture drawn again without a reading');
  } finally {
    s.end();
  }
});

test('frames drawn from the picture leave the points alone; a look-up finds them where the scale puts their values', () => {
  const s = stage();
  try {
    s.run(150);
    const { chart } = s;
    const elements = chart.getDatasetMeta(0).data;
    const data = chart.data.datasets[0].data;
    const placed = elements.map((e) => e.x);
    s.run(700); // frames that scroll, without a reading
    assert.ok(s.count('place', true) >= 5, 'the frames did not move the picture');
    assert.deepEqual(elements.map((e) => e.x), placed, 'the frames moved the points themselves');
    const items = chart.getElementsAtEventForMode({ type: 'mousemove', native: null, x: 300, y: 100 }, 'index', { intersect: false }, false);
    const scale = chart.scales.x;
    for (const [i, e] of elements.entries()) {
      assert.ok(Math.abs(e.x - scale.getPixelForValue(data[i].x)) < 1e-6, `point ${i} at ${e.x}, its value at ${scale.getPixelForValue(data[i].x)}`);
    }
    assert.ok(items.length > 0);
    assert.ok(Math.abs(elements[items[0].index].x - 300) <= scale.width / 60, 'the point found is not the one under the pointer');
  } finally {
    s.end();
  }
});

test('a frame of the plot alone draws from above the highest point down, and one with markers over the plot draws whole', () => {
  const s = stage();
  try {
    s.run(150);
    s.read(150);
    s.calls.length = 0;
    s.run(1_000);
    const { chart } = s;
    const under = chart.$plotCache.under.canvas;
    const frames = s.calls.filter((c) => c.op === 'copy' && c.canvas === s.canvas && c.args[0] === under);
    assert.ok(frames.length >= 5, `${frames.length} frames of the plot alone in 1 s`);
    const highest = Math.min(...chart.getDatasetMeta(0).data.map((e) => e.y));
    for (const [, , top, , rows] of frames.map((c) => c.args)) {
      assert.ok(top > 0 && top <= highest - 2, `drawn from row ${top}, the highest point at ${highest}`);
      assert.equal(top + rows, s.canvas.height);
    }
    // A marker drawn over the datasets moves with the axis: those frames draw the chart whole.
    chart.options.plugins.annotation.annotations = { marker: { type: 'line', xMin: Date.now() - 20_000, xMax: Date.now() - 20_000 } };
    chart.update('quiet');
    s.calls.length = 0;
    s.run(1_000);
    assert.equal(s.calls.filter((c) => c.op === 'copy' && c.canvas === s.canvas && c.args[0] === under).length, 0, 'a frame of the plot alone with a marker');
    assert.ok(s.count('place', true) >= 5);
  } finally {
    s.end();
  }
});

test('a frame of the plot alone draws only where the picture can differ with the shift', () => {
  // The picture as read back from its highest point down, by rows: 'line' rows hold edges all
  // along (pixels that differ from their neighbours), 'spike' rows between columns 100 and 110
  // alone (edges at 99|100 and 110|111), and every other row is one colour from end to end
  // (nothing, or from row 50 on a fill under all the lines). Expected: what a frame draws, as
  // rows and columns of the plot.
  const cases = [
    { line: [5, 35], spike: null, drawn: ({ width }) => [{ rows: [5, 35], columns: [0, width] }] },
    {
      line: [30, 40],
      spike: [5, 30],
      drawn: ({ width, margin }) => [{ rows: [30, 40], columns: [0, width] }, { rows: [5, 30], columns: [99 - margin, 112] }],
    },
    { line: null, spike: null, drawn: () => [] },
  ];
  for (const { line, spike, drawn } of cases) {
    const s = stage();
    try {
      s.run(150);
      const cache = s.chart.$plotCache;
      const asked = [];
      const within = (row, band) => band && row >= band[0] && row < band[1];
      s.reads.pixels = (from, x, y, w, h) => {
        if (from === s.canvas) return { data: new Uint8ClampedArray(4) };
        asked.push({ x, y, w, h });
        const data = new Uint8ClampedArray(w * h * 4);
        for (let row = 0; row < h; row += 1) {
          const fill = row >= 50 ? 90 : 0;
          for (let i = 0; i < w; i += 1) {
            const at = (row * w + i) * 4;
            data[at + 3] = fill;
            if (within(row, line) && i % 3 === 0) data[at] = 200;
            if (within(row, spike) && i >= 100 && i <= 110) data[at + 1] = 10 * (i - 99);
          }
        }
        return { data };
      };
      s.read(150);
      s.calls.length = 0;
      s.run(1_000);
      assert.ok(asked.length > 0, 'the picture was not read back');
      const { left, width } = cache.columns;
      assert.ok(asked.every((a) => a.x === left && a.w >= width + cache.margin), 'the picture was read over fewer columns than a frame can show');
      const top = asked.at(-1).y;
      const expected = drawn({ width, margin: cache.margin })
        .map(({ rows, columns }) => [left + Math.max(0, columns[0]), top + rows[0], Math.min(width, columns[1]) - Math.max(0, columns[0]), rows[1] - rows[0]]);
      const under = cache.under.canvas;
      const frames = s.calls.filter((c) => c.op === 'copy' && c.canvas === s.canvas && c.args[0] === under);
      const placed = s.of('place', true).map((c) => c.args);
      if (expected.length === 0) {
        assert.equal(frames.length + placed.length, 0, 'a frame drew a picture that looks the same at any shift');
        continue;
      }
      assert.ok(frames.length >= 5 * expected.length, `${frames.length} copies of the layer under in 1 s`);
      frames.forEach((c, i) => assert.deepEqual(c.args.slice(5, 9), expected[i % expected.length], `what frame ${Math.floor(i / expected.length)} drew`));
      const shifts = placed.map((args, i) => {
        assert.deepEqual(args.slice(5, 9), expected[i % expected.length]);
        return args[1] - args[5];
      });
      assert.ok(shifts.every((shift) => shift >= 0 && shift <= cache.margin) && new Set(shifts).size > 1, `the picture placed at ${shifts}`);
    } finally {
      s.end();
    }
  }
});

test('a streaming axis whose ticks are not shown makes hardly any at an update', () => {
  const s = stage({ seconds: 15 * 60 });
  try {
    s.run(150);
    s.read(150);
    assert.ok(s.chart.scales.x.ticks.length <= 2, `${s.chart.scales.x.ticks.length} ticks made over 15 minutes`);
  } finally {
    s.end();
  }
});

test('a frame scrolls no point (points follow the scroll when read) and its render has them all', () => {
  const s = stage();
  try {
    s.run(150);
    const meta = s.chart.getDatasetMeta(0);
    const count = meta.data.length;
    let reads = 0;
    const point = meta.data[Math.floor(count / 2)];
    Object.defineProperty(point, '$animations', { configurable: true, get() { reads += 1; return undefined; } });
    let seen = -1;
    const render = s.chart.render;
    s.chart.render = function renderSeen(...args) {
      seen = this.getDatasetMeta(0).data.length;
      return render.apply(this, args);
    };
    s.run(1_000);
    assert.equal(reads, 0, 'the streaming plugin walked the points in its frames');
    // Nor does an update give them moves for such a walk.
    let moves = 0;
    Object.defineProperty(point, '$streaming', { configurable: true, get: () => undefined, set() { moves += 1; } });
    s.read(150);
    assert.equal(moves, 0, 'an update gave the points their moves');
    assert.equal(seen, count, 'a render ran without its points');
    assert.equal(meta.data.length, count);
    assert.ok(s.count('place', true) > 0, 'no frame placed the picture');
  } finally {
    s.end();
  }
});

test('a reading that leaves the scales as they were draws the plot alone; one that changes them draws the chart whole', () => {
  const s = stage();
  try {
    s.run(150);
    s.read(150);
    s.run(500);
    const under = s.chart.$plotCache.under.canvas;
    const whole = () => s.calls.filter((c) => c.op === 'copy' && c.canvas === under && c.args[0] === s.canvas).length;
    const alone = () => s.calls.filter((c) => c.op === 'copy' && c.canvas === s.canvas && c.args[0] === under);
    const data = s.chart.data.datasets[0].data;
    const cases = [
      ['a reading within the scale', () => s.read(150), false],
      ['a higher one, still within it', () => s.read(250), false],
      ['the highest point gone', () => { data[data.length - 1] = { ...data[data.length - 1], y: 100 }; s.chart.update('quiet'); }, false],
      ['a reading above the scale', () => s.read(2_000), true],
      ['the grid in another colour', () => { s.chart.options.scales.y.grid.color = '#123456'; s.chart.update('quiet'); }, true],
    ];
    for (const [name, change, redrawn] of cases) {
      s.run(50);
      s.calls.length = 0;
      const from = s.chart.$plotCache.top;
      change();
      assert.equal(whole(), redrawn ? 1 : 0, `${name}: the chart drawn whole`);
      assert.equal(s.count('line', true), 0, `${name}: the line stroked on the chart itself`);
      assert.equal(s.count('line', false), 1, `${name}: the picture not drawn again`);
      // The newest segment curves as the whole line has it.
      const points = s.chart.getDatasetMeta(0).data;
      assert.ok(points.slice(-3, -1).every((p) => Number.isFinite(p.cp1y) && Number.isFinite(p.cp2y)), `${name}: a point without its curve`);
      if (redrawn) continue;
      const frames = alone();
      assert.ok(frames.length >= 1, `${name}: the plot drawn alone`);
      // From the higher of the two pictures' first rows: what the last one drew is cleared.
      assert.equal(Math.min(...frames.map((c) => c.args[2])), Math.min(from, s.chart.$plotCache.top), `${name}: the plot drawn from another row`);
    }
  } finally {
    s.end();
  }
});

test('an update that changes none of what the layout comes from keeps it; a new range, colour, language or size lays the chart out again', () => {
  const s = stage();
  try {
    const { chart } = s;
    chart.options.scales.y.max = 300;
    chart.update('quiet');
    s.run(150);
    let layouts = 0;
    const fit = chart.scales.y.fit;
    chart.scales.y.fit = function counted(...args) {
      layouts += 1;
      return fit.apply(this, args);
    };
    const cases = [
      ['a reading', () => s.read(150), 0],
      ['a higher range', () => { chart.options.scales.y.max = 600; chart.update('quiet'); }, 1],
      ['another reading', () => s.read(150), 0],
      ['the grid in another colour', () => { chart.options.scales.y.grid.color = '#123456'; chart.update('quiet'); }, 1],
      ['figures in another language', () => { setNumberLocale('de-DE'); s.read(150); }, 1],
      ['another size', () => chart.resize(500, 200), 1],
      ['a last reading', () => s.read(150), 0],
    ];
    for (const [name, change, expected] of cases) {
      s.run(100);
      layouts = 0;
      change();
      assert.equal(layouts, expected, `${name}: layouts`);
      // The points stand where the scales put their values.
      const elements = chart.getDatasetMeta(0).data;
      const data = chart.data.datasets[0].data;
      const last = elements.length - 1;
      assert.ok(Math.abs(elements[last].y - chart.scales.y.getPixelForValue(data[last].y)) < 1e-6, `${name}: the newest point`);
      assert.ok(Math.abs(elements[last].x - chart.scales.x.getPixelForValue(data[last].x)) < 1e-6, `${name}: the newest point's time`);
    }
    assert.equal(chart.scales.y.max, 600);
  } finally {
    setNumberLocale('en-GB');
    s.end();
  }
});

