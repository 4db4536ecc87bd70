// The interface loads a language's table when it first shows the language, not all of them with
// the page; a switch applies once its table is in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  t, initI18n, changeLanguage, getCurrentLanguage, configureI18n, LANGUAGE_CHANGED,
} from '../../../frontend/js/i18n/i18n.js';
import { TABLES } from '../../../frontend/js/i18n/tables/index.js';
import { TABLE_LANGUAGES, loadTable } from '../../../frontend/js/i18n/tables/loading.js';
import { SUPPORTED_LANGUAGES } from '../../../frontend/js/i18n/languages.js';
import { leafText } from '../../../frontend/js/i18n/translate.js';

const frontend = resolve(dirname(fileURLToPath(import.meta.url)), '../../../frontend');

// Every module a page reaches through static imports from its entry script.
function staticGraph(entry) {
  const seen = new Set();
  const walk = (file) => {
    if (seen.has(file)) return;
    seen.add(file);
    const source = readFileSync(file, 'utf8').replace(/^\s*\/\/.*$/gm, '');
    for (const [, spec] of source.matchAll(/(?:^|[;\n])\s*(?:import|export)\s[^'"();]*?\bfrom\s*['"]([^'"]+)['"]/g)) {
      if (!spec.startsWith('.')) continue;
      const next = resolve(dirname(file), spec);
      if (existsSync(next)) walk(next);
    }
    for (const [, spec] of source.matchAll(/(?:^|[;\n])\s*import\s*['"]([^'"]+)['"]/g)) {
      if (spec.startsWith('.')) walk(resolve(dirname(file), spec));
    }
  };
  walk(entry);
  return [...seen];
}

test('a page loads no table but English with its scripts', () => {
  for (const entry of ['js/main.js', 'js/glance/glance.js'].map((p) => resolve(frontend, p)).filter(existsSync)) {
    const graph = staticGraph(entry);
    assert.ok(graph.some((f) => f.endsWith('/i18n/i18n.js')) || !entry.endsWith('main.js'), 'the walk reaches i18n.js');
    const tables = graph.filter((f) => /\/i18n\/tables\/[^/]+\//.test(f) && !/\/i18n\/tables\/en\//.test(f));
    assert.deepEqual(tables, [], entry);
    assert.ok(!graph.some((f) => f.endsWith('/i18n/tables/index.js')), `${entry} imports every table`);
  }
});

test('every language has a loadable table, the same one the checks read', async () => {
  assert.deepEqual([...TABLE_LANGUAGES].sort(), [...SUPPORTED_LANGUAGES].sort());
  for (const code of SUPPORTED_LANGUAGES) assert.equal(await loadTable(code), TABLES[code], code);
  assert.equal(await loadTable('zz'), null);
  assert.equal(await loadTable('constructor'), null);
});

test('the start and a switch show the language at once, with its chain loaded before', async () => {
  const asked = [];
  configureI18n({ load: (code) => { asked.push(code); return loadTable(code); }, bus: null, document: null });
  await initI18n('uk');
  assert.equal(t('chart.now'), leafText(TABLES.uk, 'chart.now'));
  assert.deepEqual(asked, ['uk']);
  await changeLanguage('pt-BR');
  assert.equal(getCurrentLanguage(), 'pt-BR');
  assert.deepEqual(asked, ['uk', 'pt-BR', 'pt'], 'a regional language falls back through its base language');
  assert.equal(t('common.save'), leafText(TABLES['pt-BR'], 'common.save'));
  await changeLanguage('uk');
  assert.deepEqual(asked, ['uk', 'pt-BR', 'pt'], 'a table once loaded is kept');
});

test('quick switches end on the last choice, each applied whole', async () => {
  const waiting = new Map();
  configureI18n({ load: (code) => new Promise((done) => waiting.set(code, () => done(TABLES[code]))) });
  await changeLanguage('en');
  const events = [];
  configureI18n({ bus: { emit: (name, payload) => events.push([name, payload.language]) } });
  const toJa = changeLanguage('ja');
  const toDe = changeLanguage('de');
  waiting.get('de')();
  await toDe;
  assert.equal(getCurrentLanguage(), 'de');
  waiting.get('ja')();
  await toJa;
  assert.equal(getCurrentLanguage(), 'de', 'the slower, earlier choice does not win');
  assert.deepEqual(events, [[LANGUAGE_CHANGED, 'de']]);
  // Back to the shown language while another is still loading.
  const toTh = changeLanguage('th');
  await changeLanguage('de');
  waiting.get('th')();
  await toTh;
  assert.equal(getCurrentLanguage(), 'de');
  configureI18n({ bus: null });
});

test('a table that cannot be loaded shows English, says why, and is tried again', async () => {
  let fail = true;
  configureI18n({ load: async (code) => { if (fail) throw new Error('gone'); return TABLES[code]; } });
  const logged = [];
  const error = console.error;
  console.error = (...args) => logged.push(args.join(' '));
  try {
    await changeLanguage('ko');
  } finally {
    console.error = error;
  }
  assert.equal(getCurrentLanguage(), 'ko');
  assert.equal(t('common.save'), leafText(TABLES.en, 'common.save'));
  assert.match(logged.join('\n'), /ko table could not be loaded: gone/);
  fail = false;
  await changeLanguage('en');
  await changeLanguage('ko');
  assert.equal(t('common.save'), leafText(TABLES.ko, 'common.save'));
});
