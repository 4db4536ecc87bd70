// End to end, in `palox --headless` against the fake terminal: picking a language in Settings
// re-texts the page at once and reaches the glance card; a session's PDF report made in each
// registered language reads in that language.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';

import { bin } from './headless-palox.mjs';
import { passSplash } from './splash-env.mjs';
import { CHROMIUM, FAKE, launchChromium, startPaloxOnFakeTerminal } from './fake-terminal-palox.mjs';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';
import { LANGUAGE_NAMES } from '../../frontend/js/i18n/languages.js';
import { leafText } from '../../frontend/js/i18n/translate.js';
import { buildLabels } from '../../frontend/js/report/report-payload.js';
import { skipUnless } from './needs.mjs';

const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'build/palox'], [FAKE, 'build/fake-terminal'], ['/usr/bin/pdftotext', 'pdftotext']]);

const children = [];
let palox;
let browser;
let page;
let downloads;

const text = (code, key) => leafText(TABLES[code], key);
// pdftotext breaks lines and spaces scripts as it likes: compare without any white space.
const squash = (s) => s.replace(/\s+/g, '').toLowerCase();
const pdfText = (file) => squash(execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }));
const setLanguage = (code) => page.evaluate((c) => import('/js/i18n/i18n.js').then((m) => m.changeLanguage(c)), code);

before(async () => {
  if (skip) return;
  palox = await startPaloxOnFakeTerminal(children);
  downloads = join(palox.home, 'Downloads');
  await mkdir(downloads, { recursive: true });
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(palox.main.url);
  await passSplash(page);
});

after(async () => {
  await browser?.close();
  await palox?.stop();
  for (const child of children) child.kill('SIGTERM');
});

test('a language picked in Settings re-texts the page at once, is stored and reaches the glance card', { skip, timeout: 120_000 }, async () => {
  const code = TABLES.ja ? 'ja' : Object.keys(TABLES).find((c) => c !== 'en');
  assert.ok(code, 'a translated table is registered');
  await page.locator('#tab-settings').click();
  await page.locator('#setting-language .language-picker-button').click();
  await page.locator(`#setting-language .lang-item[data-code="${code}"]`).click();
  await page.waitForFunction((c) => document.documentElement.lang === c, code);
  assert.equal((await page.locator('#settings-view-title').textContent()).trim(), text(code, 'nav.settings'));
  assert.equal(await page.locator('#setting-language .language-picker-label').innerText(), LANGUAGE_NAMES[code]);
  assert.equal((await page.locator('#settings-back').textContent()).trim(), text(code, 'nav.backToApp'));
  const stored = JSON.parse(await readFile(join(palox.appData, 'config.json'), 'utf8'));
  assert.equal(stored.language, code);

  const glance = await browser.newPage();
  await glance.goto(palox.glance.url);
  await glance.waitForFunction((want) => document.getElementById('state-pill')?.textContent === want,
    text(code, 'glance.online'), { timeout: 20_000 });
  assert.equal(await glance.locator('#k-power').textContent(), text(code, 'glance.power'));
  await glance.close();
  assert.deepEqual(page.errors, []);
});

test('a session\'s PDF report reads in each registered language', { skip, timeout: 900_000 }, async () => {
  await setLanguage('en');
  await page.locator('#tab-session').click();
  await page.waitForSelector('#btn-session-record', { state: 'visible' });
  await page.fill('#session-name-input', 'Languages E2E');
  await page.click('#btn-session-record');
  await page.waitForSelector('#btn-session-record.btn-danger');
  const samples = () => page.evaluate(() => import('/js/live/hooks.js').then((m) => m.liveHooks.getSessionState().samples.length));
  const until = Date.now() + 40_000;
  while ((await samples()) < 4) {
    if (Date.now() > until) throw new Error('the session gathered no samples');
    await new Promise((ok) => setTimeout(ok, 500));
  }
  await page.click('#btn-session-record');
  await page.click('#dialog-confirm');
  await page.waitForSelector('#btn-session-record.btn-primary', { timeout: 20_000 });

  const english = buildLabels((key) => text('en', key));
  const faults = [];
  for (const code of Object.keys(TABLES)) {
    await setLanguage(code);
    const before = new Set(await readdir(downloads));
    await page.click('#btn-export-dropdown');
    await page.click('#export-dropdown-menu [data-export="pdf"]');
    await page.waitForSelector('#report-options-modal:not(.hidden)');
    await page.click('#report-options-generate');
    let made;
    const until2 = Date.now() + 90_000;
    while (!made) {
      if (Date.now() > until2) throw new Error(`${code}: no PDF arrived`);
      await new Promise((ok) => setTimeout(ok, 100));
      made = (await readdir(downloads)).find((f) => f.endsWith('.pdf') && !before.has(f));
    }
    await page.waitForSelector('#report-options-modal', { state: 'hidden' }).catch(() => {});
    const pdf = pdfText(join(downloads, made));
    // Captions of this language that English words differently must stand in its PDF.
    const labels = buildLabels((key) => text(code, key));
    const own = Object.entries(labels).filter(([field, value]) => code === 'en' || value !== english[field]);
    const shown = own.filter(([, value]) => pdf.includes(squash(value)));
    if (own.length === 0 || shown.length < own.length / 2) {
      faults.push(`${code}: ${shown.length} of ${own.length} own captions in the PDF`);
    }
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(page.errors, []);
});
