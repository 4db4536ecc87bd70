// The loopback transport driven by headless Chromium: the page's global object reaches
// commands and plugins, receives events, the bridge refuses calls without the token or
// from another origin, and SIGTERM ends the program promptly with connections open.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import http from 'node:http';
import { chromium } from 'playwright-core';
import { bin, identifier, startHeadless } from './headless-palox.mjs';

let palox, home, browser, page, url, origin;

function request(method, target, headers = {}, body, agent) {
  return new Promise((resolve, reject) => {
    const req = http.request(origin + target, { method, headers, agent }, (res) => {
      let data = '';
      res.on('data', (d) => (data += d));
      res.on('end', () => resolve({ status: res.statusCode, body: data }));
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

before(async () => {
  assert.ok(existsSync(bin), `no program at ${bin}`);
  palox = await startHeadless();
  ({ home } = palox);
  ({ url, origin } = palox.main);
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => Boolean(window.__PALOX__ && window.__PALOX__.core));
});

after(async () => {
  await browser?.close();
  await palox?.stop();
});

test('the token leaves the address bar and the page gets the global object', async () => {
  assert.equal(new URL(page.url()).search, '');
  assert.equal(await page.evaluate(() => typeof window.__PALOX__.core.invoke), 'function');
});

test('own commands reach the dispatcher; unknown names are rejected', async () => {
  const answers = await page.evaluate(async () => {
    const { invoke } = window.__PALOX__.core;
    const own = await invoke('is_autostart_launch', {});
    const unknown = await invoke('no_such_command', {}).then(() => 'resolved', (e) => e);
    return { own, unknown };
  });
  assert.equal(answers.own, false);
  assert.equal(answers.unknown, 'Command no_such_command not found');
});

test('plugin commands answer through the access table', async () => {
  const r = await page.evaluate(async () => {
    const p = window.__PALOX__;
    const version = await p.app.getVersion();
    // A file of its own: the page's start-up writes config.json at the same time.
    await p.fs.mkdir('sessions', { baseDir: 'AppData', recursive: true });
    await p.fs.writeTextFile('sessions/probe.json', '{"version":26}', { baseDir: 'AppData' });
    const text = await p.fs.readTextFile('sessions/probe.json', { baseDir: 'AppData' });
    const outside = await p.fs.readTextFile('sessions/../../escape.txt', { baseDir: 'AppData' }).catch((e) => e);
    const exit = await p.core.invoke('plugin:process|exit', {}).catch((e) => e);
    const updater = await p.core.invoke('plugin:updater|check', {}).catch((e) => e);
    const badLink = await p.shell.open('file:///etc/passwd').catch((e) => e);
    return { version, text, outside, exit, updater, badLink, platform: p.os.platform() };
  });
  assert.equal(r.version, '1.0.14');
  assert.equal(r.text, '{"version":26}');
  assert.equal(readFileSync(path.join(home, 'data', identifier, 'sessions', 'probe.json'), 'utf8'), '{"version":26}');
  assert.equal(r.outside, 'forbidden path: ' + path.join(home, 'data', 'escape.txt'));
  assert.equal(r.exit, 'Command plugin:process|exit not allowed by ACL');
  // The updater asks the feed, which the start helper puts on a closed loopback port; the page
  // is told the kind of failure, for the page to word (the transport's own text goes to the log).
  assert.equal(r.updater, '[failure:unreachable]');
  assert.match(r.badLink, /only http, https and mailto/);
  assert.equal(r.platform, 'linux');
});

test('events reach the page that listens, and stop after unlisten', async () => {
  const got = await page.evaluate(async () => {
    const p = window.__PALOX__;
    const seen = [];
    let resolveFirst;
    const first = new Promise((r) => (resolveFirst = r));
    const unlisten = await p.event.listen('e2e:ping', (e) => {
      seen.push(e.payload);
      resolveFirst();
    });
    await p.event.emit('e2e:ping', { n: 1 });
    await first;
    await unlisten();
    await p.event.emit('e2e:ping', { n: 2 });
    await new Promise((r) => setTimeout(r, 300));
    return seen;
  });
  assert.deepEqual(got, [{ n: 1 }]);
});

test('calls without the token or from another origin are refused', async () => {
  const html = await page.content();
  const token = html.match(/"token":"([0-9a-f]+)"/)[1];
  const body = JSON.stringify({ id: 1, cmd: 'plugin:app|version', args: {} });
  const json = { 'Content-Type': 'application/json' };

  const good = await request('POST', '/__palox__/ipc', { ...json, Origin: origin, 'X-Palox-Token': token }, body);
  assert.equal(good.status, 200);
  assert.deepEqual(JSON.parse(good.body), { ok: true, value: '1.0.14' });

  const noToken = await request('POST', '/__palox__/ipc', { ...json, Origin: origin }, body);
  assert.equal(noToken.status, 403);
  const wrongToken = await request('POST', '/__palox__/ipc', { ...json, Origin: origin, 'X-Palox-Token': 'f'.repeat(32) }, body);
  assert.equal(wrongToken.status, 403);
  const otherOrigin = await request('POST', '/__palox__/ipc', { ...json, Origin: 'http://evil.example', 'X-Palox-Token': token }, body);
  assert.equal(otherOrigin.status, 403);
  const noOrigin = await request('POST', '/__palox__/ipc', { ...json, 'X-Palox-Token': token }, body);
  assert.equal(noOrigin.status, 403);

  assert.equal((await request('GET', '/index.html')).status, 403);
  assert.equal((await request('GET', '/index.html?token=' + '0'.repeat(32))).status, 403);
  assert.equal((await request('GET', '/__palox__/events?w=bad')).status, 403);

  // A page of another origin is stopped by the Origin check even with the token.
  const other = await browser.newPage();
  await other.goto('about:blank');
  const crossSite = await other.evaluate(
    ([target, t]) =>
      fetch(target + '/__palox__/ipc', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Palox-Token': t },
        body: JSON.stringify({ id: 1, cmd: 'plugin:app|version', args: {} }),
      }).then((r) => r.status, (e) => 'blocked: ' + e.message),
    [origin, token],
  );
  assert.notEqual(crossSite, 200);
  await other.close();
});

test('SIGTERM ends the program promptly with an idle keep-alive connection and an event stream open', async () => {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const held = (await page.context().cookies()).find((c) => c.name === 'palox_main');
  const cookie = `palox_main=${held.value}`;
  assert.equal((await request('GET', '/index.html', { Cookie: cookie }, undefined, agent)).status, 200);
  // The agent now holds an idle connection; the page holds its event stream.
  const took = await palox.stop();
  agent.destroy();
  assert.ok(took < 2000, `SIGTERM took ${took} ms`); // a generous ceiling; it took 3-5 s before
});
