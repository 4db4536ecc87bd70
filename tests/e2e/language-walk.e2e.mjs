// End to end, in `palox --headless` against the fake terminal and a fake weather service: a page
// whose every view and dialog was opened once in English, then switched in Settings to German, to
// Japanese and back to English, shows after each change, in every view, inner tab, settings
// section and dialog (reboot, obstruction map, chart, weather, location, stop recording, report
// options, iPerf servers), the same visible texts, titles, accessible names and placeholders as
// a page loaded afresh in that language: a page of a second program started with the first one's
// settings, since one program's window holds one page and the first page keeps its history of
// changes. Figures count by their form (decimal sign, grouping, unit): their digits are not
// compared, so a reading that moved is no difference. Each view is read once its answers are in.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { bin } from './headless-palox.mjs';
import { passSplash } from './splash-env.mjs';
import { CHROMIUM, FAKE, launchChromium, startPaloxOnFakeTerminal } from './fake-terminal-palox.mjs';
import { settledTexts, trackRequests } from './screen-language.mjs';
import { KEYRING_NEEDS, privateKeyring } from './keyring-env.mjs';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';
import { flatten } from '../../tools/i18n-check/checks.mjs';
import { skipUnless } from './needs.mjs';
import { waitForPage } from './page-wait.mjs';

const skip = skipUnless([[CHROMIUM, 'chromium'], [bin, 'build/palox'], [FAKE, 'build/fake-terminal'], ...KEYRING_NEEDS]);
const VIEWS = ['live', 'session', 'network', 'tools', 'devices', 'router', 'starlink', 'alerts', 'debug'];
const KEY = 'e2e-walk-weather-key-52c1';
const WEATHER = {
  coord: { lon: 11.58, lat: 48.14 }, weather: [{ id: 500, main: 'Rain', description: 'light rain', icon: '10d' }],
  main: { temp: 17.4, feels_like: 16.9, temp_min: 15.8, temp_max: 18.6, pressure: 1011, humidity: 77 },
  visibility: 9000, wind: { speed: 12, deg: 200, gust: 15.1 }, rain: { '1h': 4.1 }, clouds: { all: 75 },
  sys: { sunrise: 1_765_785_600, sunset: 1_765_814_400 }, name: 'Fakeham',
};

// What a page writes as things happen, each entry in the language of its moment: the activity
// log, the toasts and the debug view's raw answers.
const HISTORY = /^(span\.debug-log-|#action-banner|pre\.debug-panel)/;
// Figures whose size, and so whose grouping, moves between two loads (the database grows, the
// dish's counters run): any number there reads "#"; a byte size may move to the next unit.
const GROWING = [/^#data-overview-/, /uptime/i];
const BYTES = /^#data-overview-db-size$/;
// The moment a reading came, said in words ("vor 41 s", "Gerade eben", "Ping läuft..."): which
// of them a page shows depends on when it is read, so any of the language's own reads the same.
const MOMENT_PLACES = /^#ping-updated$/;
const MOMENT_KEYS = ['ping.pinging', 'common.justNow', 'common.nSecondsAgo'];

const moments = new Map();
function momentForms(code) {
  if (!moments.has(code)) {
    const table = flatten(TABLES[code]);
    moments.set(code, MOMENT_KEYS.map((key) => table.get(key)).filter(Boolean)
      .map((text) => text.replace(/\{\{[^{}]*\}\}/g, '#').replace(/\d+/g, '#')));
  }
  return moments.get(code);
}

// A text as it is compared: every run of digits "#", and in the places above every figure.
export function shape(text, where, code) {
  if (BYTES.test(where)) return text.replace(/\d.*$/, '# bytes');
  if (GROWING.some((pattern) => pattern.test(where))) return text.replace(/\d[\d.,\u00a0\u202f' ]*\d|\d/g, '#');
  const form = text.replace(/\d+/g, '#');
  if (MOMENT_PLACES.test(where) && code && momentForms(code).includes(form)) return '(a moment)';
  return form;
}

const keyring = privateKeyring('palox-walk-keyring-');
const children = [];
let weather;
const refused = [];
let palox;
let browser;
let programEnv;

before(async () => {
  if (skip) return;
  weather = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname !== '/data/2.5/weather' || url.searchParams.get('appid') !== KEY) {
      refused.push(`${url.pathname} appid=${url.searchParams.get('appid')}`);
      res.writeHead(401); res.end('{}'); return;
    }
    res.writeHead(200, { 'content-type': 'application/json; charset=utf-8' });
    res.end(JSON.stringify(WEATHER));
  });
  await new Promise((ok) => weather.listen(0, '127.0.0.1', ok));
  programEnv = { ...(await keyring.start()), PALOX_WEATHER_BASE_URL: `http://127.0.0.1:${weather.address().port}` };
  palox = await startPaloxOnFakeTerminal(children, {
    config: { language: 'en', location: { lat: 48.1351, lon: 11.582, alt: 520, source: 'manual' } },
    env: programEnv,
  });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await palox?.stop();
  await new Promise((ok) => (weather ? weather.close(ok) : ok()));
  keyring.stop();
  for (const child of children) child.kill('SIGTERM');
});

async function openPage(url) {
  const page = trackRequests(await browser.newPage({ viewport: { width: 1400, height: 900 } }));
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  page.weatherLog = [];
  page.on('console', (message) => { if (message.text().includes('[Weather]')) page.weatherLog.push(message.text()); });
  await page.goto(url, { timeout: 120_000 });
  await passSplash(page);
  await page.waitForFunction(() => /\d/.test(document.querySelector('power-card [data-ref="value"]')?.textContent ?? ''), null, { timeout: 60_000 });
  return page;
}

const showView = async (page, view) => {
  await page.locator(`#tab-${view}`).click();
  await page.waitForSelector(`#panel-${view}:not(.hidden)`);
};
const section = async (page, id) => {
  if (!(await page.locator('#panel-settings').isVisible())) await showView(page, 'settings');
  await page.locator(`.settings-nav-item[data-target="${id}"]`).click();
  await page.waitForSelector(`#${id}:not(.hidden)`);
};
const escape = async (page, selector) => {
  await page.keyboard.press('Escape');
  await page.waitForFunction((sel) => !document.querySelector(sel)?.checkVisibility(), selector, { timeout: 10_000 });
};

async function pick(page, code) {
  await section(page, 'settings-general');
  await page.locator('#setting-language .language-picker-button').click();
  await page.locator(`#setting-language .lang-item[data-code="${code}"]`).click();
  await page.waitForFunction((c) => document.documentElement.lang === c, code);
}

// The weather key saved once, in English: every page after it shows the card.
async function saveWeatherKey(page) {
  await section(page, 'settings-weather');
  await page.locator('#weather-enabled').check();
  await page.waitForSelector('#weather-settings-body:not(.hidden)');
  await page.fill('#weather-api-key', KEY);
  await page.locator('#weather-save').click();
  await page.waitForFunction(() => /\d/.test(document.querySelector('#weather-widget [data-ref="temp"]')?.textContent ?? ''), null, { timeout: 30_000 });
}

// Every place's texts as { place, path, where, text }: the views with their inner tabs, the
// settings' sections and the dialogs, each opened as a user opens it.
async function walk(page, shown) {
  const seen = [];
  const collect = async (place, selector = 'body') => {
    for (const [text, where, path] of await settledTexts(page, selector)) {
      if (HISTORY.test(where)) continue;
      seen.push({ place, path: path ?? where, where, text });
    }
  };

  // A recording stopped through its dialog, its report options, then the session deleted again,
  // so that every page walks the same saved sessions.
  await showView(page, 'session');
  await page.fill('#session-name-input', 'Walk');
  await page.click('#btn-session-record');
  await page.waitForSelector('#btn-session-record.btn-danger');
  const id = await waitForPage(page, async () => {
    const state = (await import('/js/live/hooks.js')).liveHooks.getSessionState();
    return state.samples.length >= 3 && state.sessionId;
  }, null, { timeout: 60_000, what: 'three samples in the recording' }).catch(async (error) => {
    const state = await page.evaluate(async () => {
      const { liveHooks } = await import('/js/live/hooks.js');
      return { samples: liveHooks.getSessionState().samples.length, recording: liveHooks.isRecording(), power: document.querySelector('power-card [data-ref="value"]')?.textContent,
        log: liveHooks.getLogEntries?.().slice(-8).map((e) => e.message) };
    });
    throw new Error(`${error.message}: ${JSON.stringify(state)}`);
  });
  await page.click('#btn-session-record');
  await page.waitForSelector('.dialog-overlay #dialog-confirm');
  await collect('stop recording dialog', '.dialog-overlay');
  await page.click('#dialog-confirm');
  await page.waitForSelector('#btn-session-record.btn-primary', { timeout: 30_000 });
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('session:export-pdf')));
  await page.waitForSelector('#report-options-modal:not(.hidden)');
  await collect('report options dialog', '#report-options-modal');
  await escape(page, '#report-options-modal');
  await page.evaluate(async () => (await import('/js/live/hooks.js')).liveHooks.openSavedSessions());
  await page.click(`.session-list-item[data-session-id="${id}"] .session-list-delete`);
  await page.click('.dialog-overlay #dialog-confirm');
  await page.waitForSelector(`.session-list-item[data-session-id="${id}"]`, { state: 'detached', timeout: 30_000 });
  await page.click('#sessions-panel-close');

  for (const view of VIEWS) {
    await showView(page, view);
    // The router's cards come with its answers: read them once they are all in.
    if (view === 'router') {
      await page.waitForFunction((want) => document.querySelectorAll('#panel-router .router-row-label').length >= want,
        shown.routerRows, { timeout: 60_000 }).catch(() => {});
      shown.routerRows = Math.max(shown.routerRows, await page.locator('#panel-router .router-row-label').count());
    }
    // The constellation's globe is built at its first showing, and its panel and status bar with it.
    if (view === 'starlink') {
      await page.waitForFunction(() => document.getElementById('starlink-loading')?.classList.contains('hidden'), null, { timeout: 180_000 });
    }
    // The dish panel is filled at the view's first reading.
    if (view === 'devices') {
      await page.waitForFunction(() => /\w/.test(document.getElementById('terminal-hardware')?.textContent ?? ''), null, { timeout: 30_000 });
    }
    await collect(view);
    const tabs = page.locator(`#panel-${view} [role="tablist"] > button`);
    for (let i = 0; i < await tabs.count(); i += 1) {
      if (!(await tabs.nth(i).isVisible())) continue;
      await tabs.nth(i).click();
      // The route's small charts stream while they are shown: read once each has a span of readings.
      if (await tabs.nth(i).getAttribute('data-view-tab') === 'route') {
        await page.waitForFunction(() => [...document.querySelectorAll('#session-mini-charts canvas')].every((canvas) =>
          (globalThis.Chart?.getChart(canvas)?.data.datasets[0].data.filter((p) => p.y !== null).length ?? 0) >= 2), null, { timeout: 30_000 });
      }
      await collect(`${view} tab ${i}`, `#panel-${view}`);
    }
    if (await tabs.count() > 0 && await tabs.nth(0).isVisible()) await tabs.nth(0).click();
  }

  await showView(page, 'live');
  await page.click('#btn-reboot-live');
  await page.waitForFunction(() => document.getElementById('reboot-dialog')?.style.opacity === '1');
  await collect('reboot dialog', '#reboot-dialog');
  await page.click('#reboot-cancel');
  await page.waitForFunction(() => document.getElementById('reboot-dialog')?.getAttribute('aria-hidden') === 'true');
  await page.click('#strip-obstruction');
  await page.waitForSelector('.obstruction-modal:not(.hidden)');
  await collect('obstruction map dialog', '.obstruction-modal');
  await escape(page, '.obstruction-modal');
  await page.click('#live-chart-download-container [data-ref="chart-expand-btn"]');
  await page.waitForSelector('.chart-modal:not(.hidden)');
  await collect('chart dialog', '.chart-modal:not(.hidden)');
  await escape(page, '.chart-modal:not(.hidden)');
  // The card opens its dialog once it has an answer: a program just started may still be asking.
  await page.waitForFunction(() => /\d/.test(document.querySelector('#weather-widget [data-ref="temp"]')?.textContent ?? ''), null, { timeout: 60_000 })
    .catch(async (error) => {
      const card = await page.evaluate(() => {
        const widget = document.querySelector('#weather-widget');
        return { hidden: widget?.classList.contains('hidden'), text: widget?.textContent.replace(/\s+/g, ' ').trim() };
      });
      throw new Error(`${error.message}: the weather card ${JSON.stringify(card)}, its log ${JSON.stringify(page.weatherLog)}, refused ${JSON.stringify(refused)}`);
    });
  await page.locator('#weather-widget .weather-card-temp').click();
  await page.waitForSelector('#weather-modal:not(.hidden)');
  await collect('weather dialog', '#weather-modal');
  await escape(page, '#weather-modal');
  await page.click('#strip-location');
  await page.waitForSelector('#location-modal:not(.hidden)');
  await collect('location dialog', '#location-modal');
  await escape(page, '#location-modal');
  await showView(page, 'tools');
  await page.click('.tool-tab[data-tool="iperf"]');
  await page.click('#btn-iperf-servers');
  await page.waitForSelector('#iperf-servers-modal:not(.hidden)');
  await collect('iPerf servers dialog', '#iperf-servers-modal');
  await escape(page, '#iperf-servers-modal');
  // Back to the first tool, as a page loaded afresh shows it.
  await page.click('.tool-tab[data-tool="ping"]');

  await section(page, 'settings-ping');
  await page.click('#btn-add-ping-target');
  await page.waitForSelector('#ping-target-form:not(.hidden)');
  for (const id of await page.locator('.settings-nav-item').evaluateAll((items) => items.map((b) => b.dataset.target))) {
    await section(page, id);
    await collect(`settings/${id}`);
  }
  return seen;
}

// The places where the two walks differ, one line each: the place, the element's path and both
// texts. An axis's ticks follow the data, so only the set of their forms counts.
export function differences(switched, fresh, code) {
  const byPlace = (entries) => {
    const groups = new Map();
    for (const entry of entries) {
      const key = `${entry.place}: ${entry.path}`;
      if (!groups.has(key)) groups.set(key, []);
      groups.get(key).push(entry);
    }
    return groups;
  };
  const a = byPlace(switched);
  const b = byPlace(fresh);
  const lines = [];
  const quote = (entry) => (entry ? JSON.stringify(entry.text) : '(nothing)');
  for (const key of new Set([...a.keys(), ...b.keys()])) {
    const left = a.get(key) ?? [];
    const right = b.get(key) ?? [];
    if (key.endsWith('[axis]')) {
      const forms = (list) => [...new Set(list.map((e) => shape(e.text, e.where, code)))].sort().join(' | ');
      if (forms(left) !== forms(right)) lines.push(`${key}: after the switch ${forms(left)} — fresh load ${forms(right)}`);
      continue;
    }
    for (let i = 0; i < Math.max(left.length, right.length); i += 1) {
      const [x, y] = [left[i], right[i]];
      if (x && y && shape(x.text, x.where, code) === shape(y.text, y.where, code)) continue;
      lines.push(`${key}: after the switch ${quote(x)} — fresh load ${quote(y)}`);
    }
  }
  return lines;
}

test('every view and dialog switched from English to German, Japanese and English reads as a fresh load in that language',
  { skip, timeout: 3_600_000 }, async () => {
    const page = await openPage(palox.main.url);
    await saveWeatherKey(page);
    const shown = { routerRows: 1 };
    await walk(page, shown);
    const report = [];
    for (const code of ['de', 'ja', 'en']) {
      await pick(page, code);
      const switched = await walk(page, shown);
      // A second program with the first one's settings (its own fake terminal) and a page loaded in it.
      const settings = JSON.parse(readFileSync(join(palox.appData, 'config.json'), 'utf8'));
      delete settings.network;
      const other = await startPaloxOnFakeTerminal(children, { config: settings, env: programEnv });
      try {
        const fresh = await openPage(other.main.url);
        assert.equal(await fresh.getAttribute('html', 'lang'), code);
        const loaded = await walk(fresh, shown);
        assert.deepEqual(fresh.errors, [], `page errors of the fresh load in ${code}`);
        await fresh.close();
        for (const line of differences(switched, loaded, code)) report.push(`[${code}] ${line}`);
      } finally {
        await other.stop();
        other.fake.kill('SIGTERM');
      }
    }
    assert.deepEqual(page.errors, []);
    if (report.length) assert.fail(`${report.length} differences:\n${report.join('\n')}`);
  });
