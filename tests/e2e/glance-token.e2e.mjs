// The headless glance page, driven by Chromium as a hostile page would act: it cannot read the
// main window's token by any way a page has (fetch, a window, a frame), and cannot call a
// main-only command, although the browser holds both windows' cookies.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import http from 'node:http';
import { chromium } from 'playwright-core';
import { bin, buildDir, startHeadless } from './headless-palox.mjs';

// Until the glance page is built, its origin answers 404 and the page has no bridge of its own.
const hasGlancePage = existsSync(path.join(buildDir, 'dist', 'pro', 'glance.html'));

let palox, browser, mainPage, glancePage, main, glance, mainToken;

function post(origin, headers, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(origin + '/__palox__/ipc', { method: 'POST', headers }, (res) => {
      let data = '';
      res.on('data', (d) => (data += d));
      res.on('end', () => resolve({ status: res.statusCode, body: data }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

before(async () => {
  assert.ok(existsSync(bin), `no program at ${bin}`);
  palox = await startHeadless();
  ({ main, glance } = palox);
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  // One browser holds both windows' cookies, as a user's would.
  const context = await browser.newContext();
  mainPage = await context.newPage();
  await mainPage.goto(main.url);
  await mainPage.waitForFunction(() => Boolean(window.__PALOX__ && window.__PALOX__.core));
  mainToken = (await mainPage.content()).match(/"token":"([0-9a-f]{32})"/)[1];
  glancePage = await context.newPage();
  await glancePage.goto(glance.url);
});

after(async () => {
  await browser?.close();
  await palox?.stop();
});

test('the glance page lives at its own origin', async () => {
  assert.notEqual(main.origin, glance.origin);
  assert.equal(new URL(glancePage.url()).origin, glance.origin);
  assert.equal(new URL(glancePage.url()).search, '');
});

test('the glance page cannot read the main page by fetch, window or frame', async () => {
  const seen = await glancePage.evaluate(async (mainOrigin) => {
    const texts = {};
    const read = async (name, how) => {
      try {
        texts[name] = await how();
      } catch (e) {
        texts[name] = 'refused: ' + e.name;
      }
    };
    const settle = (ms) => new Promise((r) => setTimeout(r, ms));
    await read('own index', async () => (await fetch('/index.html')).text());
    await read('own root', async () => (await fetch('/')).text());
    await read('main', async () => (await fetch(mainOrigin + '/index.html', { credentials: 'include' })).text());
    await read('main no-cors', async () =>
      (await fetch(mainOrigin + '/index.html', { credentials: 'include', mode: 'no-cors' })).text());
    await read('window', async () => {
      const w = window.open(mainOrigin + '/index.html');
      if (!w) return 'no window';
      await settle(1500);
      try {
        return w.document.documentElement.outerHTML + String(w.__PALOX__?.core);
      } finally {
        w.close();
      }
    });
    await read('frame', async () => {
      const frame = document.createElement('iframe');
      const loaded = new Promise((r) => (frame.onload = r));
      frame.src = mainOrigin + '/index.html';
      (document.body ?? document.documentElement).appendChild(frame);
      await Promise.race([loaded, settle(3000)]);
      return frame.contentDocument ? frame.contentDocument.documentElement.outerHTML : 'no document';
    });
    return texts;
  }, main.origin);

  for (const [name, text] of Object.entries(seen)) {
    assert.doesNotMatch(text, /"token":/, `${name} gave a token`);
    assert.ok(!text.includes(mainToken), `${name} gave the main token`);
  }
  assert.match(seen['own index'], /index\.html is not a page of window glance/);
  assert.match(seen.main, /^refused/);
  assert.equal(seen['main no-cors'], '');
  assert.match(seen.window, /^(refused: SecurityError|no window)$/);
  assert.equal(seen.frame, 'no document');
});

test('the glance page cannot call a main-only command, even with the cookies', async () => {
  const answers = await glancePage.evaluate(async ([mainOrigin, hasBridge]) => {
    const body = (cmd, args) => JSON.stringify({ id: 1, cmd, args });
    const attempt = async (target, token, cmd, args) => {
      try {
        const r = await fetch(target + '/__palox__/ipc', {
          method: 'POST',
          credentials: 'include',
          headers: { 'Content-Type': 'application/json', 'X-Palox-Token': token },
          body: body(cmd, args),
        });
        return (await r.json()).error ?? 'answered';
      } catch (e) {
        return 'refused: ' + e.name;
      }
    };
    const out = {
      ownDoorNoToken: await attempt('', '', 'is_autostart_launch', {}),
      ownDoorGuess: await attempt('', 'f'.repeat(32), 'set_minimise_to_tray', { enabled: true }),
      mainDoor: await attempt(mainOrigin, '', 'is_autostart_launch', {}),
    };
    if (hasBridge) {
      const { invoke } = window.__PALOX__.core;
      const asGlance = (cmd, args) => invoke(cmd, args).then(() => 'answered', (e) => e);
      out.bridgeAutostart = await asGlance('is_autostart_launch', {});
      out.bridgeTray = await asGlance('set_minimise_to_tray', { enabled: true });
      out.bridgePing = await asGlance('collector_ping_now', {});
      out.ownSnapshot = await invoke('get_glance_snapshot', {}).then((s) => Object.keys(s).sort().join(','), (e) => e);
      out.ownEvents = await invoke('set_glance_events', { enabled: false }).then((v) => v, (e) => e);
    }
    return out;
  }, [main.origin, hasGlancePage]);

  assert.equal(answers.ownDoorNoToken, 'forbidden');
  assert.equal(answers.ownDoorGuess, 'forbidden');
  assert.match(answers.mainDoor, /^refused/);
  if (hasGlancePage) {
    assert.equal(answers.bridgeAutostart, 'Command is_autostart_launch not allowed by ACL');
    assert.equal(answers.bridgeTray, 'Command set_minimise_to_tray not allowed by ACL');
    assert.equal(answers.bridgePing, 'Command collector_ping_now not allowed by ACL');
    assert.equal(answers.ownSnapshot,
      'collecting,dark,latencyGoodMs,latencyPoorMs,online,points,publicIp,sessionName,state,strings,terminalName');
    assert.equal(answers.ownEvents, null);
  }
});

test('the main token works only from the main origin', async () => {
  const call = JSON.stringify({ id: 1, cmd: 'is_autostart_launch', args: {} });
  const json = { 'Content-Type': 'application/json', 'X-Palox-Token': mainToken };
  const fromMain = await post(main.origin, { ...json, Origin: main.origin }, call);
  assert.deepEqual(JSON.parse(fromMain.body), { ok: true, value: false });
  const fromGlance = await post(main.origin, { ...json, Origin: glance.origin }, call);
  assert.equal(fromGlance.status, 403);
  const atGlance = await post(glance.origin, { ...json, Origin: glance.origin }, call);
  assert.equal(atGlance.status, 403);
  // The main page still works after all of the above.
  assert.equal(await mainPage.evaluate(() => window.__PALOX__.core.invoke('is_autostart_launch', {})), false);
});
