import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, installTemplates, captureConsole } from './dom-env.mjs';

installDom();
const server = installTemplates({
  'templates/components/card.html': '  <div class="card">x</div>\n',
  'templates/modals/report-options-modal.html': '<div id="report-options-modal"><p>opts</p></div>',
  'templates/modals/plain.html': '<div>no id</div>',
});
const loader = await import('../../../frontend/js/core/template-loader.js');

test('a template is fetched once and then served from the cache', async () => {
  const before = server.requests.length;
  assert.equal(loader.hasTemplate('components/card'), false);
  assert.equal(await loader.loadTemplate('components/card'), '  <div class="card">x</div>\n');
  await loader.loadTemplate('components/card');
  assert.deepEqual(server.requests.slice(before), ['./templates/components/card.html']);
  assert.equal(loader.getCachedTemplate('components/card'), '  <div class="card">x</div>\n');
});

test('a 404 rejects with the address and status, logs, caches nothing and is retried', async () => {
  const lines = await captureConsole(async () => {
    await assert.rejects(loader.loadTemplate('views/missing'), {
      message: 'Template not found: ./templates/views/missing.html (404)',
    });
  });
  assert.match(lines[0][1], /^\[TemplateLoader\] Failed to load template "views\/missing": Error: Template not found/);
  assert.equal(loader.hasTemplate('views/missing'), false);
  server.files['templates/views/missing.html'] = '<p>now</p>';
  assert.equal(await loader.loadTemplate('views/missing'), '<p>now</p>');
});

test('getCachedTemplate of an unloaded name throws the explaining message', () => {
  assert.throws(() => loader.getCachedTemplate('views/none'), {
    message: 'Template "views/none" not in cache. Call loadTemplate() first.',
  });
});

test('preloadTemplates fails when any name fails', async () => {
  await captureConsole(async () => {
    await assert.rejects(loader.preloadTemplates(['components/card', 'views/absent']), /Template not found/);
  });
});

test('createFragment gives an independent fragment of the trimmed text each call', async () => {
  const a = loader.createFragment('  <b>1</b>  ');
  const b = loader.createFragment('  <b>1</b>  ');
  assert.notEqual(a, b);
  assert.equal(a.childNodes.length, 1);
  a.firstChild.textContent = 'changed';
  assert.equal(b.firstChild.textContent, '1');
  const fragment = await loader.loadFragment('components/card');
  assert.equal(fragment.firstChild.className, 'card');
});

test('mounting a modal twice (also overlapping) appends its markup once and returns the same element', async () => {
  const name = 'modals/report-options-modal';
  const [first, second] = await Promise.all([loader.mountTemplate(name), loader.mountTemplate(name)]);
  const third = await loader.mountTemplate(name);
  assert.equal(document.querySelectorAll('#report-options-modal').length, 1);
  assert.equal(first.id, 'report-options-modal');
  assert.equal(first, second);
  assert.equal(first, third);
  assert.equal(loader.isTemplateMounted(name), true);
});

test('mounting into a container; a template without the id gives null; a failure records nothing', async () => {
  const box = document.createElement('section');
  document.body.appendChild(box);
  assert.equal(await loader.mountTemplate('modals/plain', box), null);
  assert.equal(box.textContent, 'no id');
  await captureConsole(async () => {
    await assert.rejects(loader.mountTemplate('modals/gone'));
  });
  assert.equal(loader.isTemplateMounted('modals/gone'), false);
});
