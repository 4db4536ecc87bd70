// End to end: the program quits while a tool's program still runs. An iperf3 test of ten minutes
// against a local server is under way when SIGTERM comes; the program ends, and its iperf3 ends
// with it instead of running on alone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { bin, bridgeClient, startHeadless } from './headless-palox.mjs';
import { program, skipUnless } from './needs.mjs';

const skip = skipUnless([[bin, 'build/palox'], program('iperf3')]);
let palox, server, bridge;
const strays = [];

async function freePort() {
  const probe = createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

// The processes whose parent is `parent`, with their state letter and command line.
function childrenOf(parent) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const [state, ppid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(ppid) !== parent) continue;
      found.push({ pid: Number(name), state, cmdline: readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0') });
    } catch { /* gone meanwhile */ }
  }
  return found;
}

// Running, not a zombie waiting to be reaped.
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

async function until(condition, limitMs, what) {
  const end = Date.now() + limitMs;
  while (Date.now() < end) {
    const value = condition();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(what);
}

before(async () => {
  if (skip) return;
  const port = await freePort();
  server = spawn('iperf3', ['-s', '-p', String(port), '--bind', '127.0.0.1'], { stdio: 'ignore' });
  palox = await startHeadless();
  palox.iperfPort = port;
  bridge = await bridgeClient(palox.main);
});

after(async () => {
  await palox?.stop();
  server?.kill('SIGKILL');
  for (const pid of strays) try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
});

test('SIGTERM during a long iperf3 test ends the iperf3 program too', { skip, timeout: 120_000 }, async () => {
  // Not awaited: the answer never comes, the program ends first.
  bridge.call('run_iperf', { server: '127.0.0.1', port: palox.iperfPort, duration: 600, direction: 'upload' }).catch(() => {});
  const iperf = await until(() => childrenOf(palox.proc.pid).find((c) => c.cmdline[0].endsWith('iperf3') && c.cmdline.includes('-c')),
    30_000, 'the program started no iperf3 client');
  strays.push(iperf.pid);
  const exited = new Promise((resolve) => palox.proc.once('exit', resolve));
  palox.proc.kill('SIGTERM');
  await exited;
  await until(() => !running(iperf.pid), 30_000, `iperf3 (pid ${iperf.pid}) still runs after the program ended`);
});
