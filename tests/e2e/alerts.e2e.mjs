// End to end: the alerts view lists the outage of the fake terminal's history, the banner
// counts it, and the obstruction card draws the fixture's map and opens its modal.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { SHOTS, skip, startLivePage } from './charts-harness.mjs';

let run;

before(async () => {
  if (skip) return;
  // Boot timings for the modal's boot sequence; the fixture's dish has none.
  run = await startLivePage({
    dish: (fixture) => {
      fixture.commands.get_status.answer.dishGetStatus.initializationDurationSeconds = { rfReady: 12, gpsValid: 30, stableConnection: 95 };
    },
  });
});

after(async () => {
  await run?.stop();
});

test('the alerts view lists the fixture\'s outage', { skip, timeout: 60_000 }, async () => {
  const { page } = run;
  const outage = run.fixture.commands.get_history.answer.dishGetHistory.outages[0];
  // The banner counts the backfilled outage before the view is opened.
  await page.waitForFunction(() => document.getElementById('alerts-banner')?.classList.contains('hidden') === false, null, { timeout: 20_000 });
  assert.match(await page.locator('#alerts-banner').textContent(), /^1 event/);
  await page.click('#alerts-banner');
  const row = page.locator('#alerts-table-body tr.alert-row.outage');
  await row.first().waitFor({ timeout: 10_000 });
  const cells = await row.first().locator('td').allTextContents();
  const seconds = Number(BigInt(outage.durationNs) / 1_000_000_000n);
  const unixMs = Number((BigInt(outage.startTimestampNs) + 315_964_800n * 1_000_000_000n) / 1_000_000n);
  const expectedDate = await page.evaluate((ms) => {
    const d = new Date(ms);
    const p = (n) => String(n).padStart(2, '0');
    return `${p(d.getDate())}/${p(d.getMonth() + 1)}/${d.getFullYear()} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
  }, unixMs);
  assert.deepEqual(cells, ['Outage', outage.cause.replace(/_/g, ' '), `${seconds}s`, expectedDate]);
  assert.equal(await page.locator('#alerts-count').textContent(), '0 events, 1 outages');
  // Filtering to events leaves the empty row; back to all shows the outage again.
  await page.click('.alerts-filter-btn[data-filter="events"]');
  assert.equal(await page.locator('#alerts-table-body tr.alert-row.outage').count(), 0);
  await page.click('.alerts-filter-btn[data-filter="all"]');
  assert.equal(await page.locator('#alerts-table-body tr.alert-row.outage').count(), 1);
  await page.screenshot({ path: join(SHOTS, 'alerts-view.png') });
});

test('the obstruction card shows the fixture\'s map and opens the modal', { skip, timeout: 60_000 }, async () => {
  const { page } = run;
  const map = run.fixture.commands.dish_get_obstruction_map.answer.dishGetObstructionMap;
  // The grid is stretched over the round thumbnail: cell (1, 2) lies right of and below the
  // centre, cell (0, 0) left of and above it; cells below 0 stay transparent.
  const pixel = (fx, fy) => page.evaluate(([x, y]) => {
    const canvas = document.querySelector('#strip-obstruction canvas');
    return [...canvas.getContext('2d').getImageData(Math.floor(canvas.width * x), Math.floor(canvas.height * y), 1, 1).data];
  }, [fx, fy]);
  await page.waitForFunction(() => {
    const canvas = document.querySelector('#strip-obstruction canvas');
    return canvas && canvas.getContext('2d').getImageData(Math.floor(canvas.width * 0.72), Math.floor(canvas.height * 0.65), 1, 1).data[3] > 0;
  }, null, { timeout: 20_000 });
  const { colourScale } = await import('../../frontend/js/live/obstruction-map.js');
  const cell = (r, c) => map.snr[r * map.numCols + c];
  const want = colourScale(cell(1, 2));
  assert.deepEqual(await pixel(0.72, 0.65), [want.r, want.g, want.b, 255]);
  assert.ok(cell(0, 0) < 0);
  assert.equal((await pixel(0.3, 0.3))[3], 0);
  await page.click('#strip-obstruction');
  const modal = page.locator('.obstruction-modal:not(.hidden)');
  await modal.waitFor({ timeout: 10_000 });
  const cells = map.snr.length;
  const mapped = map.snr.filter((v) => v >= 0).length;
  const counts = await Promise.all(['clear', 'partial', 'obstructed', 'unmapped'].map((k) => modal.locator(`#coverage-${k}-count`).textContent()));
  assert.equal(counts.map(Number).reduce((a, b) => a + b, 0), cells);
  assert.equal(Number(counts[3]), cells - mapped);
  assert.equal(await modal.locator('#obs-min-elevation').textContent(), `${map.minElevationDeg.toFixed(1)}\u00b0`);
  await page.screenshot({ path: join(SHOTS, 'obstruction-modal.png') });
  const rows = (card) => modal.locator(`#obstruction-${card}-card .fact-grid > span`).allInnerTexts();
  const pairs = async (card) => {
    const cells = await rows(card);
    return cells.filter((_, i) => i % 2 === 0).map((label, i) => [label, cells[2 * i + 1]]);
  };

  // Alignment & Position: the dish's pointing against its desired pointing, and its GPS fix.
  assert.equal(await modal.locator('#obstruction-alignment-card h4').textContent(), 'Alignment');
  assert.deepEqual(await pairs('alignment'), [
    ['Boresight Azimuth', '12.3\u00b0 \u2192 10.0\u00b0 \u0394 2.3\u00b0'],
    ['Boresight Elevation', '64.8\u00b0 \u2192 65.0\u00b0 \u0394 0.2\u00b0'],
    ['Tilt Angle', '25.2\u00b0'],
    ['Uncertainty', '0.80\u00b0'],
    ['Attitude State', 'Filter Converged'],
  ]);
  assert.match(await modal.locator('#align-azimuth-delta').getAttribute('class'), /status-success/);
  assert.equal(await modal.locator('#obstruction-gps-card h4').textContent(), 'GPS');
  await page.waitForFunction(() => document.getElementById('gps-lat')?.textContent === '48.135100\u00b0', null, { timeout: 10_000 });
  assert.deepEqual(await pairs('gps'), [
    ['Latitude', '48.135100\u00b0'], ['Longitude', '11.582000\u00b0'], ['Altitude', '520 m'], ['Accuracy', '\u00b14 m'],
    ['Status', 'GPS Valid 14 sats'],
  ]);
  assert.match(await modal.locator('#gps-status').getAttribute('class'), /status-success/);
  assert.deepEqual(await modal.locator('.obstruction-body h3').allInnerTexts(),
    ['Map Coverage', 'Signal quality (0\u20131)', 'Alignment & Position', 'System', 'Boot Sequence']);

  // System: the Observation and Hardware cards, rows in order; the boot sequence in time order.
  const observation = await rows('observation');
  assert.deepEqual([await modal.locator('#obstruction-observation-card h4').textContent(), observation[0], observation[2], observation[4]],
    ['Observation', 'Min Elevation', 'Max Theta', 'Avg Prolonged']);
  assert.equal(await modal.locator('#obstruction-hardware-card h4').textContent(), 'Hardware');
  const status = run.fixture.commands.get_status.answer.dishGetStatus;
  const hardware = await rows('hardware');
  assert.deepEqual(hardware.filter((_, i) => i % 2 === 0), ['Self-Test', 'Country', 'Mobility', 'Ethernet']);
  assert.deepEqual(hardware.slice(5).filter((_, i) => i % 2 === 0), ['Stationary', `${status.ethSpeedMbps} Mbps`]);
  assert.equal(status.mobilityClass, 'STATIONARY');
  const boot = modal.locator('#boot-section');
  assert.equal(await boot.locator('h3').innerText(), 'Boot Sequence');
  assert.equal(await boot.locator('h4').textContent(), 'Boot Timings');
  assert.equal(await modal.locator('#boot-heading').innerText(), 'Stable connection in 1m 35s');
  assert.equal(await modal.locator('#boot-heading strong').innerText(), '1m 35s');
  assert.deepEqual(await modal.locator('.boot-tile').allInnerTexts(), ['12s\nRF Ready', '30s\nGPS Valid', '1m 35s\nStable Connection']);

  // One floating box shows the help texts: above its element, or below it near the top.
  const tip = modal.locator('#obstruction-tip');
  assert.equal(await tip.isVisible(), false);
  const tile = modal.locator('.boot-tile').first();
  await tile.hover();
  await tip.waitFor({ state: 'visible' });
  assert.equal(await tip.innerText(), 'Time for RF frontend to initialise');
  const [tileBox, tipBox] = [await tile.boundingBox(), await tip.boundingBox()];
  const above = tileBox.y - 6 - tipBox.height >= 4;
  if (above) assert.ok(Math.abs(tipBox.y + tipBox.height - (tileBox.y - 6)) < 1.5, JSON.stringify({ tileBox, tipBox }));
  else assert.ok(Math.abs(tipBox.y - (tileBox.y + tileBox.height + 6)) < 1.5, JSON.stringify({ tileBox, tipBox }));
  assert.ok(Math.abs(tipBox.x + tipBox.width / 2 - (tileBox.x + tileBox.width / 2)) < 1.5 || tipBox.x <= 8.5);
  await modal.locator('.obstruction-score').hover();
  assert.equal(await tip.innerText(), 'Percentage of sky patches blocked by obstructions');
  await modal.locator('#obstruction-modal-title').hover();
  await tip.waitFor({ state: 'hidden' });
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.obstruction-modal').isHidden(), true);
  assert.deepEqual(run.errors, []);
});
