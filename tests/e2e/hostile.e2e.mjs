// Hostile arguments through the loopback IPC endpoint of `palox --headless`, sent as the page's
// bridge sends them (Origin and token): each one answers a clear error and the program lives.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import http from 'node:http';
import { bin, startHeadless } from './headless-palox.mjs';

let palox, origin, token;

function request(method, target, headers = {}, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(origin + target, { method, headers }, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// An IPC call exactly as bridge.js posts it; `body` is the raw JSON text.
async function post(body) {
  const r = await request('POST', '/__palox__/ipc',
    { 'Content-Type': 'application/json', Origin: origin, 'X-Palox-Token': token }, body);
  return { status: r.status, answer: JSON.parse(r.body) };
}
const call = (cmd, args = {}) => post(JSON.stringify({ id: 1, cmd, args }));

before(async () => {
  assert.ok(existsSync(bin), `no program at ${bin}`);
  palox = await startHeadless();
  ({ origin } = palox.main);
  // The ticket buys the cookie; the page document carries the main window's token.
  const ticket = await request('GET', `${palox.main.path}?token=${palox.main.ticket}`);
  assert.equal(ticket.status, 303);
  const cookie = ticket.headers['set-cookie'][0].split(';')[0];
  const page = await request('GET', '/index.html', { Cookie: cookie });
  token = page.body.match(/"token":"([0-9a-f]+)"/)[1];
});

after(async () => {
  await palox?.stop();
});

const deep = (levels) => '['.repeat(levels) + ']'.repeat(levels);
const forged = '[Collector] Dish back online';

const cases = [
  {
    name: 'arguments nested 100,000 levels deep',
    body: () => `{"id":1,"cmd":"get_system_locale","args":{"v":${deep(100000)}}}`,
    status: 400,
    error: (e) => assert.equal(e, 'invalid args: arguments nested deeper than 64 levels'),
  },
  {
    name: 'a 20 MB log line',
    body: () => JSON.stringify({ id: 1, cmd: 'frontend_log', args: { msg: 'x'.repeat(20 << 20) } }),
    status: 200,
    ok: true,
  },
  {
    name: 'control characters in a command name',
    body: () => JSON.stringify({ id: 1, cmd: `no_such\n${forged}\u001b[2J`, args: {} }),
    status: 200,
    error: (e) => {
      assert.match(e, /^Command no_such.* not found$/);
      assert.doesNotMatch(e, /[\u0000-\u001f\u007f]/);
    },
  },
  {
    name: 'control characters in the arguments',
    body: () => JSON.stringify({ id: 1, cmd: 'frontend_log', args: { msg: `page\n${forged}\r\u001b[31m\u0000` } }),
    status: 200,
    ok: true,
  },
  {
    name: 'a port out of range',
    body: () => JSON.stringify({ id: 1, cmd: 'set_device_addresses', args: { dishAddress: '127.0.0.1:99999', routerAddress: null } }),
    status: 200,
    error: (e) => assert.match(e, /dishAddress/),
  },
  {
    name: 'an unknown command',
    body: () => JSON.stringify({ id: 1, cmd: 'no_such_command', args: {} }),
    status: 200,
    error: (e) => assert.equal(e, 'Command no_such_command not found'),
  },
  {
    name: 'a body that is not JSON',
    body: () => '{"cmd":',
    status: 400,
    error: (e) => assert.equal(e, 'bad request'),
  },
];

for (const c of cases) {
  test(`${c.name}: a clear answer, and the program lives`, async () => {
    const { status, answer } = await post(c.body());
    assert.equal(status, c.status);
    if (c.ok) {
      assert.equal(answer.ok, true, JSON.stringify(answer).slice(0, 300));
    } else {
      assert.equal(answer.ok, false);
      assert.equal(typeof answer.error, 'string');
      c.error(answer.error);
    }
    assert.ok(palox.alive());
    const next = await call('get_system_locale');
    assert.equal(next.answer.ok, true);
    assert.equal(typeof next.answer.value, 'string');
  });
}

test('no page text forged a log line of its own', () => {
  assert.ok(palox.log.some((l) => l.startsWith('[Frontend] page')), 'the log line of the page arrived');
  assert.deepEqual(palox.log.filter((l) => l.startsWith(forged)), []);
});
