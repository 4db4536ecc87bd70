// Test set-up for the frame's modules: a jsdom window installed as the global page, a fake
// template server behind fetch, and a fake shell bridge with an in-memory app-data folder.

import { JSDOM } from 'jsdom';

export const FRONTEND = new URL('../../../frontend/', import.meta.url);

export function installDom(html = '<!DOCTYPE html><html><head></head><body></body></html>') {
  const dom = new JSDOM(html, { url: 'http://127.0.0.1/index.html', pretendToBeVisual: true });
  const { window } = dom;
  // jsdom draws nothing: a canvas has no context, as in a page that cannot draw, without its console noise.
  window.HTMLCanvasElement.prototype.getContext = () => null;
  const names = [
    'window', 'document', 'HTMLElement', 'customElements', 'Node', 'Element', 'Event', 'KeyboardEvent',
    'MouseEvent', 'DocumentFragment', 'localStorage', 'requestAnimationFrame', 'getComputedStyle',
    'AbortController', 'AbortSignal',
  ];
  for (const name of names) {
    Object.defineProperty(globalThis, name, { value: name === 'window' ? window : window[name], configurable: true, writable: true });
  }
  return dom;
}

// fetch answering from a map of URL path -> text; anything else is a 404. Records requests.
export function installTemplates(files = {}) {
  const requests = [];
  globalThis.fetch = async (url) => {
    const path = String(url).replace(/^\.\//, '');
    requests.push(String(url));
    await Promise.resolve();
    if (Object.prototype.hasOwnProperty.call(files, path)) {
      return { ok: true, status: 200, text: async () => files[path] };
    }
    return { ok: false, status: 404, text: async () => 'not found' };
  };
  return { files, requests };
}

// Real component templates from frontend/templates, served to the fake fetch.
export async function realTemplates(names) {
  const { readFile } = await import('node:fs/promises');
  const files = {};
  for (const name of names) {
    files[`templates/${name}.html`] = await readFile(new URL(`templates/${name}.html`, FRONTEND), 'utf8');
  }
  return files;
}

// Shell bridge with the fs plugin commands over a Map of file name -> text.
export function installShell({ files = new Map(), failures = {}, answers = {} } = {}) {
  const calls = [];
  const fs = {
    'plugin:fs|read_text_file': ({ path }) => {
      if (!files.has(path)) throw `failed to open file at path: ${path}`;
      return files.get(path);
    },
    'plugin:fs|write_text_file': ({ path, contents }) => {
      files.set(path, contents);
      return null;
    },
    'plugin:fs|mkdir': () => null,
    'plugin:fs|rename': ({ oldPath, newPath }) => {
      if (!files.has(oldPath)) throw `rename failed: ${oldPath}`;
      files.set(newPath, files.get(oldPath));
      files.delete(oldPath);
      return null;
    },
  };
  globalThis.__PALOX__ = {
    core: {
      invoke: async (name, args) => {
        calls.push([name, args]);
        if (failures[name]) throw failures[name];
        if (fs[name]) return fs[name](args);
        if (Object.prototype.hasOwnProperty.call(answers, name)) {
          const answer = answers[name];
          return typeof answer === 'function' ? answer(args) : answer;
        }
        throw `Command ${name} not found`;
      },
    },
    event: { listen: async () => () => {} },
  };
  return { files, calls, failures, answers };
}

export const nextFrame = () => new Promise((resolve) => window.requestAnimationFrame(() => resolve()));
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// Console output captured while fn runs.
export async function captureConsole(fn) {
  const lines = [];
  const saved = {};
  for (const level of ['log', 'warn', 'error']) {
    saved[level] = console[level];
    console[level] = (...args) => lines.push([level, args.map(String).join(' ')]);
  }
  try {
    await fn();
  } finally {
    Object.assign(console, saved);
  }
  return lines;
}

export function key(target, keyName, init = {}) {
  const event = new window.KeyboardEvent('keydown', { key: keyName, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}
