import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';
import { checkTables } from '../../../tools/i18n-check/checks.mjs';
import { MARKUP_KEYS } from '../../../frontend/js/i18n/translate.js';

const run = promisify(execFile);
const repo = fileURLToPath(new URL('../../../', import.meta.url));
const fixtures = fileURLToPath(new URL('./fixtures/', import.meta.url));

async function check(args) {
  try {
    const { stdout } = await run(process.execPath, ['tools/i18n-check/check.mjs', ...args], { cwd: repo });
    return { code: 0, stdout };
  } catch (error) {
    return { code: error.code, stdout: error.stdout };
  }
}

test('the shipped tables pass', async () => {
  const { code, stdout } = await check([]);
  assert.equal(code, 0, stdout);
  assert.match(stdout, /0 fault/);
});

test('a consistent pair of tables passes', async () => {
  const { code, stdout } = await check(['--dir', `${fixtures}good`]);
  assert.equal(code, 0, stdout);
});

test('each broken rule is reported and the run fails', async () => {
  const { code, stdout } = await check(['--dir', `${fixtures}broken`]);
  assert.equal(code, 1);
  const expected = [
    ['de', 'common.close', /missing/],
    ['de', 'common.extra', /not in the English table/],
    ['de', 'common.justNow', /placeholders \{sekunden\} differ from English \{n\}/],
    ['de', 'devices.count', /_other missing/],
    ['en', 'router.leases', /_other missing/],
    ['de', 'devices.count_other', /missing/],
    ['de', 'glance.open', /product name/],
    ['en', 'common.note', /markup in a plain text/],
    ['en', 'common.blank', /empty text/],
  ];
  for (const [language, key, problem] of expected) {
    const line = stdout.split('\n').find((l) => l.startsWith(`${language}\t${key}\t`) && problem.test(l));
    assert.ok(line, `${language} ${key} ${problem} in:\n${stdout}`);
  }
});

test('shape faults of single leaves', () => {
  const faults = checkTables({
    en: {
      a: { n: null, list: ['x'], ok: 'fine', few_few: 'x', odd: '{{ bad }}', spelt: 'PALOX rocks', b: { c: { d: { e: { f: 'deep' } } } } },
      top: 'one segment',
    },
  }, { markupKeys: MARKUP_KEYS });
  const problems = faults.map((f) => `${f.key}: ${f.problem}`);
  for (const fragment of [
    'a.n: leaf is null', 'a.list: leaf is object', 'a.few_few: plural form other', 'a.odd: malformed placeholder',
    'a.spelt: product name spelt', 'a.b.c.d.e.f: key has 6 segments', 'top: key has 1 segments',
  ]) assert.ok(problems.some((p) => p.startsWith(fragment)), `${fragment} in ${problems.join('\n')}`);
  assert.ok(!problems.some((p) => p.startsWith('a.ok')));
});

test('a markup text must keep the English tags and classes; equal texts are listed as leads', async () => {
  const { sameAsReference } = await import('../../../tools/i18n-check/checks.mjs');
  const en = { tools: { port: { portIsOpen: 'Port {{port}} is <strong class="x">Open</strong>', close: 'Close' } } };
  const cases = [
    ['Port {{port}} ist <strong class="x">offen</strong>', false],
    ['Port {{port}} ist <strong>offen</strong>', true],
    ['Port {{port}} ist <b class="x">offen</b>', true],
    ['Port {{port}} ist offen', true],
  ];
  for (const [text, faulty] of cases) {
    const de = { tools: { port: { portIsOpen: text, close: 'Schließen' } } };
    const faults = checkTables({ en, de }, { markupKeys: ['tools.port.portIsOpen'] });
    assert.equal(faults.some((f) => /markup .* differs/.test(f.problem)), faulty, text);
  }
  const de = { tools: { port: { portIsOpen: 'x <strong class="x">y</strong> {{port}}', close: 'Close' } } };
  assert.deepEqual(sameAsReference(de, en), ['tools.port.close']);
});

test('the session CSV columns must read as the spreadsheet captions of the same table', () => {
  const session = (csvTime, csvLatitude) => ({ session: {
    csvHeaders: { time: csvTime, latitude: csvLatitude },
    excelHeaders: { latitude: 'Breite' }, excelMarkerHeaders: { time: 'Uhrzeit' },
  } });
  const faultsOf = (table) => checkTables({ en: table }).map((f) => f.key);
  assert.deepEqual(faultsOf(session('Uhrzeit', 'Breite')), []);
  assert.deepEqual(faultsOf(session('Zeit', 'Breitengrad')), ['session.csvHeaders.latitude', 'session.csvHeaders.time']);
});

test('a language with a script of its own is written in it; Serbian holds no Cyrillic', () => {
  const en = { a: { one: 'Save', two: 'Cancel' } };
  const problems = (code, table) => checkTables({ en, [code]: table }).map((f) => f.problem);
  assert.deepEqual(problems('uk', { a: { one: 'Зберегти', two: 'Скасувати' } }), []);
  assert.match(problems('uk', { a: { one: 'Zberehty', two: 'Skasuvaty' } }).join(), /only 0 of 2/);
  assert.deepEqual(problems('sr', { a: { one: 'Sačuvaj', two: 'Otkaži' } }), []);
  assert.match(problems('sr', { a: { one: 'Сачувај', two: 'Otkaži' } }).join(), /script this language is not written in/);
});
