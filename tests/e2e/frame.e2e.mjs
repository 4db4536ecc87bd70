// The page frame in headless Chromium: index.html from a loopback static server with a fake
// shell bridge; the rail and the view panels must come up.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { passSplash } from './splash-env.mjs';
import { skipUnless } from './needs.mjs';

const CHROMIUM = '/usr/bin/chromium';
const ROOT = resolve(fileURLToPath(new URL('../../', import.meta.url)));
const FRONTEND = join(ROOT, 'frontend');
const OUTPUT = join(ROOT, 'test-output');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.json': 'application/json' };

function serveFrontend() {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname)).replace(/^([/\\])+/, '');
    const file = join(FRONTEND, path || 'index.html');
    if (!file.startsWith(FRONTEND)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end('not found');
    }
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

// Runs in the page before its scripts: a shell with an empty app-data folder.
function fakeShell() {
  const files = new Map();
  const calls = [];
  window.__PALOX_CALLS__ = calls;
  window.__PALOX__ = {
    core: {
      invoke: async (name, args) => {
        calls.push(name);
        switch (name) {
          case 'plugin:fs|read_text_file':
            if (!files.has(args.path)) throw `No such file: ${args.path}`;
            return files.get(args.path);
          case 'plugin:fs|write_text_file':
            files.set(args.path, args.contents);
            return null;
          case 'plugin:fs|rename':
            if (!files.has(args.oldPath)) throw `No such file: ${args.oldPath}`;
            files.set(args.newPath, files.get(args.oldPath));
            files.delete(args.oldPath);
            return null;
          case 'plugin:fs|mkdir':
            return null;
          default:
            throw `Command ${name} not found`;
        }
      },
    },
    event: { listen: async () => () => {} },
  };
  window.__PALOX_FILES__ = files;
}

test('index.html shows the rail and the view panels', { skip: skipUnless([[CHROMIUM, 'chromium']]) }, async () => {
  const { chromium } = await import('playwright-core');
  const server = await serveFrontend();
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.addInitScript(fakeShell);
    const { port } = server.address();
    await page.goto(`http://127.0.0.1:${port}/index.html`);
    await page.waitForSelector('html.ready');
    // A first start asks both consent questions after the splash; the frame answers "No Thanks".
    const consent = page.click('#analytics-consent-decline', { timeout: 40_000 })
      .then(() => page.click('#hardware-consent-decline', { timeout: 10_000 }));
    await passSplash(page);
    await consent;
    await page.waitForSelector('#tab-live.active');

    assert.equal(await page.locator('#app-rail [role="tab"]').count(), 9);
    assert.equal(await page.getAttribute('#tab-settings', 'title'), 'Settings (,)');
    assert.equal(await page.locator('view-panel').count(), 11);
    // The main area opens with the hidden session bar and the empty, hidden canvas header, then
    // the panels, and ends with the hidden session side panel.
    assert.deepEqual(await page.evaluate(() => {
      const main = document.getElementById('main-content');
      const header = document.getElementById('canvas-header');
      return [main.firstElementChild?.id, main.firstElementChild?.offsetParent === null,
        header?.previousElementSibling?.id, header?.childNodes.length, header?.offsetParent === null,
        header?.nextElementSibling?.id, main.lastElementChild?.id];
    }), ['session-bar', true, 'session-bar', 0, true, 'panel-live', 'session-sidebar']);
    assert.equal(await page.isVisible('#panel-live'), true);
    assert.equal(await page.isVisible('#panel-devices'), false);

    await page.keyboard.press('5');
    await page.waitForSelector('#tab-devices.active');
    const devices = page.locator('#panel-devices');
    assert.equal(await devices.evaluate((el) => el.classList.contains('hidden')), false);
    assert.ok(await devices.evaluate((el) => el.childElementCount) > 0, "the devices view fills its panel");
    assert.equal(await page.isVisible('#panel-live'), false);

    const config = await page.evaluate(() => JSON.parse(window.__PALOX_FILES__.get('config.json')));
    assert.equal(config.version, 26);
    assert.deepEqual(pageErrors, []);

    await mkdir(OUTPUT, { recursive: true });
    await writeFile(join(OUTPUT, '.gitignore'), '*\n');
    await page.screenshot({ path: join(OUTPUT, 'frame.png') });
  } finally {
    await browser.close();
    server.close();
  }
});
