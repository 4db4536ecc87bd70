// The loopback bridge of `palox --headless` under other local processes: the printed ticket
// buys one cookie, idle half-open connections hold up no page call, a burst of 500 calls is
// all answered, strangers that reconnect whenever they are cut are never cut to make room.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { bin, startHeadless } from './headless-palox.mjs';

let palox, origin, port, token, cookie;
const agent = new http.Agent({ keepAlive: false, maxSockets: Infinity });

function request(method, target, headers = {}, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(origin + target, { method, headers, agent }, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// A call exactly as the page's bridge posts it.
async function call(cmd, args = {}) {
  const r = await request('POST', '/__palox__/ipc',
    { 'Content-Type': 'application/json', Origin: origin, 'X-Palox-Token': token }, JSON.stringify({ id: 1, cmd, args }));
  return { status: r.status, answer: JSON.parse(r.body) };
}

before(async () => {
  assert.ok(existsSync(bin), `no program at ${bin}`);
  palox = await startHeadless();
  ({ origin } = palox.main);
  port = Number(new URL(origin).port);
  const ticket = await request('GET', `${palox.main.path}?token=${palox.main.ticket}`);
  assert.equal(ticket.status, 303);
  cookie = ticket.headers['set-cookie'][0].split(';')[0];
  const page = await request('GET', '/index.html', { Cookie: cookie });
  token = page.body.match(/"token":"([0-9a-f]+)"/)[1];
});

after(async () => {
  agent.destroy();
  await palox?.stop();
});

test('the printed ticket buys the cookie once; the cookie is not the ticket', async () => {
  assert.notEqual(cookie.split('=')[1], palox.main.ticket);
  const again = await request('GET', `${palox.main.path}?token=${palox.main.ticket}`);
  assert.equal(again.status, 403);
  assert.equal(again.headers['set-cookie'], undefined);
  assert.equal((await request('GET', '/index.html', { Cookie: `palox_main=${palox.main.ticket}` })).status, 403);
  // The browser that holds the cookie may open the printed address again.
  const reopened = await request('GET', `${palox.main.path}?token=${palox.main.ticket}`, { Cookie: cookie });
  assert.equal(reopened.status, 303);
  assert.equal(reopened.headers['set-cookie'], undefined);
});

test('40 idle half-open connections leave page calls answering at once, and are dropped', async () => {
  const idle = await Promise.all(Array.from({ length: 40 }, () => new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1', () => { s.write('GET /index.html HT'); resolve(s); });
    s.on('error', reject);
  })));
  let droppedBeforeAnswers = 0;
  const closed = idle.map((s) => new Promise((resolve) => s.on('close', () => { droppedBeforeAnswers += 1; resolve(); })));
  for (let i = 0; i < 10; i += 1) {
    const { status, answer } = await call('get_system_locale');
    assert.equal(status, 200);
    assert.equal(answer.ok, true);
  }
  // Answered while every idle connection still stands: the calls did not wait for the server to drop them.
  assert.equal(droppedBeforeAnswers, 0, 'page calls were answered only after idle connections were dropped');
  // The server ends connections that never finish their request.
  await Promise.all(closed);
});

test('500 concurrent calls are all answered', async () => {
  const answers = await Promise.allSettled(Array.from({ length: 500 }, () => call('get_system_locale')));
  const failed = answers.filter((a) => a.status !== 'fulfilled' || a.value.status !== 200 || !a.value.answer.ok);
  assert.equal(failed.length, 0, `${failed.length} of 500 calls failed: ${failed.slice(0, 3).map((a) => a.reason?.message ?? a.value?.status).join(', ')}`);
});

// Strangers that connect again whenever they are cut, 2,000 of them sending a head a byte at
// a time: the server reads their heads side by side without a thread each, so it never has
// to cut one to make room, and the page's calls are answered meanwhile.
test('2,000 strangers that reconnect as soon as they are cut: page calls answered, no stranger cut to make room', async () => {
  let ending = false;
  let reconnects = 0;
  const cutYoung = []; // lifetimes (ms) of strangers cut before the whole-request deadline could end them
  const open = new Set();
  const connect = () => new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1', () => {
      s.connectedAt = Date.now();
      s.write('GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ');
      s.trickle = setInterval(() => { if (!s.destroyed) s.write('a'); }, 1000);
      resolve();
    });
    open.add(s);
    s.on('error', () => {});
    s.on('close', () => {
      clearInterval(s.trickle);
      open.delete(s);
      if (ending) return;
      const lived = Date.now() - (s.connectedAt ?? Date.now());
      if (lived < 4000) cutYoung.push(lived);
      if (reconnects++ < 20_000) connect();
    });
  });
  try {
    await Promise.all(Array.from({ length: 2000 }, connect));
    for (let i = 0; i < 10; i += 1) {
      const { status, answer } = await call('get_system_locale');
      assert.equal(status, 200);
      assert.equal(answer.ok, true);
    }
  } finally {
    ending = true;
    for (const s of open) s.destroy();
  }
  assert.deepEqual(cutYoung, [], `${cutYoung.length} strangers were cut to make room`);
});
