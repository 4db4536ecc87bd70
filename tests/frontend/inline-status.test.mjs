// A run button's busy state: the label it gets back is the one of the language shown when the
// work ends, not the one it had the first time it was busy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom } from './frame/dom-env.mjs';
import { setButtonBusy } from '../../frontend/js/tools/inline-status.js';

installDom();

test('a busy button gets back its label in the language of the moment', () => {
  const words = { en: { run: 'Run Diagnostics', running: 'Running…' }, de: { run: 'Diagnose starten', running: 'Läuft…' } };
  let language = 'en';
  const t = (key) => words[language][key] ?? key;
  const keyed = document.createElement('button');
  keyed.dataset.i18n = 'run';
  keyed.textContent = t('run');
  const plain = document.createElement('button');
  plain.textContent = 'Go';
  for (const button of [keyed, plain]) {
    setButtonBusy(button, { busy: true, busyLabelKey: 'running' }, t);
    setButtonBusy(button, { busy: false }, t);
  }
  language = 'de';
  keyed.textContent = t('run');
  plain.textContent = 'Los';
  setButtonBusy(keyed, { busy: true, busyLabelKey: 'running' }, t);
  assert.equal(keyed.textContent, 'Läuft…');
  setButtonBusy(keyed, { busy: false }, t);
  assert.equal(keyed.textContent, 'Diagnose starten');
  // A change while it works: the keyed label follows it.
  setButtonBusy(keyed, { busy: true, busyLabelKey: 'running' }, t);
  language = 'en';
  setButtonBusy(keyed, { busy: false }, t);
  assert.equal(keyed.textContent, 'Run Diagnostics');
  setButtonBusy(plain, { busy: true }, t);
  setButtonBusy(plain, { busy: false }, t);
  assert.equal(plain.textContent, 'Los');
});
