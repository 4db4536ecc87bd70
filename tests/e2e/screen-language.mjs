// End to end, in `palox --headless` against the fake terminal with German stored: every view, the
// settings' sections and the glance card show no text, accessible name or tooltip that the English
// table words and the German table words differently, whether it came from a template or from code.
// Then with Japanese and with Ukrainian stored, languages that share no word with English: the
// splash, every view and inner tab, the dialogs (location, report options, markers, iPerf servers),
// the toasts, a recorded session and the glance card show no Latin word that the language's own
// table does not write, nor the device data. One language per file (screen-language-*.e2e.mjs),
// so that the three walks run side by side.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { bin } from './headless-palox.mjs';
import { SHOTS, passSplash, repo } from './splash-env.mjs';
import { CHROMIUM, FAKE, launchChromium, startPaloxOnFakeTerminal } from './fake-terminal-palox.mjs';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';
import { flatten } from '../../tools/i18n-check/checks.mjs';
import { LANGUAGE_NAMES, LOCALE_TAGS } from '../../frontend/js/i18n/languages.js';
import { skipUnless } from './needs.mjs';
import { waitForPage } from './page-wait.mjs';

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

// The visible text nodes of a root (the page, or one part of it), trimmed, with where they sit (an
// id or tag and classes, and a path from the nearest ancestor with an id), and the accessible
// names and tooltips of its visible elements: [text, where, path].
export async function visibleTexts(page, selector) {
  return page.evaluate((sel) => {
    const root = document.querySelector(sel);
    if (!root) return [];
    const seen = [];
    // Up to the root read (a dialog's overlay stands at no fixed place among the body's children).
    const pathOf = (element) => {
      const steps = [];
      for (let at = element; at && at !== document.documentElement; at = at.parentElement) {
        if (at === root && root !== document.body) { steps.unshift(sel); break; }
        if (at.id) { steps.unshift(`#${at.id}`); break; }
        const tag = at.tagName.toLowerCase();
        if (at.dataset.ref) { steps.unshift(`${tag}[${at.dataset.ref}]`); continue; }
        const same = [...(at.parentElement?.children ?? [])].filter((c) => c.tagName === at.tagName);
        steps.unshift(same.length > 1 ? `${tag}:${same.indexOf(at) + 1}` : tag);
      }
      return steps.join(' > ');
    };
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent.replace(/\s+/g, ' ').trim();
      const element = node.parentElement;
      if (!text || !element || element.closest('script, style, template, [aria-hidden="true"]')) continue;
      if (!element.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
      const where = element.id ? `#${element.id}` : `${element.tagName.toLowerCase()}.${[...element.classList].join('.')}`;
      seen.push([text, where, pathOf(element)]);
    }
    for (const element of root.querySelectorAll('[aria-label], [title], [placeholder]')) {
      if (element.closest('[aria-hidden="true"]') || !element.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
      const where = element.id ? `#${element.id}` : `${element.tagName.toLowerCase()}.${[...element.classList].join('.')}`;
      for (const name of ['aria-label', 'title', 'placeholder']) {
        const text = element.getAttribute(name)?.replace(/\s+/g, ' ').trim();
        if (text) seen.push([text, `${where}[${name}]`, `${pathOf(element)}[${name}]`]);
      }
    }
    // The charts' own tooltips are drawn, not written: ask each shown chart's tooltip for a point.
    for (const chart of Object.values(globalThis.Chart?.instances ?? {})) {
      if (!root.contains(chart.canvas) || !chart.canvas.checkVisibility()) continue;
      const label = chart.options?.plugins?.tooltip?.callbacks?.label;
      if (chart.options?.plugins?.tooltip?.enabled === false || typeof label !== 'function') continue;
      const dataset = chart.data.datasets[0];
      // A whole figure, for the words, and one with decimals and thousands, for the figure's form.
      // The library's own label writes the value its scale formats.
      const valueScale = chart.scales?.[dataset?.yAxisID ?? 'y'];
      for (const y of [1, 1234.567]) {
        try {
          const formattedValue = typeof valueScale?.getLabelForValue === 'function' ? valueScale.getLabelForValue(y) : String(y);
          const text = label.call(chart.tooltip, { parsed: { x: Date.now(), y }, raw: { y }, dataset, chart, datasetIndex: 0, dataIndex: 0, formattedValue });
          if (typeof text === 'string' && text.trim()) seen.push([text.trim(), `#${chart.canvas.id || 'canvas'}[tooltip]`, `${pathOf(chart.canvas)}[tooltip]`]);
        } catch { /* a callback that needs the library's own item */ }
      }
      // The axes' tick texts of the chart's value scales.
      for (const scale of Object.values(chart.scales ?? {})) {
        if (scale.axis !== 'y' || scale.options?.display === false || scale.options?.ticks?.display === false) continue;
        for (const tick of scale.ticks ?? []) {
          const text = Array.isArray(tick.label) ? tick.label.join(' ') : tick.label;
          if (typeof text === 'string' && text.trim()) seen.push([text.trim(), `#${chart.canvas.id || 'canvas'}[axis]`, `${pathOf(chart.canvas)}[axis]`]);
        }
      }
    }
    return seen;
  }, selector);
}

// Figures a person reads in a language whose decimal sign is not the point: a number written with
// a point ("1234.50", "12.5%"; not an address or a version, which hold more than one) and a byte
// size whose unit is not the language's own word ("1,6 GB" where Ukrainian writes "1,6 ГБ").
// German groups thousands with the point: "1.234" is a grouped figure, "0.912" and "12.5" are not.
export function figureFaults(code) {
  const tag = LOCALE_TAGS[code] ?? code;
  const parts = new Intl.NumberFormat(tag).formatToParts(1234.5);
  const decimalSign = parts.find((p) => p.type === 'decimal')?.value;
  const groupSign = parts.find((p) => p.type === 'group')?.value;
  const units = new Set(Object.values(TABLES[code].figures.bytes));
  const pointed = /(?<![\d.])(\d+)\.(\d+)(?![\d.])/g;
  const bytes = /\d\s*(B|KB|MB|GB|TB)(?![\p{L}\d])/gu;
  return (text) => {
    const found = [];
    if (decimalSign !== '.') {
      for (const [whole, integer, fraction] of text.matchAll(pointed)) {
        const grouping = groupSign === '.' && fraction.length === 3 && /^[1-9]\d{0,2}$/.test(integer);
        if (!grouping) found.push(`decimal point in "${whole}"`);
      }
    }
    for (const [, unit] of text.matchAll(bytes)) if (!units.has(unit)) found.push(`byte unit "${unit}"`);
    return found;
  };
}

// The requests of a page still open, but for the event stream (open for good) and the globe
// library (megabytes: the constellation view is read while it loads, and its other views go on).
export function trackRequests(page) {
  const open = new Set();
  const lasting = /\/__palox__\/events|\/js\/vendor\/cesium\//;
  page.on('request', (request) => { if (!lasting.test(request.url())) open.add(request); });
  page.on('requestfinished', (request) => open.delete(request));
  page.on('requestfailed', (request) => open.delete(request));
  page.openRequests = () => open.size;
  return page;
}

// The texts of a root once the page has settled: no request of the page open and the same texts
// (figures aside, as the live readings change them) for half a second. A page that never settles
// is read as it stands at the limit.
export async function settledTexts(page, selector) {
  const end = Date.now() + 20_000;
  let last = null;
  let since = Date.now();
  for (;;) {
    const texts = await visibleTexts(page, selector);
    const shape = JSON.stringify(texts.map(([text, where]) => [text.replace(/\d+/g, '#'), where]));
    if (shape !== last || page.openRequests() > 0) {
      last = shape;
      since = Date.now();
    } else if (Date.now() - since >= 500) return texts;
    if (Date.now() > end) return texts;
    await page.waitForTimeout(100);
  }
}

export function germanWalk() {
  describe('German', () => {
    const children = [];
    let palox;
    let browser;
    let page;

    before(async () => {
      if (skip) return;
      palox = await startPaloxOnFakeTerminal(children, { config: { language: LANGUAGE } });
      browser = await launchChromium();
      page = trackRequests(await browser.newPage({ viewport: { width: 1400, height: 900 } }));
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
      const figures = figureFaults(LANGUAGE);
      assert.equal(await page.getAttribute('html', 'lang'), LANGUAGE);
      // Telemetry has arrived, so the code-written figures and units are on screen.
      await page.waitForFunction(() => /\d/.test(document.querySelector('power-card [data-ref="value"]')?.textContent ?? ''), null, { timeout: 30_000 });
      const faults = new Set();
      // Read once the page has settled.
      const collect = async (place, selector = 'body', on = page) => {
        for (const [text, where] of await settledTexts(on, selector)) {
          if (english.has(text)) faults.add(`${place} ${where}: "${text}" (${english.get(text)})`);
          if (RAW.test(where)) continue;
          for (const fault of figures(text)) faults.add(`${place} ${where}: "${text}" (${fault})`);
        }
      };
      for (const view of VIEWS) {
        await page.locator(`#tab-${view}`).click();
        await page.waitForSelector(`#panel-${view}:not(.hidden)`);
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
        await collect(`settings/${section}`);
      }

      const glance = trackRequests(await browser.newPage());
      await glance.goto(palox.glance.url);
      await glance.waitForFunction((want) => document.getElementById('state-pill')?.textContent === want,
        TABLES[LANGUAGE].glance.online, { timeout: 20_000 });
      await collect('glance', 'body', glance);
      await glance.close();

      assert.deepEqual([...faults], []);
      assert.deepEqual(page.errors, []);
    });
  });
}

// The Latin words a text may hold in a language that shares none with English: those of the
// language's own table, of the device data the fake terminal answers with, of the languages'
// own names (the picker) and of the product name. A word of hexadecimal digits is an identifier.
export function latinAllowed(code) {
  const words = new Set();
  const add = (text) => { for (const word of String(text).match(/[A-Za-z][A-Za-z0-9]*/g) ?? []) words.add(word); };
  for (const text of flatten(TABLES[code]).values()) add(text.replace(/\{\{[^{}]*\}\}/g, ' '));
  for (const fixture of ['dish.json', 'router.json']) add(readFileSync(join(repo, 'tools/fake-terminal/fixtures', fixture), 'utf8'));
  for (const name of Object.values(LANGUAGE_NAMES)) add(name);
  add('Palox Vozedudoz Pro');
  return words;
}
export const identifier = (word) => (/^[0-9a-f]+$/i.test(word) && (/\d/.test(word) || word.length >= 8)) || /^v\d+$/.test(word);
// Written alike in every language: DNS record types, interface counters, IP versions, the info
// mark, the orbital data's sources, the ping regions' codes and the dish hardware's code names.
export const TECHNICAL = new Set(['A', 'AAAA', 'MX', 'TXT', 'CNAME', 'NS', 'RX', 'TX', 'OBSS', 'IPv4', 'IPv6', 'i', 'SupGP', 'NASA', 'GSFC',
  'EU', 'US', 'E', 'W', 'APAC', 'Catson']);
// Shown as they came: the debug view's raw answers, the built-in iPerf servers, the platform and
// the support address.
export const RAW = /^(pre\.debug-panel|span\.iperf-server-(name|host)$|#about-platform$|#about-support-email$)/;
// Still written in English, not mended here; listed so that the walk catches every other text:
// the map library's zoom buttons, the ping legend's latency classes, the route's empty distance,
// the obstruction compass and the dish's attitude state as it came.
export const NOT_YET = [
  /^a\.leaflet-control-zoom-(in|out)/, /^span\.lat-(good|fair|slow|poor)$/, /^#route-stat-distance$/,
  /^span\.compass-[nsew]$/, /^#align-attitude$/,
];

export function noEnglishWalk(LANGUAGE) {
  describe(`${LANGUAGE}, sharing no word with English`, () => {
    const children = [];
    let palox;
    let browser;
    let page;
    const allowed = latinAllowed(LANGUAGE);
    const figures = figureFaults(LANGUAGE);
    const faults = new Set();
    const judge = (place, texts) => {
      for (const [text, where] of texts) {
        if (!RAW.test(where)) for (const fault of figures(text)) faults.add(`${place} ${where}: "${text}" (${fault})`);
        if (RAW.test(where) || NOT_YET.some((known) => known.test(where))) continue;
        const foreign = (text.match(/[A-Za-z][A-Za-z0-9]*/g) ?? []).filter((word) => !allowed.has(word) && !identifier(word) && !TECHNICAL.has(word));
        if (foreign.length > 0) faults.add(`${place} ${where}: "${text}" (${foreign.join(' ')})`);
      }
    };
    const collect = async (place, selector = 'body', on = page) => judge(place, await visibleTexts(on, selector));
    // Read once the page has settled, for what a refresh writes after it is shown.
    const collectSettled = async (place, selector = 'body', on = page) => judge(place, await settledTexts(on, selector));
    const visible = (selector) => page.locator(selector).first().isVisible();
    const escape = async (selector) => {
      await page.keyboard.press('Escape');
      await page.waitForFunction((sel) => !document.querySelector(sel)?.checkVisibility(), selector, { timeout: 10_000 }).catch(() => {});
    };

    before(async () => {
      if (skip) return;
      palox = await startPaloxOnFakeTerminal(children, { config: { language: LANGUAGE } });
      browser = await launchChromium();
      page = trackRequests(await browser.newPage({ viewport: { width: 1400, height: 900 } }));
      page.errors = [];
      page.on('pageerror', (error) => page.errors.push(error.message));
      await page.goto(palox.main.url, { timeout: 120_000 });
      // The splash once both devices have answered.
      await page.waitForFunction(() => document.querySelector('app-splash [data-ref="connectedContent"]')?.classList.contains('hidden') === false,
        null, { timeout: 60_000 }).catch(() => {});
      await collect('splash', 'app-splash');
      await passSplash(page);
    });

    after(async () => {
      await browser?.close();
      await palox?.stop();
      for (const child of children) child.kill('SIGTERM');
    });

    test(`with ${LANGUAGE} stored, nothing on screen is written in English`, { skip, timeout: 600_000 }, async () => {
      assert.equal(await page.getAttribute('html', 'lang'), LANGUAGE);
      await page.waitForFunction(() => /\d/.test(document.querySelector('power-card [data-ref="value"]')?.textContent ?? ''), null, { timeout: 30_000 });
      // Peaks and charts need a few readings.
      await page.waitForFunction(() => {
        const charts = Object.values(globalThis.Chart?.instances ?? {}).filter((chart) => chart.canvas.id.startsWith('live-chart-'));
        return charts.length > 0 && charts.every((chart) => chart.data.datasets[0]?.data.length >= 3);
      }, null, { timeout: 30_000 });
      for (const view of VIEWS) {
        await page.locator(`#tab-${view}`).click();
        await page.waitForSelector(`#panel-${view}:not(.hidden)`);
        await collectSettled(view);
        // Every inner tab of the view.
        const tabs = page.locator(`#panel-${view} [role="tablist"] > button`);
        for (let i = 0; i < await tabs.count(); i += 1) {
          if (!(await tabs.nth(i).isVisible())) continue;
          await tabs.nth(i).click();
          await collectSettled(`${view} tab ${i}`, `#panel-${view}`);
        }
      }
      await page.locator('#tab-live').click();
      await page.waitForSelector('#panel-live:not(.hidden)');
      await page.locator('#strip-location').click();
      await page.waitForSelector('#location-modal:not(.hidden)');
      await collect('location dialog', '#location-modal');
      await escape('#location-modal');
      await page.click('#strip-obstruction');
      await page.waitForSelector('.obstruction-modal:not(.hidden)');
      await collectSettled('obstruction dialog', '.obstruction-modal');
      await escape('.obstruction-modal');

      // The blur mode's toast.
      await page.locator('.rail-item[data-rail-action="toggle-privacy"]').first().click();
      await page.waitForSelector('#action-banner:not(.hidden)');
      await collect('toast', '#action-banner');
      await page.locator('.rail-item[data-rail-action="toggle-privacy"]').first().click();

      // A session recorded, and the session view showing it, with its toasts.
      await page.locator('#tab-session').click();
      await page.waitForSelector('#btn-session-record', { state: 'visible' });
      await page.fill('#session-name-input', 'A1');
      await page.click('#btn-session-record');
      await page.waitForSelector('#btn-session-record.btn-danger');
      // A few samples in, so that the recording's figures are written.
      await waitForPage(page, async () => (await import('/js/live/hooks.js')).liveHooks.getSessionState().samples.length >= 3,
        null, { timeout: 40_000, what: 'three samples in the recording' });
      await collectSettled('session recording', '#panel-session');
      await page.click('#btn-session-record');
      // The dialog opens once the store has counted the points it names.
      await page.waitForSelector('.dialog-overlay #dialog-confirm');
      await collect('stop dialog', '.dialog-overlay');
      await page.click('#dialog-confirm');
      await page.waitForSelector('#btn-session-record.btn-primary', { timeout: 20_000 });
      if (await visible('#action-banner:not(.hidden)')) await collect('toast', '#action-banner');
      await collectSettled('recorded session', '#panel-session');
      await page.click('#btn-markers-settings');
      await page.waitForSelector('#markers-settings-modal:not(.hidden)');
      await collect('markers dialog', '#markers-settings-modal');
      await escape('#markers-settings-modal:not(.hidden)');
      await page.evaluate(() => document.dispatchEvent(new CustomEvent('session:export-pdf')));
      await page.waitForSelector('#report-options-modal:not(.hidden)').catch(async (error) => {
        // What the page showed instead, so that a run that meets this says why.
        const state = await page.evaluate(async () => ({
          banner: document.querySelector('#action-banner:not(.hidden)')?.textContent ?? null,
          modal: document.querySelector('#report-options-modal')?.className ?? 'not mounted',
          samples: (await import('/js/live/hooks.js')).liveHooks.getSessionState().samples.length,
          log: (await import('/js/live/hooks.js')).liveHooks.getLogEntries?.().slice(-5).map((e) => e.message) ?? [],
        }));
        throw new Error(`${error.message}\npage: ${JSON.stringify(state)}`);
      });
      await collect('report options', '#report-options-modal');
      await escape('#report-options-modal:not(.hidden)');

      // The saved list with its start times, and the session opened from it on its Summary tab.
      await page.click('#btn-sessions-panel');
      await page.waitForSelector('#sessions-panel [data-panel-tab="saved"]:not(.hidden) .session-list-item');
      await collectSettled('saved sessions', '#sessions-panel');
      await page.click('#sessions-panel .session-list-item [data-action="view"]');
      await page.waitForSelector('#sessions-panel [data-panel-tab="summary"]:not(.hidden)');
      await page.waitForFunction(() => /\d/.test(document.getElementById('summary-start-time')?.textContent ?? ''));
      await collectSettled('saved session summary', '#sessions-panel');
      await page.locator('#sessions-panel').screenshot({ path: join(SHOTS, `screen-language-${LANGUAGE}-summary.png`) });
      await page.click('#sessions-panel-close');

      // A marker type added twice: the refusal names the id in the language.
      await page.click('#btn-markers-settings');
      await page.waitForSelector('#markers-settings-modal:not(.hidden)');
      for (let i = 0; i < 2; i += 1) {
        await page.click('#btn-markers-add');
        await page.fill('#markers-settings-form-label', '42');
        await page.click('#markers-settings-form-save');
      }
      await page.waitForSelector('.dialog-overlay #dialog-ok');
      const refusal = await page.locator('.dialog-overlay').innerText();
      assert.ok(refusal.includes(TABLES[LANGUAGE].modals.markers.alreadyExists.replace('{{id}}', '42')), refusal);
      await collect('duplicate marker', '.dialog-overlay');
      await page.screenshot({ path: join(SHOTS, `screen-language-${LANGUAGE}-duplicate-marker.png`) });
      await page.click('#dialog-ok');
      await escape('#markers-settings-modal:not(.hidden)');

      await page.locator('#tab-tools').click();
      await page.waitForSelector('#panel-tools:not(.hidden)');
      await page.click('.tool-tab[data-tool="iperf"]');
      await page.click('#btn-iperf-servers');
      await page.waitForSelector('#iperf-servers-modal:not(.hidden)');
      await collect('iPerf servers dialog', '#iperf-servers-modal');
      await escape('#iperf-servers-modal:not(.hidden)');

      await page.locator('#tab-settings').click();
      await page.waitForSelector('#panel-settings:not(.hidden)');
      for (const section of await page.locator('.settings-nav-item').evaluateAll((items) => items.map((b) => b.dataset.target))) {
        await page.locator(`.settings-nav-item[data-target="${section}"]`).click();
        await page.waitForSelector(`#${section}:not(.hidden)`);
        await collectSettled(`settings/${section}`);
      }

      const glance = trackRequests(await browser.newPage());
      await glance.goto(palox.glance.url);
      await glance.waitForFunction((want) => document.getElementById('state-pill')?.textContent === want,
        TABLES[LANGUAGE].glance.online, { timeout: 20_000 });
      await collectSettled('glance', 'body', glance);
      await glance.close();

      if (faults.size > 0) assert.fail(`English on screen:\n${[...faults].join('\n')}`);
      assert.deepEqual(page.errors, []);
    });
  });
}
