// End to end, in `palox --headless` against the fake terminal: a page that started in English and
// was switched to German and then to Japanese in Settings shows, in every view, inner tab and open
// panel (the Ping Targets form, the update banner), the same texts, titles, accessible names and
// placeholders as the same page loaded afresh in Japanese; only the live figures may differ, and
// the readings that reached one page and not yet the other.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { bin } from './headless-palox.mjs';
import { passSplash } from './splash-env.mjs';
import { CHROMIUM, FAKE, launchChromium, startPaloxOnFakeTerminal } from './fake-terminal-palox.mjs';
import { keyPair } from './update-env.mjs';
import { NOT_YET, RAW, TECHNICAL, identifier, latinAllowed, settledTexts, trackRequests } from './screen-language.mjs';
import { skipUnless } from './needs.mjs';

const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'build/palox'], [FAKE, 'build/fake-terminal'], ['/usr/bin/minisign', 'minisign']]);
const VIEWS = ['live', 'session', 'network', 'tools', 'devices', 'router', 'starlink', 'alerts', 'debug'];
// What a page writes as things happen rather than from its language: the activity log's and the
// toasts' entries (each in the language of its moment), the raw answers of the debug view.
const HISTORY = /^(span\.debug-log-|#action-banner|pre\.debug-panel)/;
// Live figures with their units: the database grows from kilobytes to megabytes meanwhile.
const LIVE = /^#data-overview-db-size$/;

const children = [];
let palox;
let browser;
let feed;

before(async () => {
  if (skip) return;
  const tmp = mkdtempSync(join(tmpdir(), 'palox-lang-'));
  const keys = keyPair(tmp);
  writeFileSync(join(tmp, 'pkg.deb'), 'package');
  const signature = keys.sign(join(tmp, 'pkg.deb'));
  feed = createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify({
      version: '9.9.9', notes: '- Faster', pub_date: '2026-12-01T10:00:00Z',
      platforms: { 'linux-x86_64-deb': { url: `http://127.0.0.1:${feed.address().port}/pkg.deb`, signature } },
    }));
  });
  await new Promise((ok) => feed.listen(0, '127.0.0.1', ok));
  palox = await startPaloxOnFakeTerminal(children, {
    config: { language: 'en' },
    env: { PALOX_UPDATE_ENDPOINT: `http://127.0.0.1:${feed.address().port}/pro/latest.json`, PALOX_UPDATE_PUBKEY: keys.publicKey },
  });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await palox?.stop();
  await new Promise((ok) => (feed ? feed.close(ok) : ok()));
  for (const child of children) child.kill('SIGTERM');
});

// The page past the splash with the live readings in; `page` given: that page loaded again.
async function openPage(page) {
  if (page) await page.reload({ timeout: 120_000 });
  else {
    page = trackRequests(await browser.newPage({ viewport: { width: 1400, height: 900 } }));
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(error.message));
    await page.goto(palox.main.url, { timeout: 120_000 });
  }
  await passSplash(page);
  await page.waitForFunction(() => /\d/.test(document.querySelector('power-card [data-ref="value"]')?.textContent ?? ''), null, { timeout: 30_000 });
  return page;
}

const section = async (page, id) => {
  await page.locator(`.settings-nav-item[data-target="${id}"]`).click();
  await page.waitForSelector(`#${id}:not(.hidden)`);
};

// Shows every view and settings section once, opens the Ping Targets form and finds the update,
// so that each panel has written its texts.
async function mountEverything(page) {
  for (const view of VIEWS) {
    await page.locator(`#tab-${view}`).click();
    await page.waitForSelector(`#panel-${view}:not(.hidden)`);
  }
  await page.locator('#tab-settings').click();
  await page.waitForSelector('#panel-settings:not(.hidden)');
  await section(page, 'settings-ping');
  await page.click('#btn-add-ping-target');
  await page.waitForSelector('#ping-target-form:not(.hidden)');
  await section(page, 'settings-about');
  await page.click('#btn-check-update');
  await page.waitForSelector('#update-banner:not(.hidden)', { timeout: 30_000 });
}

async function pick(page, code) {
  await section(page, 'settings-general');
  await page.locator('#setting-language .language-picker-button').click();
  await page.locator(`#setting-language .lang-item[data-code="${code}"]`).click();
  await page.waitForFunction((c) => document.documentElement.lang === c, code);
}

// Every place's texts, figures written as "#", as a sorted list of "place where: text".
async function walk(page, shown) {
  const seen = [];
  const collect = async (place, selector = 'body') => {
    for (const [text, where] of await settledTexts(page, selector)) {
      if (HISTORY.test(where) || LIVE.test(where)) continue;
      seen.push({ line: `${place} ${where}: ${text.replace(/\d+([.,:]\d+)*/g, '#')}`, where, text });
    }
  };
  for (const view of VIEWS) {
    await page.locator(`#tab-${view}`).click();
    await page.waitForSelector(`#panel-${view}:not(.hidden)`);
    // The router's cards come with its answers, which a page loaded again waits for: read them
    // once they are all in.
    if (view === 'router') {
      await page.waitForFunction((want) => document.querySelectorAll('#panel-router .router-row-label').length >= want,
        shown.routerRows, { timeout: 60_000 }).catch(() => {});
      shown.routerRows = await page.locator('#panel-router .router-row-label').count();
    }
    await collect(view);
    const tabs = page.locator(`#panel-${view} [role="tablist"] > button`);
    for (let i = 0; i < await tabs.count(); i += 1) {
      if (!(await tabs.nth(i).isVisible())) continue;
      await tabs.nth(i).click();
      await collect(`${view} tab ${i}`, `#panel-${view}`);
    }
    if (await tabs.count() > 0 && await tabs.nth(0).isVisible()) await tabs.nth(0).click();
  }
  await page.locator('#tab-settings').click();
  await page.waitForSelector('#panel-settings:not(.hidden)');
  for (const id of await page.locator('.settings-nav-item').evaluateAll((items) => items.map((b) => b.dataset.target))) {
    await section(page, id);
    await collect(`settings/${id}`);
  }
  return seen.sort((a, b) => a.line.localeCompare(b.line));
}

// The entries of `a` that `b` does not hold as often, compared by their lines.
const difference = (a, b) => {
  const rest = b.map((entry) => entry.line);
  const only = [];
  for (const entry of a) {
    const at = rest.indexOf(entry.line);
    if (at < 0) only.push(entry);
    else rest.splice(at, 1);
  }
  return only;
};

test('a page switched from English to German to Japanese reads as the page loaded in Japanese', { skip, timeout: 600_000 }, async () => {
  const page = await openPage();
  await mountEverything(page);
  await pick(page, 'de');
  await pick(page, 'ja');
  const shown = { routerRows: 1 };
  const switched = await walk(page, shown);
  assert.deepEqual(page.errors, []);

  await openPage(page);
  assert.equal(await page.getAttribute('html', 'lang'), 'ja');
  await mountEverything(page);
  const loaded = await walk(page, shown);
  assert.deepEqual(page.errors, []);

  // What one page shows and the other not: a reading that came to one page and not yet to the
  // other (the router's answers, the dish's position) words itself in Japanese on both; a text
  // left in the language of before holds a Latin word that Japanese and the device data do not.
  const allowed = latinAllowed('ja');
  const foreign = ({ where, text }) => !RAW.test(where) && !NOT_YET.some((known) => known.test(where))
    && (text.match(/[A-Za-z][A-Za-z0-9]*/g) ?? []).some((word) => !allowed.has(word) && !identifier(word) && !TECHNICAL.has(word));
  const stale = difference(switched, loaded).filter(foreign).map((entry) => entry.line);
  const missing = difference(loaded, switched).filter(foreign).map((entry) => entry.line);
  if (stale.length || missing.length) {
    assert.fail(`after the switch only:\n${stale.join('\n')}\n\nafter a fresh load only:\n${missing.join('\n')}`);
  }
});
