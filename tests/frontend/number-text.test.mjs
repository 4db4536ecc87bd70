// Figures a person reads follow the interface language; byte sizes come from one formatter, the iPerf panel's
// transferred amounts from its binary one.
import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';

import { byteText, numberText, setNumberLocale, signedNumberText } from '../../frontend/js/core/number-text.js';
import { translate } from '../../frontend/js/i18n/translate.js';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';
import { LOCALE_TAGS } from '../../frontend/js/i18n/languages.js';
import { formatBytes as settingsBytes } from '../../frontend/js/settings/settings-format.js';
import { formatBytes as routerBytes } from '../../frontend/js/router/format.js';
import { formatBytes as toolsBytes } from '../../frontend/js/tools/tools-core.js';

afterEach(() => setNumberLocale('en-GB'));
const tIn = (code) => (key, options) => translate(TABLES, [code, 'en'], key, options);
// Intl writes a narrow or plain no-break space for grouping in some languages: read both as " ".
const plain = (text) => text.replace(/[\u00a0\u202f]/g, ' ');

test('a figure takes the language\'s decimal sign and grouping, with the decimals asked for', () => {
  const cases = [
    ['en', 1234.5, 2, '1,234.50'], ['de', 1234.5, 2, '1.234,50'], ['de', 623.4, 1, '623,4'], ['fr', 1234.5, 1, '1 234,5'],
    ['uk', 1234.5, 1, '1 234,5'], ['ja', 12345.678, 1, '12,345.7'], ['th', 1000, 0, '1,000'], ['pl', 12.5, 1, '12,5'],
    ['de', 0.004, 2, '0,00'], ['de', -0.004, 2, '0,00'], ['en', -3.25, 1, '-3.3'], ['de', 7, 0, '7'],
  ];
  for (const [code, value, decimals, want] of cases) {
    setNumberLocale(LOCALE_TAGS[code]);
    assert.equal(plain(numberText(value, decimals)), want, `${code} ${value}`);
  }
  for (const missing of [NaN, Infinity, null, undefined, '', 'x']) assert.equal(numberText(missing, 1), '\u2014', String(missing));
  assert.equal(numberText('2.5', 1, { locale: 'de-DE' }), '2,5', 'a numeric text, and a locale named by the caller');
  assert.equal(signedNumberText(1.25, 1, { locale: 'de-DE' }), '+1,3');
  setNumberLocale('en-GB');
  assert.equal(signedNumberText(0, 1), '0.0');
});

test('one byte-size formatter: the largest unit that keeps the figure at least 1, never "1000.0 KB"', () => {
  const cases = [[0, '0 B'], [999, '999 B'], [1000, '1.0 KB'], [999_949, '999.9 KB'], [999_999, '1.0 MB'], [999_999_999, '1.0 GB'],
    [1_610_612_736, '1.6 GB'], [5e15, '5,000.0 TB'], [-5, '0 B'], [NaN, '\u2014']];
  for (const [bytes, want] of cases) assert.equal(byteText(bytes), want, String(bytes));
  // The settings and router views agree on every size.
  for (const bytes of [512, 1536, 999_999, 1_610_612_736, 5 * 1024 ** 3]) {
    assert.equal(routerBytes(bytes), settingsBytes(bytes), `router ${bytes}`);
  }
});

test('the iPerf panel\'s transferred amount: powers of 1024, two decimals, the language\'s decimal sign and unit words', () => {
  const cases = [
    ['en', 0, '0 B'], ['en', 512, '512.00 B'], ['en', 1536, '1.50 KB'], ['en', 1024 ** 2, '1.00 MB'], ['en', 1024 ** 3, '1.00 GB'], ['en', 1024 ** 4, '1.00 TB'],
    ['en', 20_819_345_326, '19.39 GB'], ['en', 5 * 1024 ** 5, '5,120.00 TB'], ['en', -5, '0 B'], ['en', NaN, '0 B'],
    ['de', 20_819_345_326, '19,39 GB'], ['de', 1_048_575, '1.024,00 KB'], ['uk', 20_819_345_326, '19,39 ГБ'], ['ja', 20_819_345_326, '19.39 GB'],
  ];
  for (const [code, bytes, want] of cases) {
    setNumberLocale(LOCALE_TAGS[code]);
    assert.equal(plain(toolsBytes(bytes, tIn(code))), want, `${code} ${bytes}`);
  }
});

test('the byte units are the language\'s own words', () => {
  const cases = [['fr', '1,6 Go'], ['uk', '1,6 ГБ'], ['de', '1,6 GB'], ['ja', '1.6 GB'], ['en', '1.6 GB']];
  for (const [code, want] of cases) {
    setNumberLocale(LOCALE_TAGS[code]);
    assert.equal(byteText(1_610_612_736, tIn(code)), want, code);
  }
  setNumberLocale(LOCALE_TAGS.fr);
  assert.equal(plain(byteText(5e15, tIn('fr'))), '5 000,0 To');
});

test('the speed gauge splits its readout at the language\'s decimal sign; the glance card follows the sent locale', async () => {
  const { readout } = await import('../../frontend/js/components/speed-gauge.js');
  const { figures, chartSpecs } = await import('../../frontend/js/glance/glance-render.js');
  setNumberLocale('de-DE');
  assert.deepEqual(readout(12.34), { whole: '12', decimal: ',3' });
  assert.deepEqual(readout(1234.5), { whole: '1.235', decimal: '' });
  setNumberLocale('en-GB');
  assert.deepEqual(readout(12.34), { whole: '12', decimal: '.3' });
  const points = [{ t: 1, online: true, download: 187.65, upload: 14.3, latency: 31.4, dropRate: 0.4, power: 1234, obstruction: 1.25 }];
  const shown = figures({ points, online: true, latencyGood: 50, latencyPoor: 100, strings: { locale: 'de-DE', 'units.w': 'W' } });
  assert.deepEqual([shown.dl, shown.ul, shown.lat, shown.drop, shown.power, plain(shown.obstruction)], ['187,7', '14,3', '31', '0,40', '1.234 W', '1,3 %']);
  assert.equal(figures({ points, online: true, latencyGood: 50, latencyPoor: 100, strings: {} }).dl, '187.7', 'English until the texts arrive');
  const drop = chartSpecs(50, 100, { locale: 'uk-UA' }).find((spec) => spec.field === 'dropRate');
  assert.equal(drop.peakLabel(0.25), '0,25%');
});
