// End to end: the slow-download notification. The row in Settings → Notifications stores its
// switch and threshold and hands them to the collector; with the fake dish reporting a slow
// download, the collector's desktop notification reaches a notification daemon (dunst) on a
// private session bus and X screen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { createEnv, passSplash, repo, skip as notBuilt, startProgram } from './splash-env.mjs';
import { program, skipUnless } from './needs.mjs';

const run = promisify(execFile);
const skip = notBuilt || skipUnless(['Xvfb', 'dbus-daemon', 'dunst', 'dunstctl'].map(program));

// The sustain time the settings file gives the collector, instead of the default 60 s, so the
// test waits seconds, not a minute.
const SUSTAIN_SECONDS = 2;
const DOWNLINK_BPS = 2_340_000;

let env;
let daemon; // { env } for dunstctl
let terminal;
const children = [];

// Xvfb on a free display, a private session bus and dunst on both.
async function startDaemon(tmp) {
  const xvfb = await startProgram(children, 'Xvfb', ['-displayfd', '1', '-screen', '0', '640x480x24', '-nolisten', 'tcp'],
    process.env, /^(\d+)\s*$/m, 'Xvfb');
  const bus = await startProgram(children, 'dbus-daemon', ['--session', '--nofork', '--print-address=1'],
    process.env, /^(unix:\S+)\s*$/m, 'dbus-daemon');
  const daemonEnv = { ...process.env, HOME: tmp, XDG_CONFIG_HOME: join(tmp, 'dunst-config'), DISPLAY: `:${xvfb.match[1]}`,
    DBUS_SESSION_BUS_ADDRESS: bus.match[1] };
  children.push(spawn('dunst', [], { env: daemonEnv, stdio: 'ignore' }));
  for (let i = 0; i < 100; i++) {
    try {
      await run('dunstctl', ['is-paused'], { env: daemonEnv });
      return { env: daemonEnv };
    } catch {
      await new Promise((ok) => setTimeout(ok, 100));
    }
  }
  throw new Error('dunst did not take the notification bus name');
}

// The notifications the daemon has shown, as [summary, body] pairs, once each is closed.
async function shownNotifications() {
  await run('dunstctl', ['close-all'], { env: daemon.env });
  const { stdout } = await run('dunstctl', ['history'], { env: daemon.env });
  const entries = JSON.parse(stdout).data?.[0] ?? [];
  return entries.map((n) => [n.summary?.data, n.body?.data]);
}

async function openNotificationSettings(page) {
  await page.locator('#tab-settings').click();
  await page.locator('.settings-nav-item[data-target="settings-notifications"]').click();
  await page.waitForSelector('#settings-notifications:not(.hidden)');
  // The section fills its fields once it has read the stored settings.
  await page.waitForFunction(() => document.getElementById('threshold-download-mbps')?.value !== '');
}

before(async () => {
  if (skip) return;
  env = await createEnv();
  const dish = JSON.parse(await readFile(join(repo, 'tools/fake-terminal/fixtures/dish.json'), 'utf8'));
  dish.commands.get_status.answer.dishGetStatus.downlinkThroughputBps = DOWNLINK_BPS;
  terminal = await env.startFakeTerminal({ dish });
  daemon = await startDaemon(env.tmp);
  env.env.DBUS_SESSION_BUS_ADDRESS = daemon.env.DBUS_SESSION_BUS_ADDRESS;
  await env.writeConfig({
    network: {
      dishAddress: terminal.dish, routerAddress: terminal.router, connectTimeoutSecs: 2, requestTimeoutSecs: 2,
      bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false,
    },
    notifications: {
      _seeded: true, enabled: true, onlyWhenInactive: false,
      connectivity: { offline: false, online: false }, obstruction: { high: false }, latency: { high: false },
      download: { slow: false }, weather: { impact: false }, session: { finished: false },
      thresholds: { downloadMbps: 10, downloadSustainSeconds: SUSTAIN_SECONDS },
    },
  });
  await env.startPalox();
});

after(async () => {
  await env?.close();
  for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
});

test('the slow-download row is offered, stores its switch and threshold, and the collector notifies a slow download', { skip, timeout: 90_000 }, async () => {
  const page = await env.openPage();
  await passSplash(page);
  await openNotificationSettings(page);
  const row = page.locator('#notifications-slow-download-row');
  assert.equal(await row.isVisible(), true);
  assert.match(await row.innerText(), /Slow download speed[\s\S]*Download throughput drops below threshold for 60\+ seconds[\s\S]*Trigger below/);
  assert.equal(await page.isChecked('#notifications-slow-download'), false);
  assert.equal(await page.inputValue('#threshold-download-mbps'), '10');

  // Nothing is watched while the switch is off, however slow the download.
  await new Promise((ok) => setTimeout(ok, (SUSTAIN_SECONDS + 2) * 1000));
  assert.deepEqual(await shownNotifications(), []);

  await page.fill('#threshold-download-mbps', '5');
  await page.press('#threshold-download-mbps', 'Tab');
  await page.locator('#notifications-slow-download').check();
  const end = Date.now() + 10_000;
  let stored;
  while (Date.now() < end) {
    stored = (await env.readConfig()).notifications;
    if (stored.download?.slow === true && stored.thresholds?.downloadMbps === 5) break;
    await new Promise((ok) => setTimeout(ok, 100));
  }
  assert.equal(stored.download.slow, true);
  assert.equal(stored.thresholds.downloadMbps, 5);
  assert.equal(stored.thresholds.downloadSustainSeconds, SUSTAIN_SECONDS);

  // The dish reports 2.34 Mbps, below 5: after the sustain time one notification is shown.
  const want = ['Slow download speed', `Download at ${(DOWNLINK_BPS / 1e6).toFixed(1)} Mbps`];
  const seen = [];
  const until = Date.now() + 30_000;
  while (Date.now() < until && seen.length === 0) {
    seen.push(...(await shownNotifications()));
    if (seen.length === 0) await new Promise((ok) => setTimeout(ok, 250));
  }
  assert.deepEqual(seen, [want]);
  assert.match(env.paloxOutput(), /\[Notify\] Sent: Slow download speed \u2014 Download at 2\.3 Mbps/);
  // The episode goes on: no second notification.
  await new Promise((ok) => setTimeout(ok, (SUSTAIN_SECONDS + 2) * 1000));
  assert.deepEqual(await shownNotifications(), [want], 'the history holds the one notification');
  await page.close();
});
