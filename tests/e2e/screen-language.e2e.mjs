// End to end, in `palox --headless` against the fake terminal with German stored: every view, the
// settings' sections and the glance card show no text, accessible name or tooltip that the English
// table words and the German table words differently, whether it came from a template or from code.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { bin } from './headless-palox.mjs';
import { passSplash } from './splash-env.mjs';
import { CHROMIUM, FAKE, launchChromium, startPaloxOnFakeTerminal } from './fake-terminal-palox.mjs';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';
import { flatten } from '../../tools/i18n-check/checks.mjs';
import { skipUnless } from './needs.mjs';

const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'build/palox'], [FAKE, 'build/fake-terminal']]);
const LANGUAGE = 'de';
const VIEWS = ['live', 'session', 'network', 'tools', 'devices', 'router', 'starlink', 'alerts', 'debug'];

// English texts that the language words differently: a text that is also one of the language's
// own texts (a word both tables share, say "Online") can be on screen rightly.
function englishOnly(code) {
  const own = new Set(flatten(TABLES[code]).values());
  const english = new Map();
  for (const [key, text] of flatten(TABLES.en)) {
    if (/\{\{/.test(text) || own.has(text)) continue;
    if (!english.has(text)) english.set(text, key);
  }
  return english;
}

// The visible text nodes of a root (the page, or one part of it), trimmed, with where they sit, and
// the accessible names and tooltips of its visible elements.
async function visibleTexts(page, selector) {
  return page.evaluate((sel) => {
    const root = document.querySelector(sel);
    if (!root) return [];
    const seen = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent.replace(/\s+/g, ' ').trim();
      const element = node.parentElement;
      if (!text || !element || element.closest('script, style, template, [aria-hidden="true"]')) continue;
      if (!element.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
      const where = element.id ? `#${element.id}` : `${element.tagName.toLowerCase()}.${[...element.classList].join('.')}`;
      seen.push([text, where]);
    }
    for (const element of root.querySelectorAll('[aria-label], [title]')) {
      if (element.closest('[aria-hidden="true"]') || !element.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
      const where = element.id ? `#${element.id}` : `${element.tagName.toLowerCase()}.${[...element.classList].join('.')}`;
      for (const name of ['aria-label', 'title']) {
        const text = element.getAttribute(name)?.replace(/\s+/g, ' ').trim();
        if (text) seen.push([text, `${where}[${name}]`]);
      }
    }
    return seen;
  }, selector);
}

const children = [];
let palox;
let browser;
let page;

before(async () => {
  if (skip) return;
  palox = await startPaloxOnFakeTerminal(children, { config: { language: LANGUAGE } });
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  // The page registers all 37 tables before it answers; a loaded machine needs longer than the default.
  await page.goto(palox.main.url, { timeout: 120_000 });
  await passSplash(page);
});

after(async () => {
  await browser?.close();
  await palox?.stop();
  for (const child of children) child.kill('SIGTERM');
});

test('with German stored, no view shows an English text that German words differently', { skip, timeout: 240_000 }, async () => {
  const english = englishOnly(LANGUAGE);
  assert.equal(await page.getAttribute('html', 'lang'), LANGUAGE);
  // Telemetry has arrived, so the code-written figures and units are on screen.
  await page.waitForFunction(() => /\d/.test(document.querySelector('power-card [data-ref="value"]')?.textContent ?? ''), null, { timeout: 30_000 });
  const faults = new Set();
  const collect = async (place, selector = 'body') => {
    for (const [text, where] of await visibleTexts(page, selector)) {
      if (english.has(text)) faults.add(`${place} ${where}: "${text}" (${english.get(text)})`);
    }
  };
  for (const view of VIEWS) {
    await page.locator(`#tab-${view}`).click();
    await page.waitForSelector(`#panel-${view}:not(.hidden)`);
    // Let the view's first refresh write its texts.
    await page.waitForTimeout(2_500);
    await collect(view);
  }
  // The location dialog, opened from the strip's map.
  await page.locator('#tab-live').click();
  await page.waitForSelector('#panel-live:not(.hidden)');
  await page.locator('#strip-location').click();
  await page.waitForSelector('#location-modal:not(.hidden)');
  await collect('location dialog', '#location-modal');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#location-modal.hidden', { state: 'attached' });

  await page.locator('#tab-settings').click();
  await page.waitForSelector('#panel-settings:not(.hidden)');
  for (const section of await page.locator('.settings-nav-item').evaluateAll((items) => items.map((b) => b.dataset.target))) {
    await page.locator(`.settings-nav-item[data-target="${section}"]`).click();
    await page.waitForSelector(`#${section}:not(.hidden)`);
    await page.waitForTimeout(500);
    await collect(`settings/${section}`);
  }

  const glance = await browser.newPage();
  await glance.goto(palox.glance.url);
  await glance.waitForFunction((want) => document.getElementById('state-pill')?.textContent === want,
    TABLES[LANGUAGE].glance.online, { timeout: 20_000 });
  await glance.waitForTimeout(1_500);
  for (const [text, where] of await visibleTexts(glance, 'body')) {
    if (english.has(text)) faults.add(`glance ${where}: "${text}" (${english.get(text)})`);
  }
  await glance.close();

  assert.deepEqual([...faults], []);
  assert.deepEqual(page.errors, []);
});
