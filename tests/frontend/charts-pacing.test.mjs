// The streaming charts' frames, with the real chart library and streaming plugin: the page draws
// at the steps of the charts' frame rate (never at the display's refresh rate), each chart whose
// frame draws in an animation frame of its own and the charts whose frames draw nothing in one
// they share, a held chart asks for no more frames, a destroyed chart's pending frame is dropped,
// and a chart is updated once a reading.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';
import { chartConfig, FRAME_RATE, holdStreaming, oneUpdatePerRefresh, paceStreamingFrames } from '../../frontend/js/live/charts/chart-kit.js';
import { plotPicture } from '../../frontend/js/live/charts/plot-cache.js';

const modules = fileURLToPath(new URL('../../node_modules/', import.meta.url));
const VENDOR = [
  'chart.js/dist/chart.min.js',
  'luxon/build/global/luxon.min.js',
  'chartjs-adapter-luxon/dist/chartjs-adapter-luxon.umd.min.js',
  'chartjs-plugin-streaming/dist/chartjs-plugin-streaming.min.js',
];

// A 2D context that accepts every drawing call.
function fakeContext(canvas) {
  const gradient = { addColorStop() {} };
  return new Proxy({ canvas }, {
    get(target, key) {
      if (key in target) return target[key];
      if (key === 'measureText') return () => ({ width: 0 });
      if (key === 'createLinearGradient' || key === 'createRadialGradient') return () => gradient;
      if (key === 'getImageData') return () => ({ data: new Uint8ClampedArray(4) });
      return () => {};
    },
    set(target, key, value) {
      target[key] = value;
      return true;
    },
  });
}

// A copy made of the page's own objects and arrays (functions kept): the library reads plugin
// options only from objects of its own realm.
function inRealm(window, value) {
  if (Array.isArray(value)) return window.Array.from(value, (v) => inRealm(window, v));
  if (value === null || typeof value !== 'object') return value;
  const out = new window.Object();
  for (const [key, v] of Object.entries(value)) out[key] = inRealm(window, v);
  return out;
}

// The page with the libraries loaded, a clock under the test's control and its timers in a queue;
// `intervals`: the plugin's refresh timers run too, and a chart gets one update a refresh.
// `picture`: the plot kept as a picture (its frames draw only where it moves by a pixel), over
// `seconds` full of points.
function stage(count = 1, { intervals = false, picture = false, seconds = 60 } = {}) {
  const canvases = Array.from({ length: count }, (_, i) => `<canvas id="c${i}" width="600" height="200"></canvas>`).join('');
  const dom = new JSDOM(canvases, { runScripts: 'outside-only', pretendToBeVisual: true });
  const { window } = dom;
  window.HTMLCanvasElement.prototype.getContext = function getContext() { return fakeContext(this); };
  let now = 1_800_000_000_000;
  const timers = [];
  let frames = 0;
  let displayFrames = 0;
  window.requestAnimationFrame = () => ++displayFrames;
  window.setInterval = () => 0;
  window.clearInterval = () => {};
  if (intervals) {
    const cleared = new Set();
    let ids = 0;
    window.setInterval = (fn, ms) => {
      const id = ++ids;
      const tick = () => {
        if (cleared.has(id)) return;
        fn();
        if (!cleared.has(id)) timers.push({ at: now + ms, fn: tick });
      };
      timers.push({ at: now + ms, fn: tick });
      return id;
    };
    window.clearInterval = (id) => cleared.add(id);
  }
  for (const file of VENDOR) window.eval(readFileSync(modules + file, 'utf8'));
  window.Date.now = () => now;
  const realNow = Date.now;
  Date.now = () => now;
  const { Chart } = window;
  Chart.register(window.ChartStreaming);
  if (picture) Chart.register(plotPicture);
  const clock = {
    setTimeout(fn, ms) { timers.push({ at: now + ms, fn }); },
    requestAnimationFrame(fn) {
      frames += 1;
      timers.push({ at: now, fn: () => fn(now) });
    },
    performance: { now: () => now },
  };
  paceStreamingFrames(Chart, clock);
  let draws = 0;
  let updates = 0;
  let begun = 0; // updates that reached the plugins at all, dropped ones included
  Chart.register({ id: 'countDraws', afterDraw() { draws += 1; }, beforeUpdate() { begun += 1; }, afterUpdate() { updates += 1; } });
  if (intervals) Chart.register(oneUpdatePerRefresh);
  const series = { key: 'download', colourVar: '--x', decimals: 1, unit: 'Mbps', caption: 'Download' };
  const theme = { axis: '#fff', axisMuted: '#fff', grid: '#fff', series: () => '#22d3ee' };
  const config = chartConfig('stream', series, theme, { durationMs: seconds * 1000, delayMs: 1_500, refreshMs: 1_000 });
  config.options.responsive = false;
  const charts = Array.from({ length: count }, (_, i) => new Chart(window.document.getElementById(`c${i}`), inRealm(window, config)));
  return {
    chart: charts[0],
    get draws() { return draws; },
    get updates() { return updates; },
    get begun() { return begun; },
    get frames() { return frames; },
    get pending() { return timers.length; },
    get displayFrames() { return displayFrames; },
    // Runs the timers due within the next `ms`; answers how many ran.
    run(ms) {
      const end = now + ms;
      let ran = 0;
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        if (timers.length === 0 || timers[0].at > end) break;
        const timer = timers.shift();
        now = Math.max(now, timer.at);
        timer.fn();
        ran += 1;
      }
      now = end;
      return ran;
    },
    end() {
      for (const chart of charts) chart.destroy();
      Date.now = realNow;
      window.close();
    },
  };
}

test('streaming charts are drawn at their frame rate, each in an animation frame of its own within the step', () => {
  const s = stage(3);
  try {
    s.run(150);
    const draws = s.draws;
    const frames = s.frames;
    s.run(2_000);
    const drawn = s.draws - draws;
    const asked = s.frames - frames;
    assert.ok(Math.abs(drawn - 3 * 2 * FRAME_RATE) <= 3, `${drawn} draws of 3 charts in 2 s`);
    assert.equal(asked, drawn, 'two charts drew in one animation frame, or a frame drew nothing');
    assert.equal(s.displayFrames, 0, 'a frame asked for at the display rate');
  } finally {
    s.end();
  }
});

test('charts whose frames draw nothing share the animation frame of the step', () => {
  // Over a minute the plot moves a pixel every frame; over 15 minutes about every 15th.
  for (const { seconds, most } of [{ seconds: 60, most: 3 * 2 * FRAME_RATE + 3 }, { seconds: 15 * 60, most: 2 * FRAME_RATE + 3 * 3 }]) {
    const s = stage(3, { picture: true, seconds });
    try {
      s.run(150);
      const frames = s.frames;
      s.run(2_000);
      const asked = s.frames - frames;
      assert.ok(asked >= 2 * FRAME_RATE - 1 && asked <= most, `${asked} animation frames in 2 s at ${seconds} s`);
      if (seconds === 60) assert.ok(asked >= 3 * 2 * FRAME_RATE - 3, `${asked} animation frames in 2 s of moving plots`);
    } finally {
      s.end();
    }
  }
});

test('a held chart asks for no frames, and runs at its rate again once let go', () => {
  const s = stage();
  try {
    s.run(500);
    holdStreaming(s.chart, true, 1_000);
    s.run(200); // the frame asked for before the hold is dropped
    const held = s.draws;
    assert.equal(s.run(3_000), 0);
    assert.equal(s.draws, held);
    assert.equal(s.pending, 0);
    holdStreaming(s.chart, false, 1_000);
    const before = s.draws;
    s.run(1_000);
    assert.ok(Math.abs(s.draws - before - FRAME_RATE) <= 2, `drawn ${s.draws - before} times in 1 s after the hold`);
  } finally {
    s.end();
  }
});

test("a destroyed chart's pending frame is dropped", () => {
  const s = stage();
  s.run(300);
  s.chart.destroy();
  const drawn = s.draws;
  s.run(1_000);
  assert.equal(s.draws, drawn);
  assert.equal(s.pending, 0);
  s.end();
});

test("a chart given a reading every refresh is updated once for it, and on the plugin's own timer once readings stop", () => {
  const s = stage(1, { intervals: true });
  try {
    s.run(300);
    const before = s.updates;
    const begun = s.begun;
    for (let i = 0; i < 5; i += 1) {
      s.chart.data.datasets[0].data.push({ x: Date.now(), y: i });
      s.chart.update('quiet');
      s.run(1_000);
    }
    assert.equal(s.updates - before, 5, 'updates in 5 s of readings');
    // The plugin's own update is dropped before the library resolves anything for it.
    assert.equal(s.begun - begun, 5, 'updates begun in 5 s of readings');
    const stopped = s.updates;
    s.run(3_000);
    assert.ok(s.updates - stopped >= 2, `${s.updates - stopped} updates in 3 s without readings`);
  } finally {
    s.end();
  }
});
