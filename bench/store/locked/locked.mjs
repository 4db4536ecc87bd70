#!/usr/bin/env node
// The page's calls while another program holds palox.db locked for writing, beside the same
// calls with the file free. `palox --headless` records the fake terminal; the probe makes the
// page's calls over the loopback bridge as the page does: the store's reads and the collector's
// status one after another, and a marker written every second. It prints the slowest read under
// the lock beside the unlocked median, and how long after the lock began the page heard that
// the recording is not being saved, beside the collector's flush period. Counts (every read
// answered, the page told, every marker stored once the lock went) fail the run.
//   node bench/store/locked/locked.mjs [--lock-s=25] [--idle-s=8]
import { spawn } from 'node:child_process';
import http from 'node:http';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { bin } from '../../../tests/e2e/headless-palox.mjs';
import { FAKE, startPaloxOnFakeTerminal } from '../../../tests/e2e/fake-terminal-palox.mjs';

const arg = (name, fallback) => Number(process.argv.find((a) => a.startsWith(`--${name}=`))?.split('=')[1] ?? fallback);
const LOCK_S = arg('lock-s', 25);
const IDLE_S = arg('idle-s', 8); // the unlocked reads and markers before the lock
const TIME_GOAL = 10; // slowest read under the lock within 10 × the unlocked median
const FLUSH_PERIOD_MS = 10_000; // the collector writes its samples every 10 s
const PACE_MS = 20;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const say = (line) => console.log(`[store-locked] ${line}`);

if (!existsSync(bin) || !existsSync(FAKE)) {
  say(`skipped: no program at ${bin} or ${FAKE}`);
  process.exit(process.env.CI === 'true' ? 1 : 77);
}

const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
  say(`  ${ok ? 'ok' : 'FAILED'}: ${what}`);
};

const children = [];
const palox = await startPaloxOnFakeTerminal(children);
const { origin } = palox.main;
const agent = new http.Agent({ keepAlive: true, maxSockets: 6 }); // as a browser holds one host
let locker;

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

let token;
{
  const ticket = await request('GET', `${palox.main.path}?token=${palox.main.ticket}`);
  const cookie = ticket.headers['set-cookie'][0].split(';')[0];
  token = (await request('GET', '/index.html', { Cookie: cookie })).body.match(/"token":"([0-9a-f]+)"/)[1];
}
const headers = { 'Content-Type': 'application/json', Origin: origin, 'X-Palox-Token': token };
async function invoke(cmd, args = {}) {
  const r = await request('POST', '/__palox__/ipc', headers, JSON.stringify({ id: 1, cmd, args }));
  const answer = JSON.parse(r.body);
  if (r.status !== 200 || !answer.ok) throw new Error(`${cmd}: ${answer.error ?? r.status}`);
  return answer.value;
}

// The page's event stream, on a connection of its own; each event's arrival time.
const events = [];
const stream = http.get(`${origin}/__palox__/events?w=${token}`, { headers: { Origin: origin } }, (res) => {
  let buffered = '';
  res.on('data', (d) => {
    buffered += d;
    let end;
    while ((end = buffered.indexOf('\n\n')) >= 0) {
      const block = buffered.slice(0, end);
      buffered = buffered.slice(end + 2);
      const data = block.split('\n').find((l) => l.startsWith('data: '));
      if (data) events.push({ at: performance.now(), ...JSON.parse(data.slice(6)) });
    }
  });
});
stream.on('error', () => {});
const eventAfter = (name, t) => events.find((e) => e.event === name && e.at >= t);

// Holds the database's write lock from another process; resolves once it is held.
function holdWriteLock(file) {
  locker = spawn('sqlite3', [file], { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  return new Promise((resolve, reject) => {
    locker.stdout.on('data', (d) => {
      out += d;
      if (out.includes('held')) resolve(performance.now());
    });
    locker.stderr.on('data', (d) => reject(new Error(`sqlite3: ${d}`)));
    locker.on('error', reject);
    locker.stdin.write("PRAGMA busy_timeout = 10000;\nBEGIN IMMEDIATE;\nSELECT 'held';\n");
  });
}
async function releaseLock() {
  const exited = new Promise((resolve) => locker.once('exit', resolve));
  locker.stdin.end('COMMIT;\n');
  await exited;
  return performance.now();
}

const reads = [['list_sessions_cmd', {}], ['get_collector_status', {}], ['query_vozedudoz_bounds_cmd', { deviceId: 'PLX-probe' }],
  ['get_session_markers_cmd', { sessionId: 'probe-session' }]];
// The page's reads one after another until `until()` holds; each answer's time in ms.
async function readLoop(until) {
  const times = [];
  let failed = 0;
  for (let i = 0; !until(); i += 1) {
    const [cmd, args] = reads[i % reads.length];
    const started = performance.now();
    try {
      await invoke(cmd, args);
      times.push(performance.now() - started);
    } catch {
      failed += 1;
    }
    await sleep(PACE_MS);
  }
  return { times, failed, slowest: Math.max(...times) };
}
// A marker every second, each awaited as the page awaits its own writes.
async function markerLoop(until, tag) {
  let sent = 0;
  let failed = 0;
  while (!until()) {
    sent += 1;
    await invoke('insert_session_marker', { sessionId: 'probe-session', timestamp: Date.now(), markerType: 'note', label: `${tag}-${sent}` })
      .catch(() => { failed += 1; });
    await sleep(1000);
  }
  return { sent, failed };
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

try {
  for (const event of ['collector:store-blocked', 'collector:store-resumed'])
    await invoke('plugin:event|listen', { event, target: { kind: 'Any' } });
  await invoke('set_collector_ui_events', { enabled: true });
  // As the page does at its start: the devices at the addresses of its settings (the fake terminal).
  const { network } = JSON.parse(readFileSync(join(palox.appData, 'config.json'), 'utf8'));
  await invoke('set_device_addresses', { dishAddress: network.dishAddress, routerAddress: network.routerAddress });
  await invoke('create_session_bookmark', { id: 'probe-session', deviceId: 'PLX-probe', name: 'probe', startTime: Date.now() });
  await invoke('start_collector', { pollMs: 1000, deviceId: 'PLX-probe' });
  // Until the first flush is stored (the collector flushes every 10 s).
  const json = (value) => (typeof value === 'string' ? JSON.parse(value) : value);
  const flushed = async () => {
    const { deviceId } = json(await invoke('get_collector_status'));
    return json(await invoke('query_vozedudoz_bounds_cmd', { deviceId }))[0] > 0;
  };
  const flushBy = performance.now() + 60_000;
  while (!(await flushed()) && performance.now() < flushBy) await sleep(200);
  if (!(await flushed())) say('no flush stored within 60 s');

  const idleEnd = performance.now() + IDLE_S * 1000;
  const idleMarkers = markerLoop(() => performance.now() > idleEnd, 'idle');
  const idle = await readLoop(() => performance.now() > idleEnd);
  const idleWrites = await idleMarkers;
  const idleMs = median(idle.times);
  say(`unlocked: ${idle.times.length} reads, median ${idleMs.toFixed(2)} ms, slowest ${idle.slowest.toFixed(2)} ms`);

  const lockedAt = await holdWriteLock(join(palox.appData, 'palox.db'));
  const lockEnd = lockedAt + LOCK_S * 1000;
  const lockedMarkers = markerLoop(() => performance.now() > lockEnd, 'locked');
  const locked = await readLoop(() => performance.now() > lockEnd);
  const markers = await lockedMarkers;
  const releasedAt = await releaseLock();
  const ratio = locked.slowest / idleMs;
  say(`locked ${LOCK_S} s: ${locked.times.length} reads answered, ${locked.failed} failed; slowest ${locked.slowest.toFixed(2)} ms`
    + ` = ${ratio.toFixed(1)} × unlocked  goal ≤ ${TIME_GOAL} × ${ratio <= TIME_GOAL ? 'met' : 'MISSED'}`);
  say(`locked: ${markers.sent} markers sent, ${markers.failed} of them failed on the lock`);
  const blocked = eventAfter('collector:store-blocked', lockedAt);
  const delay = blocked ? blocked.at - lockedAt : Infinity;
  say(`"not being saved" came ${(delay / 1000).toFixed(1)} s after the lock began`
    + `  goal ≤ one flush period (${FLUSH_PERIOD_MS / 1000} s) ${delay <= FLUSH_PERIOD_MS ? 'met' : 'MISSED'}`);
  if (!blocked) {
    say(`events seen: ${[...new Set(events.map((e) => e.event))].join(', ') || 'none'}`);
    say(`collector log: ${palox.log.filter((l) => l.includes('[Collector]')).slice(-5).join(' | ')}`);
  }
  check(locked.failed === 0, `every read answered under the lock (${locked.failed} failed)`);
  check(Boolean(blocked), 'the page was told the recording is not being saved');

  const deadline = performance.now() + 30_000;
  while (!eventAfter('collector:store-resumed', releasedAt) && performance.now() < deadline) await sleep(100);
  const resumed = eventAfter('collector:store-resumed', releasedAt);
  check(Boolean(resumed), 'the page was told the recording is saved again');
  if (resumed) say(`"saved again" came ${((resumed.at - releasedAt) / 1000).toFixed(1)} s after the lock ended`);
  const value = await invoke('get_session_markers_cmd', { sessionId: 'probe-session' });
  const stored = (typeof value === 'string' ? JSON.parse(value) : value).length;
  const answered = idleWrites.sent - idleWrites.failed + markers.sent - markers.failed;
  check(stored === answered, `every marker answered as written is stored (${stored} of ${answered})`);
  check(palox.alive(), 'the program lives');
} catch (error) {
  failures.push(error.message);
  say(`could not run: ${error.stack}`);
} finally {
  locker?.kill('SIGTERM');
  stream.destroy();
  agent.destroy();
  await palox.stop();
  for (const c of children) c.kill?.('SIGTERM');
}
say(failures.length === 0 ? 'all counts held' : `${failures.length} failed: ${failures.join('; ')}`);
process.exit(failures.length === 0 ? 0 : 1);
