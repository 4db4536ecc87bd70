import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, key, nextFrame } from './frame/dom-env.mjs';
import { t } from './router-helpers.mjs';

installDom();
const { createRebootDialog } = await import('../../frontend/js/ui/reboot-dialog.js');

// Timers under the test's control: advance(ms) runs what falls due, in order.
function fakeTimers() {
  let now = 0;
  let next = 1;
  const due = new Map();
  const add = (fn, ms, every) => { const id = next++; due.set(id, { at: now + ms, fn, every }); return id; };
  const timers = {
    now: () => now,
    setTimeout: (fn, ms) => add(fn, ms, 0),
    clearTimeout: (id) => due.delete(id),
    setInterval: (fn, ms) => add(fn, ms, ms),
    clearInterval: (id) => due.delete(id),
    frame: (fn) => add(fn, 0, 0),
  };
  const advance = async (ms) => {
    const end = now + ms;
    for (;;) {
      const [id, job] = [...due.entries()].filter(([, j]) => j.at <= end).sort((a, b) => a[1].at - b[1].at)[0] ?? [];
      if (!job) break;
      now = job.at;
      if (job.every) job.at += job.every;
      else due.delete(id);
      job.fn();
      await new Promise((r) => setTimeout(r, 0));
    }
    now = end;
    await new Promise((r) => setTimeout(r, 0));
  };
  return { timers, advance };
}

function setup({ confirm } = {}) {
  document.body.innerHTML = '';
  const { timers, advance } = fakeTimers();
  const sent = [];
  const usage = [];
  const dialog = createRebootDialog({
    t, timers, document,
    confirm: confirm ?? (async (target) => { sent.push(target); }),
    countUsage: (n) => usage.push(n),
  });
  const $ = (sel) => document.querySelector(sel);
  const shown = (sel) => !$(sel).classList.contains('hidden');
  return { dialog, advance, sent, usage, $, shown };
}

test('confirm counts down from 5, sends one request to the chosen device and closes 2 s after success', async () => {
  const { dialog, advance, sent, usage, $, shown } = setup();
  dialog.open('dish');
  await advance(0);
  await nextFrame();
  assert.equal($('#reboot-dialog').style.opacity, '1');
  assert.equal(document.activeElement?.id, 'reboot-cancel');
  $('#reboot-confirm').click();
  $('#reboot-confirm').click();
  assert.ok(shown('#reboot-countdown') && !shown('.reboot-buttons'));
  assert.match($('#reboot-countdown').textContent, /^5Rebooting in 5…/);
  await advance(1000);
  assert.match($('#reboot-countdown').textContent, /^4Rebooting in 4…/);
  assert.equal($('.reboot-bar').style.width, '80%');
  key(document, 'Escape');
  $('#reboot-dialog').click();
  assert.ok(dialog.isOpen(), 'neither Escape nor the backdrop cancel the countdown');
  await advance(4000);
  assert.deepEqual(sent, ['dish']);
  assert.deepEqual(usage, ['reboot_triggered']);
  assert.match($('#reboot-outcome').textContent, /Reboot command sent.*Dish restarting…/);
  dialog.open('router');
  await advance(2000);
  assert.equal(dialog.isOpen(), false);
  assert.deepEqual(sent, ['dish'], 'nothing else was sent');
});

test('a failure shows the request\'s error with a Close button; the next opening starts afresh', async () => {
  const { dialog, advance, $, shown } = setup({ confirm: async () => { throw 'Request failed: status: Unavailable -> connection refused'; } });
  dialog.open();
  $('#reboot-confirm').click();
  await advance(5000);
  assert.match($('#reboot-outcome').textContent, /Reboot failed.*Request failed: status: Unavailable -> connection refused/);
  $('#reboot-close').click();
  assert.equal(dialog.isOpen(), false);
  dialog.open();
  assert.ok(shown('.reboot-buttons') && !shown('#reboot-countdown') && !shown('#reboot-outcome'));
  $('#reboot-confirm').click();
  await advance(1000);
  assert.match($('#reboot-countdown').textContent, /^4/);
  await advance(3999);
  await advance(1);
  assert.match($('#reboot-outcome').textContent, /Reboot failed/);
});

test('cancel by button, backdrop or Escape closes without sending; a click in the panel does not', async () => {
  for (const how of ['button', 'backdrop', 'escape', 'panel']) {
    const { dialog, sent, $ } = setup();
    dialog.open();
    if (how === 'button') $('#reboot-cancel').click();
    if (how === 'backdrop') $('#reboot-dialog').click();
    if (how === 'escape') key(document, 'Escape');
    if (how === 'panel') $('.reboot-panel').click();
    assert.equal(dialog.isOpen(), how === 'panel', how);
    assert.deepEqual(sent, [], how);
  }
});

test('a change of language reaches the dialog built at start, its countdown included', async () => {
  const { translate } = await import('../../frontend/js/i18n/translate.js');
  const { bindPage } = await import('../../frontend/js/i18n/bind.js');
  const en = (await import('../../frontend/js/i18n/tables/en/index.js')).default;
  const de = (await import('../../frontend/js/i18n/tables/de/index.js')).default;
  let chain = ['en'];
  const say = (k, values) => translate({ en, de }, chain, k, values);
  document.body.innerHTML = '';
  const { timers, advance } = fakeTimers();
  const dialog = createRebootDialog({ t: say, timers, document, confirm: () => new Promise(() => {}) });
  const $ = (sel) => document.querySelector(sel);
  const texts = () => ['#reboot-title', '#reboot-cancel', '#reboot-confirm'].map((sel) => $(sel).textContent);
  assert.deepEqual(texts(), ['Reboot Dish?', 'Cancel', 'Reboot Now']);
  chain = ['de', 'en'];
  bindPage(document.body, say, say);
  assert.deepEqual(texts(), [say('reboot.title'), say('reboot.cancel'), say('reboot.confirm')]);
  assert.notDeepEqual(texts(), ['Reboot Dish?', 'Cancel', 'Reboot Now']);
  dialog.open('dish');
  $('#reboot-confirm').click();
  await advance(1000);
  chain = ['en'];
  bindPage(document.body, say, say);
  assert.equal($('.reboot-count-label').textContent, 'Rebooting in 4…');
});
