// Switches the language at run time in a real browser and watches a marked element change.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { skipUnless } from './needs.mjs';

const CHROMIUM = '/usr/bin/chromium';
const repo = fileURLToPath(new URL('../../', import.meta.url));
const ROOTS = [
  ['/js/', join(repo, 'frontend/js')],
  ['/', join(repo, 'tests/e2e/i18n-fixtures')],
];
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.json': 'application/json' };

function resolvePath(urlPath) {
  for (const [prefix, dir] of ROOTS) {
    if (!urlPath.startsWith(prefix)) continue;
    const relative = normalize(decodeURIComponent(urlPath.slice(prefix.length)) || 'index.html');
    if (relative.startsWith('..')) return null;
    return join(dir, relative);
  }
  return null;
}

let server;
let origin;
let browser;
const skip = skipUnless([[CHROMIUM, 'chromium']]);

before(async () => {
  if (skip) return;
  server = createServer(async (req, res) => {
    const file = resolvePath(new URL(req.url, 'http://127.0.0.1').pathname);
    try {
      if (!file) throw new Error('outside');
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  origin = `http://127.0.0.1:${server.address().port}`;
  const { chromium } = await import('playwright-core');
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
});

after(async () => {
  await browser?.close();
  await new Promise((ok) => (server ? server.close(ok) : ok()));
});

test('a run-time language switch re-texts marked elements without a reload', { skip }, async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.route(/^(?!http:\/\/127\.0\.0\.1)/, (route) => route.abort());
  await page.goto(`${origin}/index.html`);
  await page.waitForSelector('body[data-ready="yes"]');
  assert.deepEqual(errors, []);
  assert.equal(await page.textContent('#title'), 'Settings');
  assert.equal(await page.getAttribute('html', 'lang'), 'en');

  await page.evaluate(() => { window.noReloadMark = 'still here'; });
  await page.evaluate(() => window.fixture.changeLanguage('de-DE'));

  assert.equal(await page.textContent('#title'), 'Einstellungen');
  assert.equal(await page.textContent('#save'), 'Speichern');
  assert.equal(await page.getAttribute('#save', 'title'), 'Abbrechen');
  assert.equal(await page.innerHTML('#port'), 'Port 443 ist <strong>offen</strong>');
  assert.equal(await page.getAttribute('html', 'lang'), 'de');
  assert.equal(await page.evaluate(() => window.noReloadMark), 'still here');
  const state = await page.evaluate(() => ({
    current: window.fixture.getCurrentLanguage(),
    events: window.fixture.events,
    quit: window.fixture.glanceCalls.map((s) => s.quit),
  }));
  assert.deepEqual(state, { current: 'de', events: ['en', 'de'], quit: ['Quit', 'Beenden'] });
  await page.close();
});
