// End to end: a report that is written to Downloads but that no program can open. The desktop's
// launcher is a stand-in that fails as xdg-open does without a PDF viewer (exit status 3 and
// lines of its own on stderr). The page, in Japanese, names the saved file and says that no
// program opened it; the launcher's output stays in the program's log.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmod, mkdir, mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { bin } from './headless-palox.mjs';
import { passSplash } from './splash-env.mjs';
import { CHROMIUM, FAKE, launchChromium, startPaloxOnFakeTerminal } from './fake-terminal-palox.mjs';
import { skipUnless } from './needs.mjs';
import { recordSession } from './session-report.mjs';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';

const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'build/palox'], [FAKE, 'build/fake-terminal']]);

const children = [];
let palox;
let browser;
let page;
let launcherDir;

before(async () => {
  if (skip) return;
  launcherDir = await mkdtemp(join(tmpdir(), 'palox-no-viewer-'));
  const launcher = join(launcherDir, 'xdg-open');
  await writeFile(launcher, `#!/bin/sh
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
  echo "gio: file://$1: No application is registered as handling this file ($i)" >&2
done
exit 3
`);
  await chmod(launcher, 0o755);
  palox = await startPaloxOnFakeTerminal(children, {
    config: { language: 'ja' },
    // The launcher is tried only with a desktop session and outside the test mode.
    env: { PATH: `${launcherDir}:${process.env.PATH}`, PALOX_TEST: '0', WAYLAND_DISPLAY: 'palox-e2e-none' },
  });
  await mkdir(join(palox.home, 'Downloads'), { recursive: true });
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  page.on('pageerror', (error) => console.log('[page error]', error.message));
  await page.goto(palox.main.url);
  await passSplash(page);
  await page.waitForFunction(() => document.querySelector('#strip-download [data-ref="value"]')?.textContent?.match(/^\d/), null, { timeout: 20_000 });
});

after(async () => {
  await browser?.close();
  await palox?.stop();
  for (const child of children) child.kill('SIGTERM');
  if (launcherDir) await rm(launcherDir, { recursive: true, force: true });
});

test('a report that no program opens is named as saved in Downloads, in the interface language', { skip, timeout: 120_000 }, async () => {
  await recordSession(page, 'Roof Mount');
  await page.click('#btn-export-dropdown');
  await page.click('#export-dropdown-menu [data-export="pdf"]');
  await page.waitForSelector('#report-options-modal:not(.hidden)');
  const generating = TABLES.ja.log.generatingPdfReport;
  await page.click('#report-options-generate');
  await page.waitForFunction((g) => {
    const text = document.getElementById('action-banner-text')?.textContent ?? '';
    return text !== '' && text !== g;
  }, generating, { timeout: 60_000 });
  const banner = await page.locator('#action-banner-text').textContent();

  const pdfs = (await readdir(join(palox.home, 'Downloads'))).filter((f) => f.endsWith('.pdf'));
  assert.equal(pdfs.length, 1, 'the report is in Downloads');
  assert.equal(banner, TABLES.ja.savedFile.notOpened.replace('{{filename}}', pdfs[0]));
  const logged = await page.evaluate(() => import('/js/live/hooks.js').then((m) => JSON.stringify(m.liveHooks.getLogEntries?.() ?? [])));
  assert.ok(logged.includes(pdfs[0]), 'the activity log names the file');
  for (const shown of [banner, logged]) {
    assert.ok(!/xdg-open|gio:|command|PdfReport|Failed to open/.test(shown), `no launcher text on the page: ${shown.slice(0, 400)}`);
  }
  // The program's log has what the launcher said.
  assert.ok(palox.log.some((line) => line.includes(`[PdfReport] ${pdfs[0]} was saved to Downloads, but no program opened it: `)),
    palox.log.filter((l) => l.includes('PdfReport')).join('\n'));
});
