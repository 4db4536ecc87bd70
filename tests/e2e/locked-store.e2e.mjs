// End to end: another process holds palox.db locked for writing. The page's store write waits
// for the lock, and meanwhile the page's other calls, the store's reads among them, keep
// answering; once the lock goes the write is stored.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { invokeInPage, readFixture, skip, startEnvironment } from './router-env.mjs';

let env;
let locker;

before(async () => {
  if (skip) return;
  env = await startEnvironment({ dish: await readFixture('dish.json'), router: await readFixture('router.json') });
});

after(async () => {
  locker?.kill('SIGTERM');
  await env?.stop();
});

// Starts sqlite3 on the program's database inside a write transaction; resolves once it holds it.
function holdWriteLock(file) {
  locker = spawn('sqlite3', [file], { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  return new Promise((resolve, reject) => {
    locker.stdout.on('data', (d) => {
      out += d;
      if (out.includes('held')) resolve();
    });
    locker.stderr.on('data', (d) => reject(new Error(`sqlite3: ${d}`)));
    locker.on('error', reject);
    locker.stdin.write("PRAGMA busy_timeout = 10000;\nBEGIN IMMEDIATE;\nSELECT 'held';\n");
  });
}

test('a database locked by another process holds up no page call but the write that waits for it', { skip, timeout: 60_000 }, async () => {
  const before = await invokeInPage(env.page, 'list_sessions_cmd', {});
  assert.equal(before.error, undefined, before.error);
  await holdWriteLock(join(env.appData, 'palox.db'));

  let settled = false;
  const write = invokeInPage(env.page, 'create_session_bookmark', {
    id: 'locked-store-1', deviceId: 'PLX-locked', name: 'Written after the lock', startTime: Date.now(),
  }).finally(() => { settled = true; });
  const answers = [];
  for (let i = 0; i < 3; i += 1) {
    // The store's own reads too: they never wait behind a write that waits for the lock.
    for (const [name, args] of [['get_system_locale', {}], ['get_collector_status', {}], ['get_device_id', {}],
      ['list_sessions_cmd', {}], ['query_vozedudoz_bounds_cmd', { deviceId: 'PLX-locked' }]]) {
      const answer = await invokeInPage(env.page, name, args);
      assert.equal(answer.error, undefined, `${name}: ${answer.error}`);
      answers.push(settled);
    }
  }
  // Every call above was answered while the write still waited for the lock.
  assert.deepEqual(answers, answers.map(() => false));
  assert.equal(settled, false);

  const exited = new Promise((resolve) => locker.once('exit', resolve));
  locker.stdin.end('COMMIT;\n');
  await exited;
  const written = await write;
  assert.equal(written.error, undefined, written.error);
  const { value } = await invokeInPage(env.page, 'list_sessions_cmd', {});
  const sessions = typeof value === 'string' ? JSON.parse(value) : value;
  assert.equal(sessions.find((s) => s.id === 'locked-store-1')?.name, 'Written after the lock');
});

// The collector's samples cannot be written while the lock stands: the page says so, with the
// reason and the samples waiting, and says again when they are written.
test('a locked database: the banner says the recording is not being saved, then that it is saved again', { skip, timeout: 120_000 }, async () => {
  const banner = () => env.page.evaluate(() => {
    const b = document.getElementById('store-banner');
    if (b.classList.contains('hidden')) return null;
    return { text: document.getElementById('store-banner-text').textContent, resumed: b.classList.contains('resumed') };
  });
  await holdWriteLock(join(env.appData, 'palox.db'));
  await env.page.waitForFunction(() => {
    const b = document.getElementById('store-banner');
    return !b.classList.contains('hidden') && !b.classList.contains('resumed') && b.getClientRects().length > 0;
  }, null, { timeout: 60_000 });
  const blocked = await banner();
  const waiting = Number(blocked.text.match(/^Recording is not being saved: another program has locked the database\. Samples waiting: (\d+)$/)?.[1]);
  assert.ok(waiting > 0, blocked.text);

  const exited = new Promise((resolve) => locker.once('exit', resolve));
  locker.stdin.end('COMMIT;\n');
  await exited;
  await env.page.waitForFunction(() => document.getElementById('store-banner').classList.contains('resumed'), null, { timeout: 60_000 });
  const resumed = await banner();
  const written = Number(resumed.text.match(/^Recording is being saved again\. Waiting samples written: (\d+)$/)?.[1]);
  assert.ok(written >= waiting, `${written} written, ${waiting} were waiting`);
});
