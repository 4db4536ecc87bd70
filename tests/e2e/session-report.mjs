// A recorded session's PDF report made through the page: record a short session on the Session
// tab, then export its diagnostic report through the report options. Shared by the report suite
// and the installed-package test.
import { execFileSync } from 'node:child_process';

export const hooksState = (page) => page.evaluate(() => import('/js/live/hooks.js').then((m) => {
  const s = m.liveHooks.getSessionState();
  return { sessionId: s.sessionId, samples: s.samples.length, summary: s.summary };
}));

export const pdfText = (file) => execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });

// Records until the session holds four samples, then stops it; resolves with the session's state.
export async function recordSession(page, name) {
  await page.click('#tab-session');
  await page.waitForSelector('#btn-session-record', { state: 'visible' });
  await page.fill('#session-name-input', name);
  await page.click('#btn-session-record');
  await page.waitForSelector('#btn-session-record.btn-danger');
  const until = Date.now() + 40_000;
  while ((await hooksState(page)).samples < 4) {
    if (Date.now() > until) throw new Error('the session gathered no samples');
    await new Promise((ok) => setTimeout(ok, 500));
  }
  await page.click('#btn-session-record');
  await page.click('#dialog-confirm');
  await page.waitForSelector('#btn-session-record.btn-primary', { timeout: 20_000 });
  return hooksState(page);
}

// Opens the report options of the session shown, fills the diagnostic report's fields and
// generates it; resolves with the banner's text once it tells how the export went.
export async function exportDiagnosticReport(page, { issue, byName, forCustomer }, checkOptions = async () => {}) {
  await page.click('#btn-export-dropdown');
  await page.click('#export-dropdown-menu [data-export="pdf"]');
  await page.waitForSelector('#report-options-modal:not(.hidden)');
  await checkOptions();
  await page.check('input[name="report-type"][value="diagnostic"]');
  await page.waitForSelector('#report-options-diagnostic:not(.hidden)');
  await page.fill('#report-options-issue', issue);
  await page.fill('#report-options-by-name', byName);
  await page.fill('#report-options-for-customer', forCustomer);
  await page.click('#report-options-generate');
  await page.waitForFunction(() => /Saved to Downloads: |Export failed: /.test(document.getElementById('action-banner-text')?.textContent ?? ''), null, { timeout: 60_000 });
  return page.locator('#action-banner-text').textContent();
}
