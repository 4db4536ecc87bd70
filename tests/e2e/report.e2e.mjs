// End to end: the PDF report of a session recorded in `palox --headless` against the fake
// terminal on 127.0.0.1. Record a short session, fill the report options, generate; the PDF lands
// in Downloads only and its text shows the session; a report handed to save_report is listed
// under its session, copied to Downloads and deleted from the list and the store; the session
// sidebar's PDF Report button opens the options; the export view's JSON export.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';

import { bin } from './headless-palox.mjs';
import { passSplash } from './splash-env.mjs';
import { CHROMIUM, FAKE, launchChromium, startPaloxOnFakeTerminal } from './fake-terminal-palox.mjs';
import { skipUnless } from './needs.mjs';
import { exportDiagnosticReport, hooksState, pdfText, recordSession } from './session-report.mjs';

const NAME = 'Roof Mount E2E';

const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'build/palox'], [FAKE, 'build/fake-terminal'], ['/usr/bin/pdftotext', 'pdftotext']]);

const children = [];
let palox;
let browser;
let page;
let downloads;
let sessionId;
let pdfName;

const call = (name, args = {}) => page.evaluate(([n, a]) => window.__PALOX__.core.invoke(n, a), [name, args]);

before(async () => {
  if (skip) return;
  palox = await startPaloxOnFakeTerminal(children);
  downloads = join(palox.home, 'Downloads');
  await mkdir(downloads, { recursive: true });
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1400, height: 900 }, acceptDownloads: true });
  page.on('pageerror', (error) => console.log('[page error]', error.message));
  await page.goto(palox.main.url);
  await passSplash(page);
  await page.waitForFunction(() => document.querySelector('#strip-download [data-ref="value"]')?.textContent?.match(/^\d/), null, { timeout: 20_000 });
});

after(async () => {
  await browser?.close();
  await palox?.stop();
  for (const child of children) child.kill('SIGTERM');
});

test('the page draws the charts, the route map and the field of view as PNG images of their sizes', { skip, timeout: 60_000 }, async () => {
  const sizes = await page.evaluate(async () => {
    const images = await import('/js/report/report-images.js');
    const t0 = Date.now() - 600_000;
    const samples = Array.from({ length: 600 }, (_, i) => ({
      timestamp: t0 + i * 1000, download: i % 50 === 0 ? null : 100, latency: 25 + (i % 7), dropRate: i % 90 === 0 ? 2 : 0, power: 48 + (i % 5),
      gps: { lat: 51.5 + i * 0.0001, lon: -0.12 + i * 0.0001 },
    }));
    const charts = await images.renderReportCharts(samples, [{ timestamp: t0 + 300_000 }], { Chart: window.Chart, doc: document, t: (k) => k, locale: 'en-GB' });
    const routeMap = await images.captureRouteMap(samples, { createLayer: () => null, doc: document });
    const fov = images.renderObstructionFov({ obstruction: { numRows: 2, numCols: 2, snrData: [1, null, 0.2, -1], minElevationDeg: 25 } }, document);
    const size = (url) => new Promise((resolve) => {
      if (typeof url !== 'string' || !url.startsWith('data:image/png;base64,')) return resolve(null);
      const img = new Image();
      img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
      img.onerror = () => resolve('broken');
      img.src = url;
    });
    return {
      latency: await size(charts.latency), dropRate: await size(charts.dropRate), power: await size(charts.power),
      routeMap: await size(routeMap), fov: await size(fov), leftovers: document.querySelectorAll('body > div[style*="-9999px"]').length,
    };
  });
  assert.deepEqual(sizes, { latency: [2400, 700], dropRate: [2400, 700], power: [2400, 700], routeMap: [1200, 800], fov: [520, 520], leftovers: 0 });
});

test('a recorded session exports its report to Downloads with its name and figures', { skip, timeout: 120_000 }, async () => {
  const state = await recordSession(page, NAME);
  sessionId = state.sessionId;
  assert.ok(sessionId);

  const banner = await exportDiagnosticReport(page, { issue: 'Drops every evening', byName: 'Ann Tester', forCustomer: 'Jo Bloggs' }, async () => {
    assert.equal(await page.locator('#report-options-diagnostic').isVisible(), false);
  });
  assert.match(banner, /^Saved to Downloads: /, banner);
  pdfName = banner.replace('Saved to Downloads: ', '').trim();
  assert.deepEqual((await readdir(downloads)).filter((f) => f.endsWith('.pdf')), [pdfName]);

  const text = pdfText(join(downloads, pdfName));
  const flat = text.replace(/\s+/g, ' ');
  for (const expected of [NAME, 'Ann Tester', 'Jo Bloggs', 'Drops every evening', 'Measurements', 'Performance Charts']) {
    assert.ok(flat.toLowerCase().includes(expected.toLowerCase()), `the PDF shows "${expected}":\n${flat.slice(0, 3000)}`);
  }
  const summary = state.summary;
  assert.equal(typeof summary?.avgLatency, 'number');
  assert.ok(flat.includes(`${summary.avgLatency.toFixed(0)} ms avg`), 'the average latency');
  // Every chart and the field of view arrived as images: no placeholder is printed.
  assert.ok(!flat.includes('Chart data not available'), 'no image placeholder');
  assert.ok(flat.includes('OBSTRUCTION & ALIGNMENT'), 'the obstruction page from the snapshot');
  assert.match(flat, /PTP-\d{8}-\d{6}/);
  // The program's own web address on the cover and the methodology page, no placeholder.
  assert.equal(flat.split('quartzmantle.co.uk').length - 1, 2, 'the web address on the cover and the methodology page');
  assert.ok(!flat.includes('.example'), 'no placeholder address');

  // The options are remembered for the session.
  const config = JSON.parse(await readFile(join(palox.appData, 'config.json'), 'utf8'));
  assert.equal(config.report.preparedByName, 'Ann Tester');
  assert.equal(config.reportMeta[sessionId].reportedIssue, 'Drops every evening');
});

test('the report made from the page stays in Downloads only; one handed to save_report is listed under its session, copied and deleted', { skip, timeout: 60_000 }, async () => {
  assert.ok(pdfName, 'the export test ran first');
  assert.deepEqual(JSON.parse(await call('list_reports')), [], 'the export adds nothing to the saved reports');
  const storeFolder = join(palox.appData, 'reports');
  assert.deepEqual((await readdir(storeFolder)).filter((f) => f.endsWith('.pdf')), []);

  const pdf = await readFile(join(downloads, pdfName));
  const id = 'report-e2e-1';
  await call('save_report', { id, data: pdf.toString('base64'), metadata: JSON.stringify({ id, sessionId, sessionName: NAME }) });
  const stored = join(storeFolder, `${id}.pdf`);
  assert.deepEqual(await readFile(stored), pdf);

  await page.click('#btn-sessions-panel');
  await page.click('#session-panel-tabs [data-tab="saved"]');
  const row = page.locator(`.session-list-item[data-session-id="${sessionId}"] .session-report-row`);
  await row.waitFor({ timeout: 10_000 });
  assert.equal(await row.count(), 1);
  const before = new Set(await readdir(downloads));
  await row.hover();
  await row.locator('.report-download-btn').click();
  // The export's own toast may still be up: wait for the one that names a new file.
  await page.waitForFunction((known) => {
    const text = document.getElementById('action-banner-text')?.textContent ?? '';
    return text.startsWith('Saved to Downloads: ') && !known.includes(text.slice('Saved to Downloads: '.length));
  }, [...before], { timeout: 10_000 });
  const copies = (await readdir(downloads)).filter((f) => !before.has(f));
  assert.equal(copies.length, 1, (await readdir(downloads)).join(', '));
  assert.ok(copies[0].startsWith(`${NAME}-report-`), copies[0]);
  // The toast names the copy, which is what the user looks for in Downloads.
  assert.equal(await page.locator('#action-banner-text').textContent(), `Saved to Downloads: ${copies[0]}`);

  await row.hover();
  await row.locator('.report-delete-btn').click();
  await page.click('#report-delete-confirm');
  await page.waitForFunction((sid) => !document.querySelector(`.session-list-item[data-session-id="${sid}"] .session-report-row`), sessionId, { timeout: 10_000 });
  assert.equal(existsSync(stored), false, 'the stored PDF is gone');
  assert.deepEqual(JSON.parse(await call('list_reports')), [], 'the index entry is gone');
  assert.ok(existsSync(join(downloads, pdfName)), 'the Downloads copies stay');
});

test('the session sidebar\'s PDF Report button opens the report options of the session shown', { skip, timeout: 60_000 }, async () => {
  assert.ok(sessionId, 'the export test ran first');
  if (!(await page.locator('#sessions-panel.open').count())) await page.click('#btn-sessions-panel');
  await page.click('#session-panel-tabs [data-tab="saved"]');
  // Viewing the saved session opens the sidebar on its Summary.
  await page.click(`.session-list-item[data-session-id="${sessionId}"] [data-action="view"]`);
  await page.waitForSelector('#btn-export-pdf', { state: 'visible', timeout: 15_000 });
  await page.waitForFunction((name) => document.getElementById('summary-session-name')?.textContent === name, NAME, { timeout: 15_000 });
  assert.equal(await page.locator('#btn-export-pdf').innerText(), 'PDF Report');
  await page.click('#btn-export-pdf');
  await page.waitForSelector('#report-options-modal:not(.hidden)', { timeout: 10_000 });
  await page.click('#report-options-cancel');
  await page.waitForSelector('#report-options-modal.hidden', { state: 'attached' });
});

test('the export view offers the session shown as JSON', { skip, timeout: 30_000 }, async () => {
  await page.evaluate(() => import('/js/core/event-bus.js').then((m) => m.eventBus.emit('rail-nav:change', { view: 'export' })));
  await page.waitForSelector('#btn-export-session-full', { state: 'visible' });
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#btn-export-session-full')]);
  const doc = JSON.parse(await readFile(await file.path(), 'utf8'));
  assert.equal(doc.name, NAME);
  // The saved session as the store holds it: its first live samples may have come before the
  // collector had its id, so the count is the view's, not the recording's.
  const shown = (await hooksState(page)).samples;
  assert.ok(shown > 0, 'the session shown has samples');
  assert.equal(doc.data.length, shown);
});

test('the Excel export holds number cells in its summary, valid zip dates, and its toast names the file', { skip, timeout: 60_000 }, async () => {
  await page.click('#tab-session');
  await page.waitForSelector('#btn-export-dropdown', { state: 'visible' });
  await page.click('#btn-export-dropdown');
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#export-dropdown-menu [data-export="excel"]')]);
  const bytes = await readFile(await file.path());
  await page.waitForFunction(() => /\.xlsx$/.test(document.getElementById('action-banner-text')?.textContent ?? ''), null, { timeout: 15_000 });
  assert.equal(await page.locator('#action-banner-text').textContent(), `Saved to Downloads: ${file.suggestedFilename()}`);
  const XLSX = (await import('xlsx-js-style')).default;
  const summary = XLSX.read(bytes, { type: 'buffer' }).Sheets.Summary;
  for (const ref of ['E2', 'F2', 'I2', 'K2', 'M2', 'N2']) assert.equal(summary[ref]?.t, 'n', `${ref} is a number cell`);
  // Every directory entry's date is a real one: months 1 to 12, days 1 to 31.
  const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  let at = bytes.readUInt32LE(end + 16);
  for (let i = 0; i < bytes.readUInt16LE(end + 10); i++) {
    const day = bytes.readUInt16LE(at + 14);
    assert.ok(((day >> 5) & 15) >= 1 && ((day >> 5) & 15) <= 12 && (day & 31) >= 1, `entry ${i} has a valid date`);
    at += 46 + bytes.readUInt16LE(at + 28) + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
  }
});
