// A private session bus with an unlocked keyring of its own, for the program's secret store (a
// weather key, say). `start` resolves with the variables that point the program at it.
import { spawn, execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { program } from './needs.mjs';

export const KEYRING_NEEDS = ['dbus-daemon', 'gnome-keyring-daemon', 'dbus-send'].map(program);

function firstLine(stream) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('no address from dbus-daemon')), 10_000);
    stream.on('data', (d) => {
      text += d;
      const nl = text.indexOf('\n');
      if (nl >= 0) { clearTimeout(timer); resolve(text.slice(0, nl).trim()); }
    });
  });
}

export function privateKeyring(prefix = 'palox-keyring-') {
  let home;
  const procs = [];
  return {
    async start() {
      home = mkdtempSync(join(tmpdir(), prefix));
      const runtime = join(home, 'run');
      mkdirSync(runtime, { mode: 0o700 });
      const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
      procs.push(bus);
      const address = await firstLine(bus.stdout);
      // The daemon keeps its keyring files under XDG_DATA_HOME, which the suites share: a folder of
      // its own, or every keyring of a run is one file, and a file beside this one changes its keys.
      const env = {
        ...process.env, HOME: home, XDG_RUNTIME_DIR: runtime, DBUS_SESSION_BUS_ADDRESS: address,
        XDG_DATA_HOME: join(home, 'share'), XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache'),
      };
      delete env.DISPLAY;
      const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
      procs.unshift(keyring);
      keyring.stdin.end('test-password');
      const run = promisify(execFile);
      for (let i = 0; i < 100; i++) {
        try {
          await run('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
            'org.freedesktop.DBus.GetNameOwner', 'string:org.freedesktop.secrets'], { env });
          return { DBUS_SESSION_BUS_ADDRESS: address, XDG_RUNTIME_DIR: runtime };
        } catch {
          await new Promise((ok) => setTimeout(ok, 100));
        }
      }
      throw new Error('the keyring daemon did not take its bus name');
    },
    stop() {
      for (const proc of procs) proc.kill('SIGTERM');
      if (home) rmSync(home, { recursive: true, force: true });
    },
  };
}
