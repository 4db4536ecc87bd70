// The page shown in place of the main page after its process ended too often: asked for by the
// address, its texts from the user's table, and a button that loads the page again to resume.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

import { resumeAddress, showPageStopped, stoppedAsked } from '../../frontend/js/startup/page-stopped.js';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';
import { leafText } from '../../frontend/js/i18n/translate.js';

test('only an address with "stopped" asks for it; the way back resumes the same page', () => {
  const cases = [
    ['?stopped', true], ['?resume', false], ['', false], ['?x=1&stopped', true], [undefined, false],
  ];
  for (const [search, asked] of cases) assert.equal(stoppedAsked(search === undefined ? undefined : { search }), asked, String(search));
  assert.equal(resumeAddress({ pathname: '/index.html', search: '?stopped' }), '/index.html?resume');
});

test('it says what happened in the language given and its button loads the page again', () => {
  const { document } = new JSDOM('<!DOCTYPE html><body><main></main></body>').window;
  const t = (key) => leafText(TABLES.de, key);
  let reloads = 0;
  showPageStopped({ document, t, reload: () => ++reloads });
  const box = showPageStopped({ document, t, reload: () => ++reloads });
  assert.equal(document.querySelectorAll('#page-stopped').length, 1, 'shown once however often asked');
  assert.equal(box.querySelector('h1').textContent, 'Die Seite wurde angehalten');
  assert.equal(box.querySelector('p').textContent, TABLES.de.common.pageStopped.text);
  const button = box.querySelector('button');
  assert.equal(button.textContent, 'Seite neu laden');
  button.click();
  assert.equal(reloads, 1);
});
