#!/usr/bin/env node
// The loopback bridge of `palox --headless` behind hostile local processes, each load in turn:
// half-sent requests, slow-loris connections that trickle a header byte a second, concurrent
// 50 MB bodies without a token, a burst of large bodies from the page itself, strangers that
// connect again as soon as the bridge cuts them (slow-loris, half-sent, and a request that
// announces a 1 MB body, sends three bytes of it and holds its socket open after the answer for a
// second, as a client that ignores the end of the connection does), and connections
// with the page's cookie that ask for a large asset and never read it. The page's calls go on
// meanwhile; the probe prints the slowest answer beside the unloaded median and the program's
// peak and held memory beside its resting memory, each goal met or MISSED. Counts and order
// (every page call answered while the hostile connections stand, every stranger refused) fail
// the run.
//   node bench/shell/bridge/hostile.mjs [--connections=600] [--bodies=30] [--body-mb=50]
//                                       [--page-bodies=5] [--page-body-mb=20] [--reconnecting=2000]
//                                       [--load-s=10] [--asset-readers=200] [--asset=/js/vendor/cesium/Cesium.js]
//                                       [--settle-s=1.5] [--kept-alive] [--trickle-s=1]
//                                       [--program-cpus=6,7] [--hostile-cpus=2-5] [--bare] [--metrics]
// --trickle-s: the slow-loris connections send a byte this many seconds apart.
// --program-cpus and --hostile-cpus pin the program and the hostile processes to cores of their
// own (taskset lists): sharing cores, a hostile process's own bursts (its garbage collector's
// threads on every core at a wave of reconnections) delay the program's threads as they would
// any program's, which is not what the probe measures.
// --bare: after each page call, the same call to a bare server on the program's cores (the bridge's
// HTTP library alone, build/bench/shell/bridge/bridge_bare_server), which no hostile process
// touches: its slowest answer over the same seconds is the machine's own noise, printed beside the
// program's.
// --metrics: the same loads against the metrics endpoint (the program started with
// --metrics-listen on a loopback port): the timed calls are scrapes of /metrics, every request
// asks for /metrics, the strangers' bodies are refused 404 from their head, the page's own bodies
// are not sent, and the page's door is asked once more at the end.
import { spawn, spawnSync } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { bin, buildDir, startHeadless } from '../../../tests/e2e/headless-palox.mjs';

const arg = (name, fallback) => Number(process.argv.find((a) => a.startsWith(`--${name}=`))?.split('=')[1] ?? fallback);
const CONNECTIONS = arg('connections', 600);
const BODIES = arg('bodies', 30);
const BODY_MB = arg('body-mb', 50);
const PAGE_BODIES = arg('page-bodies', 5);
const PAGE_BODY_MB = arg('page-body-mb', 20);
const RECONNECTING = arg('reconnecting', 2000);
const LOAD_S = arg('load-s', 10);
const TRICKLE_MS = arg('trickle-s', 1) * 1000;
const ASSET_READERS = arg('asset-readers', 200);
const TIME_GOAL = 10; // slowest loaded answer within 10 × the unloaded median
// Memory against the resting memory of the same run (about 65 MB here):
const RSS_GOAL = 2; // peak within 2 × resting
const BACK_GOAL = 1.15; // and back to within 1.15 × resting
const BACK_S = 10; // this long after the load ends
const SETTLE_S = arg('settle-s', 1.5); // the pause before the resting and held memory are read
const PACE_MS = 20; // the page's calls follow one another at this pace under a load
const text = (name) => process.argv.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
const ASSET = text('asset') ?? '/js/vendor/cesium/Cesium.js';
// --only=slow-loris,asset-readers runs just those loads (names as the roles below).
const ONLY = text('only')?.split(',');
const PROGRAM_CPUS = text('program-cpus');
const HOSTILE_CPUS = text('hostile-cpus');
const METRICS = process.argv.includes('--metrics');
const runs = (load) => (!ONLY || ONLY.includes(load)) && !(METRICS && load === 'page-bodies');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const role = text('role');
if (role) {
  await runHostile(role, Number(text('port')), text('origin'), text('cookie'));
  process.exit(0);
}

if (!existsSync(bin)) {
  console.log(`[bridge-hostile] skipped: no program at ${bin}`);
  process.exit(process.env.CI === 'true' ? 1 : 77);
}

const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
  console.log(`[bridge-hostile]   ${ok ? 'ok' : 'FAILED'}: ${what}`);
};
const mb = (kb) => kb / 1024;

async function freePort() {
  const server = net.createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port: free } = server.address();
  await new Promise((r) => server.close(r));
  return free;
}
const metricsPort = METRICS ? await freePort() : 0;
const palox = await startHeadless(METRICS ? { args: ['--metrics-listen', `127.0.0.1:${metricsPort}`] } : {});
const doorOrigin = palox.main.origin;
// Where the loads and the timed calls go: the page's door, or the metrics endpoint.
const origin = METRICS ? `http://127.0.0.1:${metricsPort}` : doorOrigin;
const port = Number(new URL(origin).port);
const pid = palox.proc.pid;
if (PROGRAM_CPUS) {
  // Every thread it has; those it starts later inherit the mask.
  const pinned = spawnSync('taskset', ['-a', '-p', '-c', PROGRAM_CPUS, String(pid)], { encoding: 'utf8' });
  if (pinned.status !== 0) throw new Error(`taskset failed: ${pinned.stderr}`);
}
if (PROGRAM_CPUS || HOSTILE_CPUS)
  console.log(`[bridge-hostile] the program on cores ${PROGRAM_CPUS ?? 'any'}, the hostile processes on ${HOSTILE_CPUS ?? 'any'}`);
const agent = new http.Agent({ keepAlive: false, maxSockets: Infinity });
// --kept-alive: the page's calls on one kept-alive connection, as the page's own browser makes
// them; without it each call comes on a new connection, behind whatever else is being accepted.
const pageAgent = process.argv.includes('--kept-alive') ? new http.Agent({ keepAlive: true, maxSockets: 1 }) : agent;

function request(method, target, headers = {}, body, via = agent, to = origin) {
  return new Promise((resolve, reject) => {
    const req = http.request(to + target, { method, headers, agent: via }, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// /proc/<pid>/status fields in kB; the peak (VmHWM) restarts from the current size on "5" to clear_refs.
const status = (field) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+)`, 'm'))[1]);
function restartPeak() {
  try {
    writeFileSync(`/proc/${pid}/clear_refs`, '5');
    return true;
  } catch {
    return false;
  }
}
// The peak over a load: the kernel's own when it can be restarted, else samples every 10 ms.
// The program's CPU time in ms (user and system) and when it was read, from the start of a load.
const cpuMs = () => readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ').slice(11, 13)
  .reduce((sum, ticks) => sum + Number(ticks) * 10, 0);
let loadCpu = { cpu: 0, at: 0 };
function watchPeak() {
  loadCpu = { cpu: cpuMs(), at: Date.now() };
  const kernel = restartPeak();
  let sampled = status('VmRSS');
  const timer = setInterval(() => { sampled = Math.max(sampled, status('VmRSS')); }, 10);
  return () => {
    clearInterval(timer);
    return Math.max(sampled, kernel ? status('VmHWM') : 0);
  };
}

let token, cookie;
{
  const ticket = await request('GET', `${palox.main.path}?token=${palox.main.ticket}`, {}, undefined, agent, doorOrigin);
  cookie = ticket.headers['set-cookie'][0].split(';')[0];
  token = (await request('GET', '/index.html', { Cookie: cookie }, undefined, agent, doorOrigin)).body.match(/"token":"([0-9a-f]+)"/)[1];
}
const pageHeaders = { 'Content-Type': 'application/json', Origin: doorOrigin, 'X-Palox-Token': token };

const bare = process.argv.includes('--bare') ? await startBare() : null;
// Its calls come as the page's do: on new connections, or on one kept-alive connection of their own.
const bareAgent = pageAgent === agent ? agent : new http.Agent({ keepAlive: true, maxSockets: 1 });

// One call as the page's bridge makes it; its answer time in ms, or null when it failed.
async function pageCall(to = origin, via = pageAgent) {
  const started = performance.now();
  if (METRICS && to === origin) return scrape(via);
  try {
    const r = await request('POST', '/__palox__/ipc', pageHeaders, JSON.stringify({ id: 1, cmd: 'get_system_locale', args: {} }),
      via, to);
    return r.status === 200 && JSON.parse(r.body).ok === true ? performance.now() - started : null;
  } catch {
    return null;
  }
}
// One scrape as Prometheus makes it; its answer time in ms, or null when it failed.
async function scrape(via) {
  const started = performance.now();
  try {
    const r = await request('GET', '/metrics', { Accept: 'text/plain' }, undefined, via);
    return r.status === 200 && r.body.includes('\npalox_collector_running ') ? performance.now() - started : null;
  } catch {
    return null;
  }
}
// Sequential page calls, `pace` ms apart, until `until()` holds (at least `min` of them).
async function pageCalls(until, { min = 20, pace = PACE_MS } = {}) {
  const times = [];
  const bareTimes = [];
  let failed = 0;
  let slowestAt = 0;
  const started = performance.now();
  while (times.length + failed < min || !(await until())) {
    const at = performance.now() - started;
    const t = await pageCall();
    if (t === null) failed += 1;
    else {
      if (t > Math.max(...times, 0)) slowestAt = at;
      times.push(t);
    }
    if (bare) bareTimes.push(await pageCall(bare.origin, bareAgent));
    if (pace) await sleep(pace);
  }
  return { times, bareTimes, failed, slowest: Math.max(...times), slowestAt };
}

// The bare server, in a process of its own on the program's cores.
async function startBare() {
  const server = path.join(buildDir, 'bench/shell/bridge/bridge_bare_server');
  if (!existsSync(server)) throw new Error(`--bare: no ${server}`);
  const command = [server];
  if (PROGRAM_CPUS) command.unshift('taskset', '-c', PROGRAM_CPUS);
  const child = spawn(command[0], command.slice(1), { stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`--bare: ${server} ended with ${code} before it listened`)));
  });
  return { child, origin: `http://127.0.0.1:${JSON.parse(line).port}` };
}

// The hostile side runs in a process of its own, as another local program would, so that its
// work does not slow the event loop that times the page's calls. It answers "standing" with
// the count of its connections the server has not closed, and ends on "close".
async function hostile(kind) {
  const command = [process.execPath, fileURLToPath(import.meta.url), `--role=${kind}`, `--port=${port}`,
    `--origin=${origin}`, `--cookie=${cookie}`, ...process.argv.slice(2)];
  if (HOSTILE_CPUS) command.unshift('taskset', '-c', HOSTILE_CPUS);
  const child = spawn(command[0], command.slice(1), { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const messages = [];
  lines.on('line', (line) => {
    const m = JSON.parse(line);
    const w = waiting.findIndex((x) => x.key in m);
    if (w >= 0) waiting.splice(w, 1)[0].resolve(m);
    else messages.push(m);
  });
  const next = (key) => {
    const i = messages.findIndex((m) => key in m);
    if (i >= 0) return Promise.resolve(messages.splice(i, 1)[0]);
    return new Promise((resolve) => waiting.push({ key, resolve }));
  };
  const exited = new Promise((r) => child.once('exit', r));
  await next('ready');
  return {
    next,
    standing: async () => { child.stdin.write('standing\n'); return (await next('standing')).standing; },
    close: async () => {
      child.stdin.end('close\n');
      const end = await next('closed');
      await exited;
      return end;
    },
  };
}

async function settle() {
  await sleep(SETTLE_S * 1000);
  return status('VmRSS');
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
for (let i = 0; i < 10; i += 1) await pageCall(); // warm
// An idle run as long as a load, at the same pace: its slowest call is the machine's own noise.
const idleStarted = Date.now();
const unloaded = await pageCalls(() => Date.now() - idleStarted > LOAD_S * 1000, { min: 30 });
const unloadedMs = median(unloaded.times);
const bareUnloadedMs = bare ? median(unloaded.bareTimes) : 0;
const resting = await settle();
console.log(`[bridge-hostile] unloaded page call (${unloaded.times.length} calls): median ${unloadedMs.toFixed(2)} ms,`
  + ` 99th ${[...unloaded.times].sort((a, b) => a - b)[Math.floor(0.99 * unloaded.times.length)].toFixed(2)} ms,`
  + ` slowest ${unloaded.slowest.toFixed(2)} ms = ${(unloaded.slowest / unloadedMs).toFixed(1)} × median;`
  + ` resting RSS ${mb(resting).toFixed(1)} MB${bare ? `; ${bareLine(unloaded.bareTimes, bareUnloadedMs)}` : ''}`);

// RSS once a second after a load until it is back within BACK_GOAL × resting, for at most BACK_S s.
async function backToResting() {
  const started = Date.now();
  for (;;) {
    const now = status('VmRSS');
    if (now <= BACK_GOAL * resting || Date.now() - started >= BACK_S * 1000) return { held: now, after: (Date.now() - started) / 1000 };
    await sleep(1000);
  }
}
function reportBack(name, back) {
  const over = mb(back.held - resting);
  const ratio = back.held / resting;
  console.log(`[bridge-hostile] ${name}: ${over.toFixed(1)} MB over resting ${back.after.toFixed(0)} s after the load ended`
    + ` = ${ratio.toFixed(2)} × resting  goal ≤ ${BACK_GOAL} × within ${BACK_S} s ${ratio <= BACK_GOAL ? 'met' : 'MISSED'}`);
}

// The bare server's answers over the same seconds, against its own unloaded median.
function bareLine(times, against) {
  const answered = times.filter((t) => t !== null);
  const slowest = Math.max(...answered);
  return `the bare server: median ${median(answered).toFixed(2)} ms, slowest ${slowest.toFixed(2)} ms = ${(slowest / against).toFixed(1)} × its unloaded`
    + `${answered.length < times.length ? `, ${times.length - answered.length} failed` : ''}`;
}

function report(name, calls, peak, held) {
  const ratio = calls.slowest / unloadedMs;
  const over = mb(peak - resting);
  const sorted = [...calls.times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? NaN; // none answered: NaN
  console.log(`[bridge-hostile] ${name}: ${calls.times.length} page calls answered, ${calls.failed} failed;`
    + ` slowest ${calls.slowest.toFixed(2)} ms = ${ratio.toFixed(1)} × unloaded  goal ≤ ${TIME_GOAL} × ${ratio <= TIME_GOAL ? 'met' : 'MISSED'}`
    + ` (median ${at(0.5).toFixed(2)} ms, 99th ${at(0.99).toFixed(2)} ms, slowest ${((calls.slowestAt ?? 0) / 1000).toFixed(2)} s in);`
    + ` the program used ${((cpuMs() - loadCpu.cpu) / (Date.now() - loadCpu.at) * 100).toFixed(0)} % of a core`
    + `${bare ? `; ${bareLine(calls.bareTimes, bareUnloadedMs)}` : ''}`);
  console.log(`[bridge-hostile] ${name}: peak RSS ${mb(peak).toFixed(1)} MB, ${over.toFixed(1)} MB over resting`
    + ` = ${(peak / resting).toFixed(2)} × resting  goal ≤ ${RSS_GOAL} × ${peak <= RSS_GOAL * resting ? 'met' : 'MISSED'}; held after ${mb(held - resting).toFixed(1)} MB over resting`);
}

try {
  // 1. Half-sent requests: a head that stops in the middle.
  if (runs('half-sent')) {
    const peak = watchPeak();
    const h = await hostile('half-sent');
    const calls = await pageCalls(() => true);
    const standing = await h.standing();
    const top = peak();
    await h.close();
    console.log(`[bridge-hostile] half-sent: ${standing} of ${CONNECTIONS} still open when the page's calls were answered`);
    check(calls.failed === 0, `half-sent: every page call answered (${calls.failed} failed)`);
    check(standing > 0, 'half-sent: the page was answered while hostile connections stood');
    report(`${CONNECTIONS} half-sent requests`, calls, top, await settle());
  }

  // 2. Slow loris: a header byte every second, for longer than the whole-request deadline.
  if (runs('slow-loris')) {
    const peak = watchPeak();
    const h = await hostile('slow-loris');
    const first = await pageCalls(() => true);
    const standingAtFirst = await h.standing();
    // Until the server has cut every one of them off (or 30 s): calls go on all along.
    const started = Date.now();
    const rest = await pageCalls(async () => (await h.standing()) === 0 || Date.now() - started > 30_000);
    const calls = { times: [...first.times, ...rest.times], bareTimes: [...first.bareTimes, ...rest.bareTimes], failed: first.failed + rest.failed };
    calls.slowest = Math.max(...calls.times);
    const top = peak();
    const cut = CONNECTIONS - (await h.standing());
    await h.close();
    console.log(`[bridge-hostile] slow loris: ${standingAtFirst} of ${CONNECTIONS} open after the first ${first.times.length} page calls;`
      + ` ${cut} cut off by the server while still sending`);
    check(calls.failed === 0, `slow loris: every page call answered (${calls.failed} failed)`);
    check(standingAtFirst > 0, 'slow loris: the page was answered while hostile connections stood');
    check(cut === CONNECTIONS, `slow loris: the server cut off every trickling connection (${cut} of ${CONNECTIONS})`);
    report(`${CONNECTIONS} slow-loris connections`, calls, top, await settle());
  }

  // 3. Concurrent large bodies without a token.
  if (runs('bodies')) {
    const peak = watchPeak();
    const h = await hostile('bodies');
    let done = false;
    const finished = h.next('done').then((d) => { done = true; return d; });
    const calls = await pageCalls(() => done);
    const { refused, cut, other, sent } = await finished;
    const top = peak();
    await h.close();
    console.log(`[bridge-hostile] ${BODY_MB} MB bodies: ${refused} answered ${METRICS ? 404 : 403}, ${cut} cut off before an answer was read,`
      + ` ${other} other; the clients got ${sent} MB of ${BODIES * BODY_MB} MB into the socket`);
    check(calls.failed === 0, `${BODY_MB} MB bodies: every page call answered (${calls.failed} failed)`);
    check(refused + cut === BODIES && other === 0, `${BODY_MB} MB bodies: every stranger refused (${refused + cut} of ${BODIES})`);
    report(`${BODIES} unauthenticated ${BODY_MB} MB bodies`, calls, top, await settle());
  }

  // 4. The page's own large bodies (within the limit): the memory goes back afterwards.
  if (runs('page-bodies')) {
    const before = status('VmRSS');
    const peak = watchPeak();
    const body = JSON.stringify({ id: 1, cmd: 'no_such_command', args: { v: 'x'.repeat(PAGE_BODY_MB << 20) } });
    const answers = await Promise.all(Array.from({ length: PAGE_BODIES }, () => request('POST', '/__palox__/ipc', pageHeaders, body)));
    const top = peak();
    const held = await settle();
    const ok = answers.filter((a) => a.status === 200 && JSON.parse(a.body).error === 'Command no_such_command not found').length;
    check(ok === PAGE_BODIES, `page bodies: every ${PAGE_BODY_MB} MB call answered (${ok} of ${PAGE_BODIES})`);
    const heldOver = mb(held - before);
    console.log(`[bridge-hostile] ${PAGE_BODIES} concurrent ${PAGE_BODY_MB} MB page calls: peak RSS ${mb(top).toFixed(1)} MB,`
      + ` held after ${heldOver.toFixed(1)} MB over before = ${(held / before).toFixed(2)} × before`
      + `  goal ≤ ${RSS_GOAL} × ${held <= RSS_GOAL * before ? 'met' : 'MISSED'}`);
  }

  // 5, 6, 7. Strangers that connect again as soon as they are cut: slow loris, half-sent and announced bodies.
  for (const kind of ['reconnecting-loris', 'reconnecting-half', 'reconnecting-body'].filter(runs)) {
    const peak = watchPeak();
    const h = await hostile(kind);
    const started = Date.now();
    const calls = await pageCalls(() => Date.now() - started > LOAD_S * 1000);
    const top = peak();
    const { reconnects } = await h.close();
    console.log(`[bridge-hostile] ${kind}: ${RECONNECTING} connections, ${reconnects} reconnections after a cut`);
    check(calls.failed === 0, `${kind}: every page call answered (${calls.failed} failed)`);
    report(`${RECONNECTING} ${kind} connections`, calls, top, await settle());
  }

  // 8, 9. Connections with the page's cookie that ask for a large asset and never read: as
  // the stored Brotli stream, and decoded (as a browser gets it over plain HTTP).
  for (const kind of ['asset-readers', 'asset-readers-plain'].filter(runs)) {
    const peak = watchPeak();
    const h = await hostile(kind);
    const started = Date.now();
    const calls = await pageCalls(() => Date.now() - started > LOAD_S * 1000);
    const top = peak();
    const { answered } = await h.close();
    const name = METRICS ? `${ASSET_READERS} unread /metrics (${kind})`
      : `${ASSET_READERS} unread ${ASSET} (${kind === 'asset-readers' ? 'br' : 'decoded'})`;
    console.log(`[bridge-hostile] ${name}: ${answered} answers begun`);
    check(calls.failed === 0, `${kind}: every page call answered (${calls.failed} failed)`);
    check(answered > 0, `${kind}: the asset was answered`);
    report(name, calls, top, status('VmRSS'));
    reportBack(name, await backToResting());
  }
  if (METRICS) check((await pageCall(doorOrigin, agent)) !== null, "the page's door still answers");
  check(palox.alive(), 'the program lives');
} catch (error) {
  failures.push(error.message);
  console.log(`[bridge-hostile] could not run: ${error.stack}`);
} finally {
  agent.destroy();
  bareAgent.destroy();
  bare?.child.kill();
  await palox.stop();
}
console.log(`[bridge-hostile] ${failures.length === 0 ? 'all counts held' : `${failures.length} failed: ${failures.join('; ')}`}`);
process.exit(failures.length === 0 ? 0 : 1);

// The hostile side (a process of its own): reports "ready" once its load stands, its standing
// connections on "standing", and closes everything on "close".
async function runHostile(kind, port, origin, cookie) {
  const say = (m) => process.stdout.write(`${JSON.stringify(m)}\n`);
  const sockets = [];
  const assets = kind.startsWith('asset-readers');
  if (kind.startsWith('reconnecting-') || assets) {
    // Each connection comes back at once when the server cuts it, as long as the load runs.
    let ending = false;
    let reconnects = 0;
    let answered = 0;
    const open = new Set();
    const first = kind === 'reconnecting-loris' ? `GET ${METRICS ? '/metrics' : '/index.html'} HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: `
      : kind === 'reconnecting-half' ? `${METRICS ? 'GET /metrics' : 'POST /__palox__/ipc'} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le`
        : kind === 'reconnecting-body' ? `POST ${METRICS ? '/metrics' : '/__palox__/ipc'} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\nabc`
        : `GET ${METRICS ? '/metrics' : ASSET} HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: ${cookie}\r\nAccept-Encoding: ${kind === 'asset-readers' ? 'br' : 'gzip, deflate'}\r\n\r\n`;
    const holds = kind === 'reconnecting-body';
    const connect = () => new Promise((resolve) => {
      // An announced body's client keeps its side open after the server's end, a second, then closes.
      const s = net.connect({ port, host: '127.0.0.1', allowHalfOpen: holds }, () => {
        s.write(first);
        if (assets) s.once('data', () => { answered += 1; s.pause(); });
        else s.on('data', () => {}); // reads the server's answer, so its close is seen
        if (holds) s.once('end', () => { s.hold = setTimeout(() => s.destroy(), 1000); });
        if (kind === 'reconnecting-loris') s.trickle = setInterval(() => { if (!s.destroyed) s.write('a'); }, TRICKLE_MS);
        resolve();
      });
      open.add(s);
      s.on('error', () => {});
      s.on('close', () => {
        clearInterval(s.trickle);
        clearTimeout(s.hold);
        open.delete(s);
        if (ending || reconnects >= 50_000) return; // bounded, whatever the server does
        reconnects += 1;
        connect();
      });
    });
    await Promise.all(Array.from({ length: assets ? ASSET_READERS : RECONNECTING }, connect));
    say({ ready: true });
    for await (const line of createInterface({ input: process.stdin })) if (line === 'close') break;
    ending = true;
    for (const s of open) s.destroy();
    say({ closed: true, reconnects, answered });
    return;
  }
  const connect = () => new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1', () => resolve(s));
    s.closedByServer = false;
    s.on('error', () => {});
    s.on('close', () => { if (!s.ourEnd) s.closedByServer = true; clearInterval(s.trickle); });
    s.on('data', (d) => { s.answer = (s.answer ?? '') + d; });
    sockets.push(s);
  });
  if (kind === 'half-sent' || kind === 'slow-loris') {
    await Promise.all(Array.from({ length: CONNECTIONS }, connect));
    for (const s of sockets) {
      if (kind === 'half-sent') {
        s.write(`${METRICS ? 'GET /metrics' : 'POST /__palox__/ipc'} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le`);
      } else {
        s.write(`GET ${METRICS ? '/metrics' : '/index.html'} HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: `);
        s.trickle = setInterval(() => { if (!s.destroyed) s.write('a'); }, TRICKLE_MS);
      }
    }
    await sleep(200);
  } else {
    const chunk = Buffer.alloc(1 << 20, 'x');
    const length = BODY_MB << 20;
    let sent = 0;
    const bodies = Array.from({ length: BODIES }, async () => {
      const s = await connect();
      const closed = new Promise((r) => s.once('close', r));
      s.write(`POST ${METRICS ? '/metrics' : '/__palox__/ipc'} HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: ${origin}\r\n`
        + `Content-Type: application/json\r\nContent-Length: ${length}\r\n\r\n`);
      for (let n = 0; n < length && !s.destroyed; n += chunk.length) {
        if (!s.write(chunk)) await new Promise((r) => { s.once('drain', r); s.once('close', r); });
        if (!s.destroyed) sent += chunk.length;
      }
      s.end();
      await closed;
      return (METRICS ? /^HTTP\/1\.1 404 / : /^HTTP\/1\.1 403 /).test(s.answer ?? '') ? 'refused' : s.answer ? 'other' : 'cut';
    });
    Promise.all(bodies).then((outcomes) => {
      const count = (o) => outcomes.filter((x) => x === o).length;
      say({ done: true, refused: count('refused'), cut: count('cut'), other: count('other'), sent: Math.round(sent / 1048576) });
    });
  }
  say({ ready: true });
  const standing = () => sockets.filter((s) => !s.closedByServer).length;
  for await (const line of createInterface({ input: process.stdin })) {
    if (line === 'standing') say({ standing: standing() });
    if (line === 'close') break;
  }
  const left = standing();
  for (const s of sockets) { s.ourEnd = true; s.destroy(); }
  say({ closed: true, standing: left });
}
