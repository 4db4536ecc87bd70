// End to end: while a vacuum of a large database runs, unrelated commands — one refused for a
// missing key, a locale look-up, a web request — are answered before the vacuum ends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import http from 'node:http';
import { join } from 'node:path';
import { bin, startHeadless } from './headless-palox.mjs';
import { skipUnless } from './needs.mjs';

const skip = skipUnless([['/usr/bin/sqlite3', 'sqlite3']]);
let palox, origin, token;

function request(method, target, headers = {}, body) {
  return new Promise((resolve, reject) => {
    // A fresh connection each time: a kept-alive one may be closed by the server's idle time-out
    // while the filler rows are written, and reusing it would read as a hang-up.
    const req = http.request(origin + target, { method, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

const order = [];
async function call(cmd, args = {}) {
  const r = await request('POST', '/__palox__/ipc',
    { 'Content-Type': 'application/json', Origin: origin, 'X-Palox-Token': token }, JSON.stringify({ id: 1, cmd, args }));
  order.push(cmd);
  return JSON.parse(r.body);
}

before(async () => {
  if (skip) return;
  assert.ok(existsSync(bin), `no program at ${bin}`);
  palox = await startHeadless();
  ({ origin } = palox.main);
  const ticket = await request('GET', `${palox.main.path}?token=${palox.main.ticket}`);
  const cookie = ticket.headers['set-cookie'][0].split(';')[0];
  token = (await request('GET', '/index.html', { Cookie: cookie })).body.match(/"token":"([0-9a-f]+)"/)[1];
  assert.equal((await call('get_db_stats_cmd')).ok, true); // the database exists
  // About 600 MB of rows, so that the vacuum takes a while.
  execFileSync('sqlite3', [join(palox.appData, 'palox.db'),
    'CREATE TABLE filler(b BLOB); WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 300000) INSERT INTO filler SELECT randomblob(1000) FROM c;']);
});

after(async () => { await palox?.stop(); });

test('unrelated commands are answered while a vacuum runs', { skip, timeout: 120_000 }, async () => {
  order.length = 0;
  const vacuum = call('vacuum_db_cmd');
  const [refused, locale, web] = await Promise.all([
    call('start_collector', {}), call('get_system_locale'), call('fetch_public_ip'),
  ]);
  assert.match(refused.error, /missing required key pollMs/);
  assert.equal(locale.ok, true);
  assert.equal(web.ok, false); // the service is a closed port; what counts is the answer
  const done = await vacuum;
  assert.equal(done.ok, true, done.error);
  assert.equal(order.at(-1), 'vacuum_db_cmd', `answered in the order ${order.join(', ')}`);
});
