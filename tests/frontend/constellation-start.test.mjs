// The constellation view's start when the globe cannot come up: without WebGL, or with a globe
// library that never arrives, the loading line ends on "Failed to load: …" and a later
// translation of the page keeps that line instead of the template's "Loading constellation...".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { bindPage } from '../../frontend/js/i18n/bind.js';

const template = readFileSync(new URL('../../frontend/templates/views/starlink.html', import.meta.url), 'utf8');
const TEXTS = { 'starlink.loading': 'Loading constellation...', 'starlink.loadFailed': 'Failed to load: {{error}}' };
const t = (key, values = {}) => (TEXTS[key] ?? key).replace(/\{\{(\w+)\}\}/g, (_, name) => String(values[name]));

// A page with the view's template; `webgl` decides what a canvas answers for a WebGL context.
function page({ webgl }) {
  const dom = new JSDOM(`<main>${template}</main>`, { url: 'http://127.0.0.1:8/' });
  const { window } = dom;
  window.HTMLCanvasElement.prototype.getContext = (kind) => (kind.startsWith('webgl') ? webgl : null);
  const timers = [];
  window.setTimeout = (fn, ms) => timers.push({ fn, ms });
  window.clearTimeout = () => {};
  const progress = () => window.document.getElementById('starlink-load-progress');
  return { window, doc: window.document, timers, progress };
}

// Each case gets its own copy of the view module: it starts only once per page.
async function viewer(name, stage) {
  const module = await import(`../../frontend/js/constellation/starlink-viewer.js?${name}`);
  const errors = [];
  module.configureStarlinkViewer({
    t, bus: { on: () => () => {}, emit() {} }, config: { getConfig: () => ({}) }, invoke: async () => '{}',
    document: stage.doc, window: stage.window, storage: null,
  });
  const quiet = console.error;
  console.error = (...args) => errors.push(args.join(' '));
  return { module, errors, restore: () => { console.error = quiet; } };
}

test('without WebGL the view says it failed at once and loads no globe library', async () => {
  const stage = page({ webgl: null });
  const { module, errors, restore } = await viewer('no-webgl', stage);
  try {
    assert.equal(stage.progress().textContent, 'Loading constellation...');
    await module.initStarlinkViewer();
    assert.equal(stage.progress().textContent, 'Failed to load: WebGL is not available');
    assert.equal(stage.doc.querySelectorAll('script').length, 0);
    assert.match(errors.join('\n'), /Init failed/);
    bindPage(stage.doc.body, t, t);
    assert.equal(stage.progress().textContent, 'Failed to load: WebGL is not available');
    assert.equal(stage.doc.getElementById('starlink-loading').classList.contains('hidden'), false);
  } finally {
    restore();
  }
});

test('a globe library that never arrives ends the loading with its failure', async () => {
  const stage = page({ webgl: {} });
  const { module, restore } = await viewer('stuck-script', stage);
  try {
    const starting = module.initStarlinkViewer();
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.equal(stage.progress().textContent, 'Loading constellation...');
    const wait = stage.timers.find((x) => x.ms === module.SCRIPT_LOAD_TIMEOUT_MS);
    assert.ok(wait, 'the script load has a time limit');
    wait.fn();
    await starting;
    assert.equal(stage.progress().textContent, 'Failed to load: js/vendor/cesium/Cesium.js did not load');
  } finally {
    restore();
  }
});
