#!/usr/bin/env node
// Page heap of `palox --headless` before and after opening the constellation view with the
// whole shipped element-set file: the heap after against the heap before, measured in the same
// run, with the most it may be (× the heap before).
//   node bench/online/constellation/heap.mjs [--goal=N]
// Exits 77 (skipped) when chromium or the program is missing (1 under CI), 1 when over its goal.
import { startHeadless, bin } from '../../../tests/e2e/headless-palox.mjs';
import { passSplash } from '../../../tests/e2e/splash-env.mjs';
import { shippedRecords, startSatelliteService } from '../../../tests/e2e/constellation-service.mjs';
import { skipUnless } from '../../../tests/e2e/needs.mjs';
import { fileURLToPath } from 'node:url';

const repo = fileURLToPath(new URL('../../../', import.meta.url));
const CHROMIUM = '/usr/bin/chromium';
const arg = (name, fallback) => Number(process.argv.find((a) => a.startsWith(`--${name}=`))?.split('=')[1] ?? fallback);
const goal = arg('goal', 6); // about 11.6 MB before and 25.7 MB after here

const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'the program']]);
if (skip) {
  console.log(`[constellation-heap] skipped: ${skip}`);
  process.exit(77);
}

const records = shippedRecords(repo);
const service = await startSatelliteService(records);
const program = await startHeadless({
  env: { PALOX_SATELLITE_DATA_URL: service.base },
  config: { location: { lat: 51.5, lon: -0.12, alt: 20, source: 'manual', promptDismissed: true } },
});
const { chromium } = await import('playwright-core');
const browser = await chromium.launch({
  executablePath: CHROMIUM,
  args: ['--headless', '--no-sandbox', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
    '--disable-background-networking', '--no-first-run'],
});
let status = 0;
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  await page.route(/^(?!https?:\/\/127\.0\.0\.1[:/]).*:\/\//, (route) => route.abort());
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  await page.goto(program.main.url);
  await passSplash(page);
  await page.waitForTimeout(1000);
  const before = await heap();
  await page.evaluate(async () => {
    (await import('/js/startup/startup.js')).switchView('starlink');
    window.paloxStarlinkViewer = await import('/js/constellation/starlink-viewer.js');
  });
  await page.waitForFunction(() => (window.paloxStarlinkViewer.starlinkViewerState()?.drawn ?? 0) > 0, null, { timeout: 90_000 });
  await page.waitForTimeout(3000);
  const after = await heap();
  const mb = (b) => (b / 1048576).toFixed(1);
  const grown = after - before;
  console.log(`[constellation-heap] satellites ${records.length}`);
  const ratio = after / before;
  console.log(`[constellation-heap] heap before ${mb(before)} MB, after ${mb(after)} MB, growth ${mb(grown)} MB:`
    + ` ${ratio.toFixed(2)} × before  goal ≤ ${goal} × ${ratio <= goal ? 'met' : 'MISSED'}`);
  if (ratio > goal) {
    console.log('[constellation-heap] over its goal');
    status = 1;
  }
} finally {
  await browser.close().catch(() => {});
  await program.stop();
  await service.close();
}
process.exit(status);
