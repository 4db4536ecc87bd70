// The main window's actions in a simulated page: the action banner's timer, privacy mode,
// screenshots (blurred while captured, one at a time) and the zoom keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, key } from './frame/dom-env.mjs';

installDom('<!DOCTYPE html><html><head></head><body><div id="action-banner" class="banner-info hidden" hidden><span id="action-banner-text"></span></div><button class="rail-item" data-rail-action="take-screenshot"></button></body></html>');
const { EventBus } = await import('../../frontend/js/core/event-bus.js');
const { createActionBanner, createMainActions, zoomForKey } = await import('../../frontend/js/startup/main-actions.js');

function fakeClock() {
  let now = 0;
  let next = 1;
  const timers = new Map();
  return {
    setTimeout: (fn, ms) => { const id = next++; timers.set(id, { fn, at: now + ms }); return id; },
    clearTimeout: (id) => timers.delete(id),
    advance(ms) {
      now += ms;
      for (const [id, timer] of [...timers]) if (timer.at <= now) { timers.delete(id); timer.fn(); }
    },
  };
}

const bannerElements = () => ({ banner: document.getElementById('action-banner'), text: document.getElementById('action-banner-text') });
const bannerShown = () => !document.getElementById('action-banner').classList.contains('hidden');

function setup({ capture = async () => 'palox-screenshot-20250314_093005.png' } = {}) {
  const clock = fakeClock();
  const banner = createActionBanner({ elements: bannerElements, clock });
  const stored = { privacy: false, uiScale: 100, saves: 0 };
  const rail = { privacy: null, setPrivacyActive(on) { this.privacy = on; } };
  const storeWrites = [];
  const calls = [];
  const errors = [];
  const actions = createMainActions({
    document,
    state: { set: (path, value) => storeWrites.push([path, value]) },
    config: {
      getUiScale: () => stored.uiScale,
      setUiScale: (v) => { stored.uiScale = v; },
      setPrivacyEnabled: (v) => { stored.privacy = v; },
      saveConfig: async () => { stored.saves += 1; },
    },
    banner,
    t: (key, params) => (params ? `${key}:${JSON.stringify(params)}` : key),
    invoke: async (name, args) => {
      calls.push([name, args, document.documentElement.classList.contains('privacy-mode')]);
      return capture(name, args);
    },
    rail: () => rail,
    sleep: async () => {},
    console: { error: (...args) => errors.push(args.map(String).join(' ')) },
  });
  const bus = new EventBus();
  const uninstall = actions.install(bus);
  return { clock, banner, stored, rail, storeWrites, calls, errors, actions, bus, uninstall };
}

test('banner: hides after its duration; a second banner restarts the timer; 0 stays until dismissed', () => {
  const { clock, banner, bus, uninstall } = setup();
  banner.show('first', { type: 'success' });
  clock.advance(3000);
  bus.emit('action:banner', { text: 'second', type: 'error', duration: 5000 });
  assert.equal(document.getElementById('action-banner-text').textContent, 'second');
  assert.ok(document.getElementById('action-banner').classList.contains('banner-error'));
  assert.ok(!document.getElementById('action-banner').classList.contains('banner-success'));
  clock.advance(2500);
  assert.equal(bannerShown(), true, 'the first banner\'s timer must not hide the second');
  clock.advance(2500);
  assert.equal(bannerShown(), false);
  banner.show('sticky', { duration: 0 });
  clock.advance(60_000);
  assert.equal(bannerShown(), true);
  banner.hide();
  assert.equal(bannerShown(), false);
  uninstall();
});

test('privacy toggles blur on the page, the store, the rail and the saved setting', async () => {
  const { stored, rail, storeWrites, bus, uninstall } = setup();
  for (const enabled of [true, false, true, false]) {
    bus.emit('privacy:toggle', { enabled });
    await Promise.resolve();
    assert.equal(document.documentElement.classList.contains('privacy-mode'), enabled);
    assert.equal(stored.privacy, enabled);
    assert.equal(rail.privacy, enabled);
    assert.equal(document.getElementById('action-banner-text').textContent, enabled ? 'blur.enabled' : 'blur.disabled');
  }
  assert.deepEqual(storeWrites.map(([, v]) => v), [true, false, true, false]);
  assert.equal(stored.saves, 4);
  uninstall();
});

test('screenshot: blurred while captured, back as it was afterwards, one capture at a time', async () => {
  for (const privacyBefore of [false, true]) {
    let release;
    const { calls, bus, uninstall } = setup({ capture: () => new Promise((resolve) => { release = resolve; }) });
    document.documentElement.classList.toggle('privacy-mode', privacyBefore);
    bus.emit('screenshot:capture');
    bus.emit('screenshot:capture');
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
    const item = document.querySelector('[data-rail-action="take-screenshot"]');
    assert.ok(item.classList.contains('pointer-events-none'));
    assert.deepEqual(calls.map(([name, , blurred]) => [name, blurred]), [['capture_screenshot', true]]);
    release('palox-screenshot-20250314_093005.png');
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
    assert.equal(document.documentElement.classList.contains('privacy-mode'), privacyBefore);
    assert.ok(!item.classList.contains('pointer-events-none'));
    assert.equal(document.getElementById('action-banner-text').textContent,
      'screenshot.copiedToClipboard:{"filename":"palox-screenshot-20250314_093005.png"}');
    assert.ok(document.getElementById('action-banner').classList.contains('banner-success'));
    uninstall();
  }
  document.documentElement.classList.remove('privacy-mode');
});

test('a failed screenshot is logged and shown as an error; Ctrl+Shift+C asks for one', async () => {
  const { calls, errors, uninstall } = setup({ capture: async () => { throw 'Monitor capture failed: no display'; } });
  const event = key(document, 'C', { ctrlKey: true, shiftKey: true });
  assert.equal(event.defaultPrevented, true);
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
  assert.equal(calls.length, 1);
  assert.deepEqual(errors, ['[Index] Screenshot failed: Monitor capture failed: no display']);
  assert.equal(document.getElementById('action-banner-text').textContent, 'screenshot.failed');
  assert.ok(document.getElementById('action-banner').classList.contains('banner-error'));
  assert.equal(document.documentElement.classList.contains('privacy-mode'), false);
  uninstall();
});

test('zoom keys: steps of 5 within 80..150, Ctrl+0 resets, other keys pass', () => {
  const cases = [
    [{ key: '=', ctrlKey: true }, 100, 105],
    [{ key: '+', metaKey: true }, 100, 105],
    [{ key: '+', ctrlKey: true }, 150, 150],
    [{ key: '-', ctrlKey: true }, 80, 80],
    [{ key: '-', ctrlKey: true }, 120, 115],
    [{ key: '0', ctrlKey: true }, 135, 100],
    [{ key: '=' }, 100, null],
    [{ key: '1', ctrlKey: true }, 100, null],
  ];
  for (const [event, current, want] of cases) assert.equal(zoomForKey(event, current), want, JSON.stringify([event, current]));
});

test('Ctrl+= zooms the page, stores uiScale and saves; the default action is suppressed', async () => {
  const { stored, uninstall } = setup();
  const event = key(document, '=', { ctrlKey: true });
  await Promise.resolve();
  assert.equal(event.defaultPrevented, true);
  assert.equal(stored.uiScale, 105);
  assert.equal(document.documentElement.style.zoom, '1.05');
  assert.equal(stored.saves, 1);
  const plain = key(document, '=');
  assert.equal(plain.defaultPrevented, false);
  uninstall();
  document.documentElement.style.zoom = '';
});

test('zoom and screenshot keys stop at the page actions; other keys reach the rail\'s shortcuts', () => {
  const { uninstall } = setup();
  const reached = [];
  const railShortcut = (event) => reached.push(`${event.ctrlKey ? 'Ctrl+' : ''}${event.key}`);
  document.addEventListener('keydown', railShortcut);
  key(document.body, '0', { ctrlKey: true });
  key(document.body, '0');
  key(document.body, '5');
  document.removeEventListener('keydown', railShortcut);
  assert.deepEqual(reached, ['0', '5']);
  uninstall();
  document.documentElement.style.zoom = '';
});
