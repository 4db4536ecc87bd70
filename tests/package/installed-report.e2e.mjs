// The installed package makes a recorded session's PDF report through the page, with no
// checkout's modules in reach: install_test.sh points PALOX_BIN at hidden-modules-palox, which
// starts /usr/bin/palox with the checkout's node_modules hidden.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readdir } from 'node:fs/promises';
import { join } from 'node:path';

import { passSplash } from '../e2e/splash-env.mjs';
import { CHROMIUM, FAKE, launchChromium, startPaloxOnFakeTerminal } from '../e2e/fake-terminal-palox.mjs';
import { bin } from '../e2e/headless-palox.mjs';
import { skipUnless } from '../e2e/needs.mjs';
import { exportDiagnosticReport, pdfText, recordSession } from '../e2e/session-report.mjs';

const NAME = 'Installed Roof';

const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'PALOX_BIN'], [FAKE, 'build/fake-terminal'], ['/usr/bin/pdftotext', 'pdftotext']]);

const children = [];
let palox;
let browser;
let page;

before(async () => {
  if (skip) return;
  palox = await startPaloxOnFakeTerminal(children);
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
});

test('the installed program makes a recorded session\'s PDF report', { skip, timeout: 150_000 }, async () => {
  const downloads = join(palox.home, 'Downloads');
  await recordSession(page, NAME);
  const banner = await exportDiagnosticReport(page, { issue: 'Slow at night', byName: 'Pat Installer', forCustomer: 'Sam User' });
  assert.match(banner, /^Saved to Downloads: /, `${banner}\n${palox.log.filter((l) => l.includes('[Pdf')).join('\n')}`);
  const name = banner.replace('Saved to Downloads: ', '').trim();
  assert.deepEqual((await readdir(downloads)).filter((f) => f.endsWith('.pdf')), [name]);
  const flat = pdfText(join(downloads, name)).replace(/\s+/g, ' ');
  for (const expected of [NAME, 'Pat Installer', 'Sam User', 'Slow at night', 'Performance Charts']) {
    assert.ok(flat.toLowerCase().includes(expected.toLowerCase()), `the PDF shows "${expected}":\n${flat.slice(0, 2000)}`);
  }
});
