// Runs test files side by side, each in a `node --test` of its own, and prints each file's
// output whole when it ends (never interleaved), then the slowest files and one closing line.
//   node tests/support/run-files.mjs --jobs N --label NAME [--first FILE]... [--serial FILE]...
//     [--failures OUT] FILE...
// A file named with --serial runs alone, after the others (it needs the machine to itself); files
// named with --first start before the others, in their order (the longest, so that none of them is
// left running alone at the end).
// A file whose tests have all ended exits even if a handle it forgot keeps it alive (a server a
// failed test never closed); a file still running after E2E_FILE_LIMIT_S seconds (default 1,200)
// is ended with every process it started and counts as failed, so that one hang cannot hold the
// whole run until its time is up. With --failures, OUT holds each failed file's failing tests and
// their errors (none when none failed), for a run that prints them again at its end.
import { spawn } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { basename, dirname } from 'node:path';

const args = process.argv.slice(2);
let jobs = 1;
let label = 'files';
let failuresFile = '';
const serial = new Set();
const first = [];
const files = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--jobs') jobs = Math.max(1, Number.parseInt(args[++i], 10) || 1);
  else if (args[i] === '--label') label = args[++i];
  else if (args[i] === '--serial') serial.add(args[++i]);
  else if (args[i] === '--first') first.push(args[++i]);
  else if (args[i] === '--failures') failuresFile = args[++i];
  else files.push(args[i]);
}

if (failuresFile) rmSync(failuresFile, { force: true });
const results = [];
const limitSeconds = Number(process.env.E2E_FILE_LIMIT_S) > 0 ? Number(process.env.E2E_FILE_LIMIT_S) : 1200;

function runOne(file) {
  return new Promise((resolve) => {
    const started = Date.now();
    // A process group of its own, so that the limit ends the browser and programs it started too.
    const child = spawn(process.execPath, ['--test', '--test-force-exit', '--test-reporter=spec', file], {
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    let overTime = false;
    const limit = setTimeout(() => {
      overTime = true;
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch (error) {
        console.error(`[${label}] could not end ${file}: ${error.message}`);
      }
    }, limitSeconds * 1000);
    const chunks = [];
    child.stdout.on('data', (c) => chunks.push(c));
    child.stderr.on('data', (c) => chunks.push(c));
    child.on('close', (code, signal) => {
      clearTimeout(limit);
      // Whatever the file left running (a broker, a browser) goes with it.
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* nothing was left */ }
      const output = Buffer.concat(chunks).toString();
      const count = (name) => Number(output.match(new RegExp(`^ℹ ${name} (\\d+)`, 'm'))?.[1] ?? 0);
      const result = {
        file,
        seconds: (Date.now() - started) / 1000,
        ok: code === 0 && !overTime,
        why: overTime ? `ended after its limit of ${limitSeconds} s` : code === 0 ? '' : signal ? `ended by ${signal}` : `exit ${code}`,
        pass: count('pass'),
        fail: count('fail') + count('cancelled'),
        skipped: count('skipped'),
        output,
      };
      // A file that failed without reporting a failing test (a crash before its tests) counts as one.
      if (!result.ok && result.fail === 0) result.fail = 1;
      process.stdout.write(`\n━━ ${file} (${result.seconds.toFixed(1)} s${result.ok ? '' : `, ${result.why}`})\n${output}`);
      results.push(result);
      resolve();
    });
  });
}

async function pool(list, width) {
  const queue = [...list];
  const workers = Array.from({ length: Math.min(width, queue.length) }, async () => {
    while (queue.length > 0) await runOne(queue.shift());
  });
  await Promise.all(workers);
}

const started = Date.now();
const rank = (f) => (first.includes(f) ? first.indexOf(f) : first.length);
await pool(files.filter((f) => !serial.has(f)).sort((a, b) => rank(a) - rank(b)), jobs);
await pool(files.filter((f) => serial.has(f)), 1);

const slowest = [...results].sort((a, b) => b.seconds - a.seconds).slice(0, 10);
console.log(`\n[time] ${label}: ${((Date.now() - started) / 1000).toFixed(0)} s with ${jobs} at once; slowest files:`);
for (const r of slowest) console.log(`[time]   ${r.seconds.toFixed(1).padStart(7)} s  ${basename(r.file)}`);
const failed = results.filter((r) => !r.ok);
for (const r of failed) console.log(`[${label}] failed: ${r.file} (${r.why})`);
if (failuresFile) {
  // The reporter's closing list of failing tests, with their errors; a file that ended without
  // one (a crash, its limit) gives the end of its output.
  const told = failed.map((r) => {
    const at = r.output.lastIndexOf('✖ failing tests:');
    const text = at >= 0 ? r.output.slice(at) : r.output.split('\n').slice(-60).join('\n');
    return `━━ ${r.file} (${r.why})\n${text.trimEnd()}\n`;
  });
  if (told.length > 0) {
    mkdirSync(dirname(failuresFile), { recursive: true });
    writeFileSync(failuresFile, told.join('\n'));
  }
}
const sum = (key) => results.reduce((n, r) => n + r[key], 0);
console.log(`${label}: ${sum('pass')} passed, ${sum('fail')} failed, ${sum('skipped')} skipped`);
process.exitCode = failed.length > 0 ? 1 : 0;
