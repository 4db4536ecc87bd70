import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { installDom, FRONTEND } from './dom-env.mjs';

// A colour-scheme media query whose answer the test flips.
function installMedia(window, prefersDark) {
  const listeners = new Set();
  const query = {
    matches: prefersDark,
    addEventListener: (type, fn) => listeners.add(fn),
    removeEventListener: (type, fn) => listeners.delete(fn),
  };
  window.matchMedia = () => query;
  return {
    listeners,
    flip(dark) {
      query.matches = dark;
      for (const fn of [...listeners]) fn({ matches: dark });
    },
  };
}

const dom = installDom();
const media = installMedia(dom.window, true);
const shellCalls = [];
globalThis.__PALOX__ = {
  core: { invoke: async (name, args) => { shellCalls.push([name, args]); return null; } },
  event: { listen: async () => () => {} },
};
const theme = await import('../../../frontend/js/ui/theme.js');
const { eventBus } = await import('../../../frontend/js/core/event-bus.js');
const events = [];
eventBus.on('theme:change', (p) => events.push(p));
const root = document.documentElement;

beforeEach(() => {
  events.length = 0;
  shellCalls.length = 0;
  localStorage.clear();
  media.flip(true);
});

test('system preference follows the system switching to light, once; dark ignores it', () => {
  assert.deepEqual(theme.applyTheme('system', { withTransition: false }), { preference: 'system', resolved: 'dark' });
  assert.deepEqual(shellCalls.at(-1), ['plugin:app|set_app_theme', { theme: null }]);
  events.length = 0;
  media.flip(false);
  assert.equal(root.classList.contains('light'), true);
  assert.equal(root.dataset.theme, 'light');
  assert.deepEqual(events, [{ preference: 'system', resolved: 'light' }]);
  theme.applyTheme('dark', { withTransition: false });
  events.length = 0;
  media.flip(true);
  media.flip(false);
  assert.deepEqual(events, []);
  assert.equal(root.classList.contains('light'), false);
  assert.equal(media.listeners.size, 0);
});

test('initTheme ignores an invalid stored value and falls back to dark', () => {
  localStorage.setItem('palox-theme', 'blue');
  assert.equal(theme.readStoredPreference(), null);
  assert.deepEqual(theme.initTheme(), { preference: 'dark', resolved: 'dark' });
  localStorage.setItem('palox-theme', 'light');
  assert.deepEqual(theme.initTheme(), { preference: 'light', resolved: 'light' });
  assert.equal(root.classList.contains('theme-transition'), false);
});

test('changeTheme stores the choice, marks the page light and sets the native window light', () => {
  const result = theme.changeTheme('light');
  assert.deepEqual(result, { preference: 'light', resolved: 'light' });
  assert.equal(localStorage.getItem('palox-theme'), 'light');
  assert.equal(root.classList.contains('light'), true);
  assert.equal(root.classList.contains('theme-transition'), true);
  assert.deepEqual(shellCalls.at(-1), ['plugin:app|set_app_theme', { theme: 'light' }]);
  assert.deepEqual(events.at(-1), { preference: 'light', resolved: 'light' });
  assert.equal(theme.changeTheme('purple').preference, 'system');
});

test('a window object with its own setTheme is preferred and a rejection is only logged', async () => {
  const asked = [];
  globalThis.__PALOX__.window = { getCurrentWindow: () => ({ setTheme: (t) => { asked.push(t); return Promise.reject('no'); } }) };
  const warnings = [];
  const saved = console.warn;
  console.warn = (...a) => warnings.push(a.map(String).join(' '));
  try {
    theme.applyTheme('dark', { withTransition: false });
    await new Promise((r) => setTimeout(r, 0));
  } finally {
    console.warn = saved;
    delete globalThis.__PALOX__.window;
  }
  assert.deepEqual(asked, ['dark']);
  assert.equal(shellCalls.length, 0);
  assert.match(warnings[0], /^\[Theme\] Could not set the window theme: no/);
});

test('the pre-paint script in index.html applies the stored theme and survives errors', async () => {
  const html = await readFile(new URL('index.html', FRONTEND), 'utf8');
  const script = html.match(/<script>([\s\S]*?)<\/script>/)[1];
  const { JSDOM } = await import('jsdom');
  const run = (stored, prefersDark, brokenStorage = false) => {
    const page = new JSDOM('<!DOCTYPE html><html><body></body></html>', { url: 'http://127.0.0.1/', runScripts: 'outside-only' });
    if (stored) page.window.localStorage.setItem('palox-theme', stored);
    installMedia(page.window, prefersDark);
    if (brokenStorage) Object.defineProperty(page.window, 'localStorage', { get() { throw new Error('denied'); } });
    page.window.eval(script);
    const el = page.window.document.documentElement;
    return [el.classList.contains('light'), el.dataset.theme];
  };
  assert.deepEqual(run('light', true), [true, 'light']);
  assert.deepEqual(run('dark', false), [false, 'dark']);
  assert.deepEqual(run(null, false), [true, 'light']);
  assert.deepEqual(run('system', true), [false, 'dark']);
  assert.deepEqual(run(null, false, true), [false, undefined]);
});

test('a window handle without setTheme falls back to the app theme; a throwing shell changes nothing', () => {
  const cases = [
    [{ getCurrentWindow: () => ({ label: 'main' }) }, [['plugin:app|set_app_theme', { theme: 'light' }]]],
    [{ getCurrentWindow: () => null }, [['plugin:app|set_app_theme', { theme: 'light' }]]],
    [{ getCurrentWindow: () => { throw new Error('gone'); } }, []],
  ];
  try {
    for (const [handle, expected] of cases) {
      shellCalls.length = 0;
      globalThis.__PALOX__.window = handle;
      assert.deepEqual(theme.applyTheme('light', { withTransition: false }), { preference: 'light', resolved: 'light' });
      assert.deepEqual(shellCalls, expected);
    }
  } finally {
    delete globalThis.__PALOX__.window;
  }
});
