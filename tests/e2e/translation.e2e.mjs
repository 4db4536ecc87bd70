// End to end: the language picker's search on the splash, the choice kept over a restart, and
// translation suggestions sent to a local fake account service, late answers included.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { createEnv, passSplash, skip, until } from './splash-env.mjs';

let env;
let service;
const received = [];
let holdNext = null; // when set, the next suggestion's answer waits for this promise
let emptyNext = false; // when set, the next suggestion is answered 204 without a body

before(async () => {
  if (skip) return;
  env = await createEnv();
  service = createServer((req, res) => {
    const cors = {
      'access-control-allow-origin': req.headers.origin ?? '*',
      'access-control-allow-methods': 'POST',
      'access-control-allow-headers': 'content-type',
    };
    if (req.method === 'OPTIONS') return res.writeHead(204, cors).end();
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', async () => {
      received.push({ path: req.url, type: req.headers['content-type'], body: JSON.parse(body) });
      const hold = holdNext;
      holdNext = null;
      if (hold) await hold;
      if (emptyNext) {
        emptyNext = false;
        res.writeHead(204, cors).end();
        return;
      }
      res.writeHead(200, { ...cors, 'content-type': 'application/json' }).end('{"received":true}');
    });
  });
  await new Promise((ok) => service.listen(0, '127.0.0.1', ok));
});
after(async () => {
  await env?.close();
  service?.close();
});

async function pickLanguage(page, root, search, name) {
  await page.locator(`${root} .language-picker-button`).click();
  await page.fill(`${root} .language-picker-search`, search);
  const shown = await page.locator(`${root} .lang-item:not(.hidden)`).allInnerTexts();
  assert.deepEqual(shown, [name]);
  await page.locator(`${root} .lang-item:not(.hidden)`).click();
}

async function openSuggestion(page, selector) {
  await page.hover(selector, { position: { x: 4, y: 4 } });
  await page.waitForSelector('.translation-popover.visible');
  await page.locator('.translation-popover').click();
  await page.waitForSelector('#translation-modal .app-modal-wrapper:not(.hidden)');
}

test('a language picked from the search applies at once and survives a restart; suggestions reach the service', { skip, timeout: 180_000 }, async () => {
  const base = `http://127.0.0.1:${service.address().port}`;
  await env.writeConfig({ accountService: { baseUrl: base } });
  await env.startPalox();
  let page = await env.openPage();
  await page.waitForSelector('app-splash .language-picker-button');
  await pickLanguage(page, 'app-splash', '  DEU ', 'Deutsch');
  await page.waitForFunction(() => document.documentElement.lang === 'de');
  // The page shows the change before the back end has saved it.
  await until(async () => (await env.readConfig()).language === 'de', 'the config holding language de');
  await passSplash(page);
  await page.close();
  await env.stopPalox();

  await env.startPalox();
  page = await env.openPage();
  await passSplash(page);
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'de');

  // Settings: the translation card shows outside English; the switch starts the mode.
  await page.locator('#tab-settings').click();
  await page.waitForSelector('#settings-translation-section:not(.hidden)');
  assert.equal(await page.locator('#setting-language .language-picker-label').innerText(), 'Deutsch');
  await page.locator('#setting-translation-mode').check();
  await page.waitForSelector('#translation-bar:not(.hidden)');
  await until(async () => (await env.readConfig()).translationMode === true, 'the config holding translationMode true');
  const marked = '#settings-view-title[data-translation-active="1"]';
  await page.waitForSelector(marked);

  await openSuggestion(page, marked);
  assert.match(await page.locator('#translation-modal [data-role="original"]').innerText(), /Settings/);
  await page.fill('#translation-suggestion', 'Einstellungen');
  await page.fill('#translation-email', 'me@example.test');
  // An answer without a JSON body is no confirmation: the notice shows and Send works again.
  emptyNext = true;
  await page.locator('#translation-send').click();
  await page.waitForSelector('#translation-modal [data-translation-error][role="alert"]');
  assert.equal(await page.locator('#translation-modal .translation-thanks').count(), 0);
  assert.equal(await page.inputValue('#translation-suggestion'), 'Einstellungen');
  assert.equal(await page.locator('#translation-send').isEnabled(), true);
  await page.locator('#translation-send').click();
  await page.waitForSelector('#translation-modal .translation-thanks');
  assert.equal(received.length, 2);
  const sent = received.at(-1);
  assert.equal(sent.path, '/translations/suggest');
  assert.equal(sent.type, 'application/json');
  assert.deepEqual(Object.keys(sent.body), ['key', 'locale', 'currentValue', 'suggestion', 'edition', 'source', 'appVersion', 'timestamp', 'email']);
  assert.equal(sent.body.key, 'nav.settings');
  assert.equal(sent.body.locale, 'de');
  assert.equal(sent.body.suggestion, 'Einstellungen');
  await page.locator('#translation-close').click();

  // A slow answer for a dialog that was closed and opened again leaves the new text alone.
  let release;
  holdNext = new Promise((ok) => { release = ok; });
  await openSuggestion(page, marked);
  assert.equal(await page.inputValue('#translation-email'), 'me@example.test');
  await page.fill('#translation-suggestion', 'first try');
  await page.locator('#translation-send').click();
  await page.keyboard.press('Escape');
  await openSuggestion(page, marked);
  await page.fill('#translation-suggestion', 'typed afterwards');
  const count = received.length;
  release();
  await page.waitForFunction(() => true);
  await new Promise((ok) => setTimeout(ok, 500));
  assert.equal(received.length, count);
  assert.equal(await page.inputValue('#translation-suggestion'), 'typed afterwards');
  assert.equal(await page.locator('#translation-modal .translation-thanks').count(), 0);
  assert.equal(await page.locator('#translation-send').isEnabled(), true);

  // The bar turns the mode off and removes every mark.
  await page.keyboard.press('Escape');
  await page.locator('#translation-bar-disable').click();
  await page.waitForSelector('#translation-bar.hidden', { state: 'attached' });
  assert.equal(await page.locator('[data-translation-active]').count(), 0);
  await until(async () => (await env.readConfig()).translationMode === false, 'the config holding translationMode false');
  await page.close();
});
