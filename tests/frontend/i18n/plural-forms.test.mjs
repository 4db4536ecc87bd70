// The plural lookup: a count takes its own category's form where a table has one, else _one/_other.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { translate } from '../../../frontend/js/i18n/translate.js';
import { TABLES } from '../../../frontend/js/i18n/tables/index.js';
import { checkTables } from '../../../tools/i18n-check/checks.mjs';

const days = (forms) => ({ d: forms });

test('Romanian counts take "_one", "_few" and "_other" by their own category', () => {
  const tables = { ro: days({ n_one: '{{count}} zi', n_few: '{{count}} zile', n_other: '{{count}} de zile' }) };
  const cases = [[1, '1 zi'], [2, '2 zile'], [19, '19 zile'], [20, '20 de zile'], [21, '21 de zile'], [101, '101 zile'], [120, '120 de zile'], [0, '0 zile']];
  for (const [count, want] of cases) assert.equal(translate(tables, ['ro'], 'd.n', { count }), want, String(count));
});

test('the shipped Romanian table writes the storage overview\'s counts in all three forms', () => {
  const say = (key, count) => translate(TABLES, ['ro', 'en'], `settings.dataStorage.overview.${key}`, { count, value: String(count) });
  assert.deepEqual([1, 2, 20, 21, 101].map((n) => say('days', n)), ['1 zi', '2 zile', '20 de zile', '21 de zile', '101 zile']);
  assert.deepEqual([1, 2, 20, 21, 101].map((n) => say('samples', n)), ['1 eșantion', '2 eșantioane', '20 de eșantioane', '21 de eșantioane', '101 eșantioane']);
});

test('a table without the extra forms keeps "_one" for "one" and "_other" for every other category', () => {
  const two = { n_one: '{{count}} ONE', n_other: '{{count}} OTHER' };
  const cases = [
    ['ro', 2, '2 OTHER'], ['ro', 21, '21 OTHER'], ['ro', 1, '1 ONE'],
    ['pl', 1, '1 ONE'], ['pl', 2, '2 OTHER'], ['pl', 5, '5 OTHER'], ['pl', 21, '21 OTHER'],
    ['uk', 21, '21 ONE'], ['uk', 11, '11 OTHER'], ['en', 0, '0 OTHER'], ['fr', 0, '0 ONE'], ['ja', 1, '1 OTHER'],
    ['sl', 2, '2 OTHER'], ['lv', 0, '0 OTHER'], ['mt', 2, '2 OTHER'],
  ];
  for (const [code, count, want] of cases) assert.equal(translate({ [code]: days(two) }, [code], 'd.n', { count }), want, `${code} ${count}`);
  // A form of a category the count is not in is never taken.
  const withMany = { ...two, n_many: '{{count}} MANY' };
  assert.equal(translate({ pl: days(withMany) }, ['pl'], 'd.n', { count: 2 }), '2 OTHER');
  assert.equal(translate({ pl: days(withMany) }, ['pl'], 'd.n', { count: 5 }), '5 MANY');
  // A language that falls back to English takes English's forms.
  assert.equal(translate({ ro: {}, en: days(two) }, ['ro', 'en'], 'd.n', { count: 21 }), '21 OTHER');
});

test('the table check takes a language\'s own extra forms and refuses those it has no use for', () => {
  const en = days({ n_one: 'one', n_other: 'other' });
  const problems = (code, table) => checkTables({ en, [code]: table }).filter((f) => f.key !== '').map((f) => `${f.language} ${f.key}`);
  assert.deepEqual(problems('ro', days({ n_one: 'o', n_few: 'f', n_other: 'x' })), []);
  assert.deepEqual(problems('ja', days({ n_one: 'o', n_few: 'f', n_other: 'x' })), ['ja d.n_few', 'ja d.n_few']);
  assert.deepEqual(problems('ro', days({ n_one: 'o', n_many: 'm', n_other: 'x' })), ['ro d.n_many', 'ro d.n_many']);
});
