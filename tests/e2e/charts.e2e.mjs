// End to end: the live charts draw the fake terminal's history, stream new points, and redraw
// on every range change, through the archive and back; the chart modal opens on a live chart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { SHOTS, skip, startLivePage } from './charts-harness.mjs';
import { waitForPage } from './page-wait.mjs';

let run;

before(async () => {
  if (skip) return;
  run = await startLivePage();
});

after(async () => {
  await run?.stop();
});

// Points of each live chart's line, as the charts hold them.
const chartPoints = () => run.page.evaluate(() => {
  const out = {};
  for (const key of ['download', 'upload', 'latency', 'droprate', 'power']) {
    const canvas = document.getElementById(`live-chart-${key}`);
    const chart = canvas && globalThis.Chart?.getChart(canvas);
    out[key] = chart ? chart.data.datasets[0].data.filter((p) => p.y !== null).map((p) => ({ x: p.x, y: p.y })) : null;
  }
  return out;
});

test('the five charts draw the dish history, then stream new points', { skip, timeout: 60_000 }, async () => {
  const history = run.fixture.commands.get_history.answer.dishGetHistory;
  const n = history.downlinkThroughputBps.length;
  const current = Number(history.current) % n;
  const oldest = history.downlinkThroughputBps[current] / 1e6;
  await run.page.waitForFunction(() => {
    const chart = globalThis.Chart?.getChart(document.getElementById('live-chart-download'));
    return chart && chart.data.datasets[0].data.filter((p) => p.y !== null).length >= 4;
  }, null, { timeout: 20_000 });
  const first = await chartPoints();
  for (const [key, points] of Object.entries(first)) assert.ok(points && points.length > 0, `${key} has points`);
  // The ring runs oldest first from `current`: the fixture's element `current` is the first point.
  assert.ok(Math.abs(first.download[0].y - oldest) < 1e-9, `oldest download ${first.download[0].y} is the ring's element ${current}`);
  const newest = first.download[first.download.length - 1].x;
  await run.page.waitForFunction((after) => {
    const data = globalThis.Chart.getChart(document.getElementById('live-chart-download')).data.datasets[0].data;
    return data.some((p) => p.x > after + 1500 && p.y !== null);
  }, newest, { timeout: 20_000 });
  await run.page.screenshot({ path: join(SHOTS, 'charts-stream.png') });
  assert.deepEqual(run.errors, []);
});

test('15 → 360 → Archive → 15 redraws each time', { skip, timeout: 60_000 }, async () => {
  const { page } = run;
  const axisType = () => page.evaluate(() => globalThis.Chart.getChart(document.getElementById('live-chart-download')).options.scales.x.type);
  const captions = () => page.locator('#live-chart-download-container .chart-axis-captions span').allTextContents();

  await page.click('[data-ref="time-range-btn"][data-range="360"]');
  await page.waitForFunction(() => globalThis.Chart.getChart(document.getElementById('live-chart-download')).options.scales.x.type === 'time');
  assert.deepEqual(await captions(), ['-6h', '-4h30m', '-3h', '-1h30m', 'Now']);
  // The store holds the samples the collector has written since start: the snapshot draws them.
  await page.waitForFunction(() => globalThis.Chart.getChart(document.getElementById('live-chart-download')).data.datasets[0].data.some((p) => p.y !== null), null, { timeout: 20_000 });

  await page.click('[data-ref="time-range-btn"][data-range="archive"]');
  assert.equal(await page.locator('#live-indicator').isHidden(), true);
  await page.waitForSelector('.archive-overlay', { state: 'detached', timeout: 20_000 });
  await page.waitForFunction(() => globalThis.Chart.getChart(document.getElementById('live-chart-download')).data.datasets[0].data.some((p) => p.y !== null), null, { timeout: 10_000 });
  assert.equal(await page.locator('#live-chart-download-container .chart-axis-captions').isHidden(), true);
  // The axis names the day with the time ("Dec 24 18:14:00"), each tick its own text.
  const archiveTicks = await page.evaluate(() => globalThis.Chart.getChart(document.getElementById('live-chart-download')).scales.x.ticks.map((tick) => tick.label));
  assert.ok(archiveTicks.length >= 1, JSON.stringify(archiveTicks));
  for (const label of archiveTicks) assert.match(label, /^[A-Z][a-z]{2} \d{1,2}( \d\d:\d\d(:\d\d)?)?$/, JSON.stringify(archiveTicks));
  assert.equal(new Set(archiveTicks).size, archiveTicks.length, JSON.stringify(archiveTicks));
  await page.screenshot({ path: join(SHOTS, 'charts-archive.png') });

  await page.click('[data-ref="time-range-btn"][data-range="15"]');
  await page.waitForFunction(() => globalThis.Chart.getChart(document.getElementById('live-chart-download')).options.scales.x.type === 'realtime');
  assert.equal(await axisType(), 'realtime');
  assert.equal(await page.locator('#live-indicator').isVisible(), true);
  assert.deepEqual(await captions(), ['-15m', '-11m15s', '-7m30s', '-3m45s', 'Now']);
  await page.waitForFunction(() => globalThis.Chart.getChart(document.getElementById('live-chart-download')).data.datasets[0].data.some((p) => p.y !== null), null, { timeout: 20_000 });
  assert.deepEqual(run.errors, []);
});

// Drags across the middle of a chart, as a user narrowing the archive does.
async function brush(page, canvasId, from = 0.3, to = 0.7) {
  const box = await page.locator(`#${canvasId}`).boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width * from, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * ((from + to) / 2), y, { steps: 4 });
  await page.mouse.move(box.x + box.width * to, y, { steps: 4 });
  await page.mouse.up();
}

test('archive entered straight from streaming, hovered and brushed raises no page error', { skip, timeout: 60_000 }, async () => {
  const { page } = run;
  run.errors.length = 0;
  // The archive needs the terminal's id, which the first status brings.
  await waitForPage(page, async () => Boolean((await import('/js/live/hooks.js')).liveHooks.liveRecord?.()?.device?.id), null, { timeout: 20_000 });
  assert.equal(await page.evaluate(() => globalThis.Chart.getChart(document.getElementById('live-chart-download')).options.scales.x.type), 'realtime');
  await page.click('[data-ref="time-range-btn"][data-range="archive"]');
  await page.waitForSelector('.archive-overlay', { state: 'detached', timeout: 20_000 });
  // The pointer crosses every chart: each canvas had a streaming chart before.
  for (const key of ['download', 'upload', 'latency', 'droprate', 'power']) {
    const box = await page.locator(`#live-chart-${key}`).boundingBox();
    await page.mouse.move(box.x + 10, box.y + box.height / 2);
    await page.mouse.move(box.x + box.width - 10, box.y + box.height / 2, { steps: 6 });
  }
  await brush(page, 'live-chart-latency');
  await page.locator('#archive-reset-btn').waitFor({ state: 'visible', timeout: 10_000 });
  await page.click('#archive-reset-btn');
  assert.equal(await page.locator('#archive-reset-btn').isHidden(), true);
  // A drag under 5 px is no selection.
  await brush(page, 'live-chart-download', 0.5, 0.5 + 3 / 1280);
  assert.equal(await page.locator('#archive-reset-btn').isHidden(), true);
  await page.click('[data-ref="time-range-btn"][data-range="15"]');
  await page.waitForFunction(() => globalThis.Chart.getChart(document.getElementById('live-chart-download')).options.scales.x.type === 'realtime');
  const box = await page.locator('#live-chart-power').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 4 });
  await page.waitForTimeout(500);
  assert.deepEqual(run.errors, []);
});

// The download chart's plot as RGBA rows, read from its canvas.
const plotPixels = () => run.page.evaluate(() => {
  const chart = globalThis.Chart.getChart(document.getElementById('live-chart-download'));
  const dpr = chart.currentDevicePixelRatio || 1;
  const { left, right, top, bottom } = chart.chartArea;
  const x = Math.ceil(left * dpr);
  const y = Math.ceil(top * dpr);
  const w = Math.floor(right * dpr) - x;
  const h = Math.floor(bottom * dpr) - y;
  return { w, h, data: Array.from(chart.ctx.getImageData(x, y, w, h).data) };
});

test('at 2 minutes the line stands on the plot and moves left with the clock, by whole pixels', { skip, timeout: 60_000 }, async () => {
  const { page } = run;
  await page.click('[data-ref="time-range-btn"][data-range="2"]');
  try {
    await page.waitForFunction(() => globalThis.Chart.getChart(document.getElementById('live-chart-download')).options.scales.x.realtime.duration === 120_000);
    await page.waitForTimeout(1_500);
    const a = await plotPixels();
    await page.waitForTimeout(400);
    const b = await plotPixels();
    // The series colour (#22d3ee) is on the plot.
    let coloured = 0;
    for (let i = 0; i < b.data.length; i += 4) if (b.data[i + 3] > 0 && b.data[i + 2] > 150 && b.data[i] < 120) coloured += 1;
    assert.ok(coloured > 200, `${coloured} pixels of the line and its fill`);
    // Away from the edges (where a new reading lands and the oldest leaves, both drawn again), the
    // second picture is the first moved left by whole pixels: about 10 px a second at 2 minutes.
    let best = { k: -1, same: 0 };
    const edge = 80;
    const cols = b.w - 2 * edge;
    for (let k = 0; k <= 12; k += 1) {
      let same = 0;
      for (let y = 0; y < b.h; y += 1) {
        for (let x = edge; x < edge + cols; x += 1) {
          const i = (y * b.w + x) * 4;
          const j = (y * a.w + x + k) * 4;
          if (b.data[i] === a.data[j] && b.data[i + 1] === a.data[j + 1] && b.data[i + 2] === a.data[j + 2] && b.data[i + 3] === a.data[j + 3]) same += 1;
        }
      }
      if (same > best.same) best = { k, same };
    }
    assert.ok(best.k >= 2, `the plot moved by ${best.k} px in 0.4 s`);
    assert.ok(best.same / (cols * b.h) > 0.99, `${((100 * best.same) / (cols * b.h)).toFixed(2)} % of the plot moved as one`);
  } finally {
    // The next cases read the view at its usual range.
    await page.click('[data-ref="time-range-btn"][data-range="15"]');
  }
  assert.deepEqual(run.errors, []);
});

test('the expand button opens the modal with the series figures', { skip, timeout: 30_000 }, async () => {
  const { page } = run;
  await page.click('#live-chart-download-container [data-ref="chart-expand-btn"]');
  const dialog = page.locator('.chart-modal:not(.hidden)');
  await dialog.waitFor({ timeout: 10_000 });
  assert.equal(await dialog.locator('[data-ref="modal-title"]').textContent(), 'Download');
  assert.match(await dialog.locator('[data-ref="stat-current"]').textContent(), /^\d+\.\d Mbps$/);
  assert.equal(await dialog.locator('[data-ref="modal-duration"]').textContent(), 'Last 15 minutes');
  // The axis and the tooltip write times as the tables and reports do: the interface's locale
  // (English: en-GB) on the 24-hour clock, whatever the browser's own locale (here en-US).
  const times = await page.evaluate(() => {
    const chart = globalThis.Chart.getChart(document.querySelector('.chart-modal:not(.hidden) canvas'));
    const at = new Date(2026, 0, 1, 15, 4, 5).getTime();
    const title = globalThis.Chart.defaults.plugins.tooltip.callbacks.title.call({}, [{ chart, dataset: chart.data.datasets[0], parsed: { x: at } }]);
    return { browser: navigator.language, ticks: chart.scales.x.ticks.map((tick) => tick.label), title };
  });
  assert.ok(times.ticks.length > 2, JSON.stringify(times));
  for (const label of times.ticks) assert.match(label, /^\d\d:\d\d(:\d\d)?$/, JSON.stringify(times));
  assert.equal(times.title, '1 Jan 2026 15:04:05');
  // The time axis as drawn in its last frame: at most ten labels, each whole inside the plot's
  // width (the streaming axis cuts what runs past either end).
  await page.waitForTimeout(1500);
  const axis = await page.evaluate(() => {
    const chart = globalThis.Chart.getChart(document.querySelector('.chart-modal:not(.hidden) canvas'));
    const { left, right } = chart.chartArea;
    const drawn = (chart.scales.x._labelItems ?? []).map((item) => {
      chart.ctx.save();
      chart.ctx.font = item.font.string;
      const width = chart.ctx.measureText(String(item.label)).width;
      chart.ctx.restore();
      return { label: String(item.label), from: item.translation[0] - width / 2, to: item.translation[0] + width / 2 };
    });
    return { left, right, drawn };
  });
  assert.ok(axis.drawn.length >= 2 && axis.drawn.length <= 10, `${axis.drawn.length} labels: ${JSON.stringify(axis)}`);
  for (const label of axis.drawn) assert.ok(label.from >= axis.left - 0.5 && label.to <= axis.right + 0.5, `a label is cut: ${JSON.stringify(axis)}`);
  await page.screenshot({ path: join(SHOTS, 'charts-modal-axis.png') });
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached', timeout: 5_000 }).catch(() => {});
  assert.equal(await page.locator('.chart-modal').isHidden(), true);
});

test('a telemetry polling change in the settings retimes the streaming charts', { skip, timeout: 30_000 }, async () => {
  const { page } = run;
  const timing = () => page.evaluate(() => {
    const rt = globalThis.Chart.getChart(document.getElementById('live-chart-download')).options.scales.x.realtime;
    return { refresh: rt.pause ? null : rt.refresh, delay: rt.delay };
  });
  assert.deepEqual(await timing(), { refresh: 1000, delay: 1500 });
  await page.evaluate(async () => (await import('/js/startup/startup.js')).switchView('settings'));
  await page.locator('#polling-vozedudoz').waitFor({ state: 'attached' });
  await page.evaluate(() => {
    const select = document.getElementById('polling-vozedudoz');
    select.value = '2000';
    select.dispatchEvent(new Event('change'));
  });
  await page.evaluate(async () => (await import('/js/startup/startup.js')).switchView('live'));
  await page.waitForFunction(() => {
    const rt = globalThis.Chart.getChart(document.getElementById('live-chart-download')).options.scales.x.realtime;
    return !rt.pause && rt.refresh === 2000;
  }, null, { timeout: 10_000 });
  assert.deepEqual(await timing(), { refresh: 2000, delay: 2500 });
});

test('while a session records, each session chart\'s time axis shows at most five labels that do not overlap, and its start marker', { skip, timeout: 60_000 }, async () => {
  const { page } = run;
  await page.evaluate(async () => (await import('/js/startup/startup.js')).switchView('session'));
  await page.waitForSelector('#btn-session-record', { state: 'visible' });
  await page.click('#btn-session-record');
  await page.waitForSelector('#btn-session-record.btn-danger');
  await page.waitForFunction(() => {
    const chart = globalThis.Chart?.getChart(document.getElementById('session-chart-download'));
    return chart && chart.data.datasets[0].data.length >= 3;
  }, null, { timeout: 20_000 });
  const axes = await page.evaluate(() => ['download', 'upload', 'latency', 'droprate', 'power'].map((key) => {
    const chart = globalThis.Chart.getChart(document.getElementById(`session-chart-${key}`));
    const x = chart.scales.x;
    const shown = x.ticks.filter((tick) => tick.value >= x.min && tick.value <= x.max)
      .map((tick) => ({ at: x.getPixelForValue(tick.value), label: String(tick.label ?? '') }));
    chart.ctx.save();
    chart.ctx.font = globalThis.Chart.helpers.toFont(x.options.ticks.font).string;
    const widest = Math.max(0, ...shown.map((tick) => chart.ctx.measureText(tick.label).width));
    chart.ctx.restore();
    const gaps = shown.slice(1).map((tick, i) => tick.at - shown[i].at);
    // A tick at the plot's right end ("Now") has half its label beyond the plot: the canvas keeps room for it.
    return { key, count: shown.length, labels: shown.map((tick) => tick.label), widest, narrowestGap: gaps.length ? Math.min(...gaps) : null, room: chart.width - chart.chartArea.right };
  }));
  for (const axis of axes) {
    assert.ok(axis.count >= 1 && axis.count <= 5, JSON.stringify(axis));
    assert.ok(axis.narrowestGap === null || axis.narrowestGap > axis.widest, `labels overlap: ${JSON.stringify(axis)}`);
    assert.ok(axis.room >= axis.widest / 2, `a label at the right end is cut: ${JSON.stringify(axis)}`);
  }
  // The recording's start marker: a vertical emerald line (#10b981) on every session chart, once
  // the axis has scrolled its time into the plot.
  await page.waitForFunction(() => {
    const chart = globalThis.Chart.getChart(document.getElementById('session-chart-download'));
    const line = Object.values(chart.options.plugins.annotation?.annotations ?? {})[0];
    return line && chart.scales.x.getPixelForValue(line.xMin) < chart.chartArea.right - 6;
  }, null, { timeout: 20_000 });
  const starts = await page.evaluate(() => ['download', 'upload', 'latency', 'droprate', 'power'].map((key) => {
    const chart = globalThis.Chart.getChart(document.getElementById(`session-chart-${key}`));
    const lines = Object.values(chart.options.plugins.annotation?.annotations ?? {});
    if (lines.length === 0) return { key, lines: 0, drawn: 0 };
    const dpr = chart.currentDevicePixelRatio || 1;
    const x = chart.scales.x.getPixelForValue(lines[0].xMin);
    const { top, bottom } = chart.chartArea;
    const y = Math.ceil(top * dpr);
    const data = chart.ctx.getImageData(Math.round((x - 2) * dpr), y, Math.round(4 * dpr), Math.floor(bottom * dpr) - y).data;
    let drawn = 0;
    for (let i = 0; i < data.length; i += 4) if (Math.abs(data[i] - 16) < 24 && Math.abs(data[i + 1] - 185) < 24 && Math.abs(data[i + 2] - 129) < 24) drawn += 1;
    return { key, lines: lines.length, colour: lines[0].borderColor, drawn };
  }));
  for (const start of starts) {
    assert.equal(start.lines, 1, JSON.stringify(start));
    assert.equal(start.colour, '#10b981', JSON.stringify(start));
    assert.ok(start.drawn > 10, `the start line is drawn: ${JSON.stringify(start)}`);
  }
  await page.screenshot({ path: join(SHOTS, 'charts-session-recording.png') });
  await page.click('#btn-session-record');
  await page.click('#dialog-confirm');
  await page.waitForSelector('#btn-session-record.btn-primary', { timeout: 20_000 });
});
