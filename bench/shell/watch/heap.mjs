#!/usr/bin/env node
// The live view's script heap over a long watch: `palox --headless` against the fake terminal,
// the page in headless chromium at the window's size, the heap read after a forced collection
// every minute. The charts keep a 15-minute window, so the heap grows until that window is full;
// the verdict is the heap at the end against the heap when that window filled.
//   node bench/shell/watch/heap.mjs [--minutes=60] [--every=60]
// Exits 77 (skipped) when chromium or a program is missing; under CI=true that fails instead.
import { createEnv, passSplash, skip } from '../../../tests/e2e/splash-env.mjs';

const arg = (name, fallback) => Number(process.argv.find((a) => a.startsWith(`--${name}=`))?.split('=')[1] ?? fallback);
const minutes = arg('minutes', 60);
const every = arg('every', 60);
const WINDOW_MINUTES = 15;

if (skip) {
  console.log(`[live-heap] skipped: ${skip}`);
  process.exit(77);
}

// Least-squares slope of [x, y] pairs, in y per x.
function slope(points) {
  if (points.length < 2) return 0;
  const mx = points.reduce((a, [x]) => a + x, 0) / points.length;
  const my = points.reduce((a, [, y]) => a + y, 0) / points.length;
  let sxy = 0;
  let sxx = 0;
  for (const [x, y] of points) {
    sxy += (x - mx) * (y - my);
    sxx += (x - mx) * (x - mx);
  }
  return sxx > 0 ? sxy / sxx : 0;
}

const env = await createEnv();
let status = 0;
try {
  const terminal = await env.startFakeTerminal();
  await env.writeConfig({
    network: {
      dishAddress: terminal.dish, routerAddress: terminal.router, connectTimeoutSecs: 2, requestTimeoutSecs: 2,
      bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false,
    },
  });
  await env.startPalox();
  const page = await env.openPage();
  await page.setViewportSize({ width: 1600, height: 1100 });
  await passSplash(page);
  const cdp = await page.context().newCDPSession(page);
  const heapMiB = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize / 1048576;
  };
  const series = [];
  const started = Date.now();
  for (;;) {
    const minute = (Date.now() - started) / 60_000;
    series.push([minute, await heapMiB()]);
    console.log(`[live-heap] ${minute.toFixed(1)} min  ${series.at(-1)[1].toFixed(2)} MiB`);
    if (minute >= minutes) break;
    await page.waitForTimeout(Math.min(every * 1000, Math.max(1000, (minutes - minute) * 60_000)));
  }
  const whole = slope(series) * 60;
  const full = series.filter(([m]) => m >= WINDOW_MINUTES);
  const after = slope(full) * 60;
  console.log(`[live-heap] slope over ${minutes} min: ${whole.toFixed(2)} MiB/hour`);
  if (full.length >= 3) {
    // The fitted heap at the end against the fitted heap when the window filled (its own baseline
    // in this run): the former goal, 0.5 MiB over the ~15 MiB the page holds then, is 1.03 ×.
    const fit = (m) => full.reduce((a, [, y]) => a + y, 0) / full.length
      + (after / 60) * (m - full.reduce((a, [x]) => a + x, 0) / full.length);
    const first = fit(full[0][0]);
    const last = fit(full.at(-1)[0]);
    const ratio = last / first;
    const GOAL = 1.03;
    console.log(`[live-heap] after the ${WINDOW_MINUTES}-minute chart window filled: ${after.toFixed(2)} MiB/hour`
      + ` (${last.toFixed(2)} MiB at ${full.at(-1)[0].toFixed(0)} min against ${first.toFixed(2)} MiB at`
      + ` ${full[0][0].toFixed(0)} min: ${ratio.toFixed(3)} ×)  goal ≤ ${GOAL} ×  ${ratio <= GOAL ? 'met' : 'MISSED'}`);
  } else {
    console.log(`[live-heap] shorter than the ${WINDOW_MINUTES}-minute chart window: no verdict`);
  }
} catch (error) {
  console.log(`[live-heap] could not run: ${error.message}`);
  status = 1;
} finally {
  await env.close();
}
process.exit(status);
