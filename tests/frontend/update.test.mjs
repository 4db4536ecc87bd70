// The update layer and card in a simulated page: release notes, progress reports from the
// plugin's channel, the card's states for the manual check, install and restart, the
// background check's banner and notification, and the card showing the update found.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom } from './frame/dom-env.mjs';

installDom('<!DOCTYPE html><html><body><div id="update-banner" class="hidden"><span id="update-banner-text"></span></div><div id="mount"></div></body></html>');
const { formatReleaseNotes } = await import('../../frontend/js/update/release-notes.js');
const { createUpdater, progressPercent, NO_PENDING_UPDATE } = await import('../../frontend/js/update/updater.js');
const { createUpdateCard, CARD_STATES } = await import('../../frontend/js/update/update-card.js');
const i18n = await import('../../frontend/js/i18n/i18n.js');
await i18n.init({ storedLanguage: 'en' });
const { t } = i18n;

const quietConsole = () => {
  const lines = [];
  return { lines, error: (...a) => lines.push(a.map(String).join(' ')), warn: () => {}, log: () => {} };
};

test('release notes', () => {
  const cases = [
    ['### Fixes\n- **Faster** start\n', '<strong>Fixes</strong><br><span>\u2022 <strong>Faster</strong> start</span>'],
    ['<b>x</b> & "q"', '<span>&lt;b&gt;x&lt;/b&gt; &amp; &quot;q&quot;</span>'],
    ['### **Not** bold', '<strong>**Not** bold</strong>'],
    ['a **b** c **d**', '<span>a <strong>b</strong> c <strong>d</strong></span>'],
    ['**** stays', '<span>**** stays</span>'],
    ['one\n   \ntwo', '<span>one</span><br><span>two</span>'],
    ['', ''],
    [undefined, ''],
  ];
  for (const [notes, want] of cases) assert.equal(String(formatReleaseNotes(notes)), want, String(notes));
});

test('progress percentages stay within 0..100', () => {
  const cases = [[0, 0, 0], [50, 0, 0], [1, 3, 33], [2, 3, 67], [3, 3, 100], [5, 3, 100], [-1, 3, 0]];
  for (const [received, total, want] of cases) assert.equal(progressPercent(received, total), want, `${received}/${total}`);
});

// A plugin that answers the check with `record` and sends `events` on the download's channel.
function fakePlugin({ record = null, events = [], checkError, installError, shell = true, during = () => {} } = {}) {
  const calls = [];
  const handlers = new Map();
  const invoke = async (name, args) => {
    calls.push([name, args]);
    if (name === 'plugin:updater|check') {
      if (checkError) throw checkError;
      return record;
    }
    if (name === 'plugin:updater|download_and_install') {
      const channel = `updater:channel-${args.onEvent.replace('__CHANNEL__:', '')}`;
      for (const payload of events) handlers.get(channel)?.({ event: channel, payload });
      during();
      if (installError) throw installError;
      return null;
    }
    if (name === 'plugin:process|restart') return null;
    throw `unexpected ${name}`;
  };
  const listen = async (name, handler) => {
    handlers.set(name, handler);
    return () => handlers.delete(name);
  };
  return { calls, handlers, invoke, listen, hasShell: () => shell };
}

const RECORD = { rid: 4, currentVersion: '1.0.14', version: '1.0.15', date: '2026-12-01', body: '### Fixes\n- **Faster** start' };

test('checks: no shell, no update, an update, failures', async () => {
  const none = fakePlugin({ shell: false });
  assert.deepEqual(await createUpdater(none).checkForUpdate(), { available: false });
  assert.equal(none.calls.length, 0);

  const found = fakePlugin({ record: RECORD });
  const updater = createUpdater(found);
  assert.deepEqual(await updater.checkForUpdate(), { available: true, version: '1.0.15', notes: RECORD.body, date: '2026-12-01' });
  assert.deepEqual(found.calls[0], ['plugin:updater|check', {}]);

  const cases = [
    ['Updater does not have any endpoints set.', 0],
    ['Could not fetch a valid release JSON from the remote', 1],
  ];
  for (const [error, logged] of cases) {
    const log = quietConsole();
    await assert.rejects(createUpdater({ ...fakePlugin({ checkError: error }), console: log }).checkForUpdate(), (e) => e === error);
    assert.equal(log.lines.length, logged, error);
    if (logged) assert.match(log.lines[0], /^\[Updater\] Check failed: Could not fetch/);
  }
});

test('install reports progress in the order sent, with and without a length', async () => {
  const started = (length) => ({ event: 'Started', data: length === undefined ? {} : { contentLength: length } });
  const progress = (n) => ({ event: 'Progress', data: { chunkLength: n } });
  const cases = [
    {
      name: 'with a length, out of order',
      events: [started(200), progress(50), progress(100), progress(50), { event: 'Finished' }].map((m, index) => ({ ...m, index })).reverse(),
      want: [[25, 50, 200], [75, 150, 200], [100, 200, 200], [100, 200, 200]],
    },
    {
      name: 'without a length',
      events: [started(), progress(70), progress(30), { event: 'Finished' }].map((m, index) => ({ ...m, index })),
      want: [[0, 70, 0], [0, 100, 0], [100, 100, 100]],
    },
    {
      name: 'more than announced',
      events: [started(10), progress(15), { event: 'Finished' }].map((m, index) => ({ ...m, index })),
      want: [[100, 15, 10], [100, 10, 10]],
    },
  ];
  for (const c of cases) {
    const plugin = fakePlugin({ record: RECORD, events: c.events });
    const updater = createUpdater(plugin);
    await updater.checkForUpdate();
    const reports = [];
    await updater.installUpdate((r) => reports.push([r.percent, r.downloadedBytes, r.totalBytes]));
    assert.deepEqual(reports, c.want, c.name);
    const [, args] = plugin.calls.find(([name]) => name === 'plugin:updater|download_and_install');
    assert.equal(args.rid, 4);
    assert.equal(plugin.handlers.size, 0, `${c.name}: the channel is closed afterwards`);
  }
  const log = quietConsole();
  await assert.rejects(createUpdater({ ...fakePlugin(), console: log }).installUpdate(), new Error(NO_PENDING_UPDATE));
  const failing = createUpdater({ ...fakePlugin({ record: RECORD, installError: 'bad signature' }), console: log });
  await failing.checkForUpdate();
  await assert.rejects(failing.installUpdate(), (e) => e === 'bad signature');
  assert.match(log.lines.at(-1), /^\[Updater\] Download\/install failed: bad signature/);
});

// A card mounted in the page with a hand-driven clock.
function card(pluginOptions) {
  const plugin = fakePlugin(pluginOptions);
  const updater = createUpdater(plugin);
  const logs = [];
  const notes = [];
  const timers = [];
  const ui = createUpdateCard({
    updater, t, addLog: (level, message) => logs.push([level, message]),
    notify: (...a) => notes.push(a), releaseNotesUrl: 'https://palox.example/en/changelog/pro/',
    setTimeout: (fn, ms) => timers.push({ fn, ms }), console: quietConsole(),
  });
  const mount = document.getElementById('mount');
  mount.innerHTML = '';
  const section = ui.mount(mount);
  document.getElementById('update-banner').classList.add('hidden');
  const visible = () => CARD_STATES.filter((s) => !document.getElementById(`update-${s}`).classList.contains('hidden'));
  const click = (id) => document.getElementById(id).click();
  return { plugin, ui, logs, notes, timers, section, visible, click, updater };
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const text = (id) => document.getElementById(id).textContent;
const bannerShown = () => !document.getElementById('update-banner').classList.contains('hidden');

test('manual check without an update returns to idle after 5 s, unless the card changed', async () => {
  const c = card({ record: null });
  assert.deepEqual(c.visible(), ['idle']);
  c.click('btn-check-update');
  await settle();
  assert.deepEqual(c.visible(), ['uptodate']);
  assert.deepEqual(c.logs, [['info', 'Checking for updates...'], ['info', 'Palox is up to date']]);
  assert.equal(c.timers[0].ms, 5000);
  c.timers[0].fn();
  assert.deepEqual(c.visible(), ['idle']);
  assert.equal(bannerShown(), false);

  // Within those 5 s the settings view is opened from the banner of an update found meanwhile.
  c.click('btn-check-update');
  await settle();
  assert.deepEqual(c.visible(), ['uptodate']);
  c.ui.remember({ version: '1.0.15', notes: '' });
  c.ui.requestShowOnOpen();
  c.section.refresh();
  assert.deepEqual(c.visible(), ['available']);
  c.timers[1].fn();
  assert.deepEqual(c.visible(), ['available'], 'the timer leaves a card that shows something else');
});

test('manual check with an update, install with progress, restart', async () => {
  const events = [{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 10 } }].map((m, index) => ({ ...m, index }));
  let barDuringDownload = null;
  const during = () => {
    barDuringDownload = [document.getElementById('update-progress-bar').style.width, text('update-progress-text'), c.visible()];
  };
  const c = card({ record: RECORD, events, during });
  c.click('btn-check-update');
  await settle();
  assert.deepEqual(c.visible(), ['available']);
  assert.equal(text('update-available-version'), 'v1.0.15');
  assert.equal(document.getElementById('update-available-notes').innerHTML,
    '<strong>Fixes</strong><br><span>\u2022 <strong>Faster</strong> start</span>');
  assert.equal(document.querySelector('.update-notes-link').href, 'https://palox.example/en/changelog/pro/');
  assert.equal(bannerShown(), true);
  assert.equal(text('update-banner-text'), 'v1.0.15 available');
  assert.deepEqual(c.logs.at(-1), ['success', 'Update available: v1.0.15']);
  assert.equal(c.notes.length, 0, 'a manual check sends no notification');

  c.click('btn-download-update');
  await settle();
  await settle();
  assert.deepEqual(barDuringDownload, ['0%', '0%', ['downloading']], 'no length: the bar stays at 0% until the end');
  assert.deepEqual(c.visible(), ['ready']);
  assert.deepEqual(c.logs.slice(-2), [['info', 'Downloading update...'], ['success', 'Update downloaded \u2014 restart to apply']]);
  c.click('btn-relaunch');
  await settle();
  assert.deepEqual(c.plugin.calls.at(-1), ['plugin:process|restart', {}]);
});

test('an install step that lacks pkexec is said on the card before the download', async () => {
  const lacking = card({ record: { ...RECORD, installNeeds: 'pkexec' } });
  assert.equal((await lacking.updater.checkForUpdate()).installNeeds, 'pkexec');
  lacking.click('btn-check-update');
  await settle();
  assert.deepEqual(lacking.visible(), ['available']);
  const needs = document.getElementById('update-install-needs');
  assert.equal(needs.hidden, false);
  assert.equal(needs.textContent,
    'Installing this update needs pkexec, which is not installed on this computer. Install the pkexec package first.');
  assert.equal(needs.closest('#update-available')?.id, 'update-available', 'the word stands beside the install button');

  const ready = card({ record: { ...RECORD, installNeeds: null } });
  assert.equal('installNeeds' in (await ready.updater.checkForUpdate()), false);
  await ready.ui.runBackgroundUpdateCheck();
  assert.deepEqual(ready.visible(), ['available']);
  assert.equal(document.getElementById('update-install-needs').hidden, true);
  // A binding pass (a change of language) leaves the hidden line empty, as a fresh page has it.
  i18n.translatePage(document.body);
  assert.equal(document.getElementById('update-install-needs').textContent, '');
  const again = card({ record: { ...RECORD, installNeeds: null } });
  i18n.translatePage(document.body);
  assert.equal(document.getElementById('update-install-needs').textContent, '');
  assert.equal(again.visible().length, 1);
});

test('failures show the error block; retry after a failed install checks again', async () => {
  const c = card({ checkError: 'Failed to connect to 127.0.0.1 port 9' });
  c.click('btn-check-update');
  await settle();
  assert.deepEqual(c.visible(), ['error']);
  assert.equal(text('update-error-detail'), 'Failed to connect to 127.0.0.1 port 9');
  assert.equal(text('update-error-heading'), 'Update check failed');
  assert.deepEqual(c.logs.at(-1), ['warn', 'Update check failed: Failed to connect to 127.0.0.1 port 9']);

  const d = card({ record: RECORD, installError: 'The package signature does not verify with the update key' });
  d.click('btn-check-update');
  await settle();
  d.click('btn-download-update');
  await settle();
  await settle();
  assert.deepEqual(d.visible(), ['error']);
  assert.equal(text('update-error-detail'), 'The package signature does not verify with the update key');
  assert.equal(text('update-error-heading'), 'Update download failed', 'the heading names the download as what failed');
  assert.deepEqual(d.logs.at(-1), ['warn', 'Update download failed: The package signature does not verify with the update key']);
  d.plugin.calls.length = 0;
  d.click('btn-retry-update');
  await settle();
  assert.deepEqual(d.plugin.calls.map(([name]) => name), ['plugin:updater|check']);
});

test('background checks: banner and notification, and the card at rest shows what they found', async () => {
  const quiet = card({ record: null });
  await quiet.ui.runBackgroundUpdateCheck();
  assert.deepEqual(quiet.logs, [['info', 'Checking for updates...'], ['info', 'Palox is up to date']]);
  assert.equal(bannerShown(), false);
  assert.deepEqual(quiet.visible(), ['idle']);

  const failing = card({ checkError: 'offline' });
  await failing.ui.runBackgroundUpdateCheck();
  assert.deepEqual(failing.logs, [['info', 'Checking for updates...']]);
  assert.deepEqual(failing.visible(), ['idle']);

  const c = card({ record: RECORD });
  await c.ui.runBackgroundUpdateCheck();
  assert.equal(text('update-banner-text'), 'v1.0.15 available');
  assert.equal(bannerShown(), true);
  assert.deepEqual(c.notes, [['update_available', 'Update available', 'Version 1.0.15 is ready to download']]);
  assert.deepEqual(c.logs.at(-1), ['success', 'Update available: v1.0.15']);
  assert.deepEqual(c.visible(), ['available'], 'the card says what the banner says');
  assert.equal(text('update-available-version'), 'v1.0.15');
  c.section.refresh();
  assert.deepEqual(c.visible(), ['available']);

  // Found before the settings view was first made: the card shows it once mounted.
  const mount = document.getElementById('mount');
  mount.innerHTML = '';
  const early = createUpdateCard({ updater: createUpdater(fakePlugin({ record: RECORD })), t, console: quietConsole() });
  await early.runBackgroundUpdateCheck();
  early.mount(mount).refresh();
  assert.deepEqual(CARD_STATES.filter((s) => !document.getElementById(`update-${s}`).classList.contains('hidden')), ['available']);
  assert.equal(text('update-available-version'), 'v1.0.15');
  assert.equal(document.getElementById('update-available-notes').innerHTML,
    '<strong>Fixes</strong><br><span>\u2022 <strong>Faster</strong> start</span>');

  // An update already installed is left on the card; so is the banner's way in.
  const done = card({ record: RECORD });
  done.click('btn-check-update');
  await settle();
  done.click('btn-download-update');
  await settle();
  await settle();
  assert.deepEqual(done.visible(), ['ready']);
  await done.ui.runBackgroundUpdateCheck();
  done.section.refresh();
  assert.deepEqual(done.visible(), ['ready']);

  const banner = card({ record: RECORD });
  await banner.ui.runBackgroundUpdateCheck();
  banner.ui.requestShowOnOpen();
  banner.section.refresh();
  assert.deepEqual(banner.visible(), ['available']);
  assert.equal(text('update-available-version'), 'v1.0.15');

  // The install begun from the banner's card before the settings view's refresh ended: the
  // refresh, mid-download or after it, leaves the install's own states.
  let quick;
  const seen = [];
  quick = card({ record: RECORD, during: () => { quick.section.refresh(); seen.push(quick.visible()); } });
  await quick.ui.runBackgroundUpdateCheck();
  quick.ui.requestShowOnOpen();
  quick.click('btn-download-update');
  for (let i = 0; i < 4; i += 1) await settle();
  assert.deepEqual(seen, [['downloading']]);
  assert.deepEqual(quick.visible(), ['ready']);
  quick.ui.requestShowOnOpen();
  quick.section.refresh();
  assert.deepEqual(quick.visible(), ['ready']);
});

test('a failure on the card is worded again at a change of language', async () => {
  const { EventBus } = await import('../../frontend/js/core/event-bus.js');
  const bus = new EventBus();
  let chain = 'en';
  const say = (key, values) => (chain === 'en' ? t(key, values) : `[${chain}] ${t(key, values)}`);
  const ui = createUpdateCard({
    updater: createUpdater(fakePlugin({ checkError: 'Request failed: [failure:unreachable]' })), t: say, bus, console: quietConsole(),
  });
  const mount = document.getElementById('mount');
  mount.innerHTML = '';
  ui.mount(mount);
  await ui.runUpdateCheck();
  const english = text('update-error-detail');
  assert.equal(english, t('common.serviceFailure.unreachable'));
  chain = 'ja';
  bus.emit(i18n.LANGUAGE_CHANGED, { language: 'ja' });
  assert.equal(text('update-error-detail'), `[ja] ${english}`);
});
