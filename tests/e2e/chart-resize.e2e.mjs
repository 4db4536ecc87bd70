// End to end: every chart on the page follows the window, narrower and wider again: its canvas
// fills its box and ends on screen, in device pixels at the new size, and the streaming charts'
// kept plot picture is drawn again at that size. Live, the chart modal, the archive, a recording
// and the session it leaves, the router's trends and chart dialog and the ping dashboard; and the
// built-in map's notice inside its map.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { SHOTS, skip, startLivePage } from './charts-harness.mjs';

let run;

before(async () => {
  if (skip) return;
  run = await startLivePage();
});

after(async () => {
  await run?.stop();
});

const SIZES = [[1600, 900], [1100, 760], [1600, 900]];

// Every chart drawn on a shown canvas, with what does not fit (empty when all do). The y axis's
// labels must not lie on one another either, nor two of the time axis's read the same.
const misfits = () => run.page.evaluate(() => {
  const out = { charts: 0, wrong: [] };
  const dpr = globalThis.devicePixelRatio || 1;
  for (const chart of Object.values(globalThis.Chart?.instances ?? {})) {
    const { canvas } = chart;
    if (!canvas.isConnected || !canvas.offsetParent || canvas.getClientRects().length === 0) continue;
    out.charts += 1;
    const name = canvas.id || canvas.dataset.ref || 'canvas';
    const box = canvas.getBoundingClientRect();
    const wrap = canvas.parentElement;
    const style = getComputedStyle(wrap);
    const inner = wrap.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const say = (what) => out.wrong.push(`${name}: ${what}`);
    if (Math.abs(box.width - inner) > 1.5) say(`${box.width.toFixed(1)} px wide in a box of ${inner.toFixed(1)} px`);
    if (box.right > globalThis.innerWidth + 0.5) say(`right edge at ${box.right.toFixed(1)} past the window's ${globalThis.innerWidth}`);
    if (Math.abs(chart.width - box.width) > 1) say(`chart laid out ${chart.width} px wide on a canvas shown ${box.width.toFixed(1)} px wide`);
    if (Math.abs(canvas.width - box.width * dpr) > 1) say(`${canvas.width} device pixels for ${box.width.toFixed(1)} px`);
    const cache = chart.$plotCache;
    if (cache?.drawn && cache.width !== canvas.width) say(`plot picture ${cache.width} device pixels wide on a canvas of ${canvas.width}`);
    const x = chart.scales?.x;
    if (x?.options?.display !== false && x?.options?.ticks?.display !== false) {
      const labels = x.ticks.filter((tick) => tick.value >= x.min && tick.value <= x.max).map((tick) => String(tick.label ?? ''));
      if (new Set(labels).size !== labels.length) say(`x labels repeat: ${labels.join(', ')}`);
    }
    const y = chart.scales?.y;
    if (y?.options?.display !== false && y?.options?.ticks?.display !== false && y?.ticks?.length > 1) {
      const at = y.ticks.map((tick) => y.getPixelForValue(tick.value)).sort((a, b) => a - b);
      const size = globalThis.Chart.helpers.toFont(y.options.ticks.font).size;
      for (let i = 1; i < at.length; i += 1) {
        if (at[i] - at[i - 1] < size) say(`y labels ${y.ticks.map((tick) => tick.label).join(', ')} ${(at[i] - at[i - 1]).toFixed(1)} px apart`);
      }
    }
  }
  return out;
});

// Resizes the window through the sizes and waits at each until every chart fits.
async function followsWindow(name, least) {
  for (const [width, height] of SIZES) {
    await run.page.setViewportSize({ width, height });
    let last;
    // Waited on, not timed: a chart follows its box at its next frame.
    const end = Date.now() + 10_000;
    for (;;) {
      last = await misfits();
      if (last.charts >= least && last.wrong.length === 0) break;
      if (Date.now() > end) break;
      await run.page.waitForTimeout(100);
    }
    await run.page.screenshot({ path: join(SHOTS, `chart-resize-${name}-${width}.png`) });
    assert.ok(last.charts >= least, `${name} at ${width}×${height}: ${last.charts} charts shown, ${least} expected`);
    assert.deepEqual(last.wrong, [], `${name} at ${width}×${height}`);
  }
}

// The download chart's newest points stand at the plot's right end ("Now"): its colour is drawn
// in the last tenth of the plot.
const lineAtNow = () => run.page.evaluate(() => {
  const chart = globalThis.Chart.getChart(document.getElementById('live-chart-download'));
  const dpr = chart.currentDevicePixelRatio || 1;
  const { left, right, top, bottom } = chart.chartArea;
  const x = Math.floor((right - (right - left) / 10) * dpr);
  const w = Math.floor(right * dpr) - x;
  const y = Math.ceil(top * dpr);
  const data = chart.ctx.getImageData(x, y, w, Math.floor(bottom * dpr) - y).data;
  let coloured = 0;
  for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 0 && data[i + 2] > 150 && data[i] < 120) coloured += 1;
  return coloured;
});

test('the live charts, their modal and the archive follow the window both ways', { skip, timeout: 120_000 }, async () => {
  const { page } = run;
  await page.waitForFunction(() => {
    const chart = globalThis.Chart?.getChart(document.getElementById('live-chart-download'));
    return chart && chart.data.datasets[0].data.filter((p) => p.y !== null).length >= 4;
  }, null, { timeout: 20_000 });
  // As first drawn, before any resize lays them out again: the fixture's drop rate of 50 % raises
  // the drop-rate chart's range from its 2 % at its first readings.
  assert.deepEqual((await misfits()).wrong, [], 'as first drawn');
  await followsWindow('live', 5);
  await page.waitForFunction(() => {
    const chart = globalThis.Chart.getChart(document.getElementById('live-chart-download'));
    return chart.$plotCache?.drawn && chart.$plotCache.width === chart.canvas.width;
  }, null, { timeout: 10_000 });
  assert.ok(await lineAtNow() > 20, 'the newest download points are drawn at the right end of the plot');

  await page.click('#live-chart-download-container [data-ref="chart-expand-btn"]');
  await page.locator('.chart-modal:not(.hidden)').waitFor({ timeout: 10_000 });
  await followsWindow('live-modal', 6);
  await page.keyboard.press('Escape');
  await page.waitForSelector('.chart-modal:not(.hidden)', { state: 'detached', timeout: 5_000 });

  await page.click('[data-ref="time-range-btn"][data-range="archive"]');
  await page.waitForSelector('.archive-overlay', { state: 'detached', timeout: 20_000 });
  await followsWindow('archive', 5);
  await page.click('[data-ref="time-range-btn"][data-range="15"]');
  await page.waitForFunction(() => globalThis.Chart.getChart(document.getElementById('live-chart-download')).options.scales.x.type === 'realtime');
  assert.deepEqual(run.errors, []);
});

test('a recording\'s charts and the stopped session\'s follow the window both ways', { skip, timeout: 90_000 }, async () => {
  const { page } = run;
  await page.setViewportSize({ width: 1600, height: 900 });
  await page.evaluate(async () => (await import('/js/startup/startup.js')).switchView('session'));
  await page.waitForSelector('#btn-session-record', { state: 'visible' });
  await page.click('#btn-session-record');
  await page.waitForSelector('#btn-session-record.btn-danger');
  await page.waitForFunction(() => globalThis.Chart?.getChart(document.getElementById('session-chart-download'))?.data.datasets[0].data.length >= 2,
    null, { timeout: 20_000 });
  try {
    await followsWindow('session', 5);
  } finally {
    await page.click('#btn-session-record');
    await page.click('#dialog-confirm');
    await page.waitForSelector('#btn-session-record.btn-primary', { timeout: 20_000 });
  }
  // Stopped, the session's charts are its recorded ones over its time bounds.
  await page.waitForFunction(() => globalThis.Chart?.getChart(document.getElementById('session-chart-download'))?.options.scales.x.type === 'time',
    null, { timeout: 20_000 });
  await followsWindow('session-stopped', 5);
  assert.deepEqual(run.errors, []);
});

test('the router\'s trends, its chart dialog and the ping dashboard follow the window both ways', { skip, timeout: 120_000 }, async () => {
  const { page } = run;
  await page.setViewportSize({ width: 1600, height: 900 });
  await page.click('#tab-router');
  await page.waitForFunction(() => {
    const canvas = document.querySelector('#panel-router [data-ref="trendLatencyCanvas"]');
    return globalThis.Chart?.getChart(canvas)?.data.datasets[0]?.data.some((p) => p.y !== null);
  }, null, { timeout: 40_000 });
  await followsWindow('router', 2);
  await page.click('#panel-router [data-chart-key="latency"]');
  await page.locator('.chart-modal:not(.hidden)').waitFor({ timeout: 10_000 });
  await followsWindow('router-dialog', 3);
  await page.keyboard.press('Escape');
  await page.waitForSelector('.chart-modal:not(.hidden)', { state: 'detached', timeout: 5_000 });

  await page.click('#tab-network');
  await page.waitForFunction(() => Object.values(globalThis.Chart.instances).some((c) => c.canvas.offsetParent && c.canvas.closest('#panel-network')),
    null, { timeout: 30_000 });
  await followsWindow('ping', 1);
  await page.click('#tab-live');
  assert.deepEqual(run.errors, []);
});

// The built-in map's notice (no tile service here) lies inside its map, whole, at both widths:
// the live view's location card and the Settings map.
const noticeMisfits = (selector) => run.page.evaluate((sel) => {
  const wrong = [];
  for (const notice of document.querySelectorAll(`${sel} .map-fallback-notice`)) {
    if (!notice.offsetParent) continue;
    const map = notice.closest(sel).getBoundingClientRect();
    const box = notice.getBoundingClientRect();
    if (box.right > map.right + 0.5 || box.bottom > map.bottom + 0.5) wrong.push(`${sel}: notice ${JSON.stringify(box)} out of its map ${JSON.stringify(map)}`);
    if (notice.scrollWidth > notice.clientWidth + 1) wrong.push(`${sel}: notice text ${notice.scrollWidth} px in ${notice.clientWidth} px`);
  }
  return wrong;
}, selector);

test('the built-in map\'s notice fits its map, in the location card and in the Settings', { skip, timeout: 90_000 }, async () => {
  const { page } = run;
  await page.click('#tab-live');
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.waitForSelector('.location-card-map .map-fallback-notice', { state: 'visible', timeout: 20_000 });
    assert.deepEqual(await noticeMisfits('.location-card-map'), [], `location card at ${width}`);
  }
  await page.click('#tab-settings');
  await page.click('.settings-nav-item[data-target="settings-geolocation"]');
  for (const [width, height] of [[1100, 760], [900, 700]]) {
    await page.setViewportSize({ width, height });
    await page.waitForSelector('.geo-settings-map .map-fallback-notice', { state: 'visible', timeout: 20_000 });
    assert.deepEqual(await noticeMisfits('.geo-settings-map'), [], `Settings map at ${width}`);
  }
  await page.screenshot({ path: join(SHOTS, 'chart-resize-settings-map.png') });
  await page.click('#tab-live');
});
