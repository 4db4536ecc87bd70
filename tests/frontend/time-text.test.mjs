// One way of writing times across the page: the interface's locale, the 24-hour clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  dateTimeText, hourMinute, installChartTimeText, setTimeLocale, timeOfDay, timeLocale, timeTick,
} from '../../frontend/js/core/time-text.js';
import { changeLanguage, configureI18n, initI18n } from '../../frontend/js/i18n/i18n.js';

const at = new Date(2026, 11, 16, 15, 4, 5).getTime();

test('times follow the interface locale on the 24-hour clock; a named locale wins', () => {
  setTimeLocale('en-GB');
  assert.equal(timeOfDay(at), '15:04:05');
  assert.equal(hourMinute(at), '15:04');
  assert.equal(dateTimeText(at), '16 Dec 2026 15:04:05');
  assert.equal(timeOfDay(at, 'en-US'), '15:04:05', 'no AM/PM even where the locale would use it');
  setTimeLocale('fi-FI');
  assert.equal(timeOfDay(at), '15.04.05');
  setTimeLocale('');
  assert.equal(timeLocale(), 'en-GB');
  assert.equal(timeOfDay(Number.NaN), '\u2014');
});

test('the translation layer sets the locale of times with the language', async () => {
  configureI18n({ document: { documentElement: { setAttribute() {} }, body: null }, bus: { emit() {} } });
  await initI18n('de');
  assert.equal(timeLocale(), 'de-DE');
  await changeLanguage('sr');
  assert.equal(timeLocale(), 'sr-Latn-RS');
  await changeLanguage('en');
  assert.equal(timeLocale(), 'en-GB');
});

test('axis ticks by their span, and the charting library takes them with the tooltip title', () => {
  setTimeLocale('en-GB');
  const ticks = (step, n = 5) => Array.from({ length: n }, (_, i) => ({ value: at + i * step }));
  assert.equal(timeTick('3:04:05 PM', 0, ticks(15_000)), '15:04:05');
  assert.equal(timeTick('3:04 PM', 0, ticks(300_000)), '15:04');
  assert.equal(timeTick('x', 0, ticks(6 * 3_600_000)), '16 Dec 15:04');
  assert.equal(timeTick('x', 0, ticks(86_400_000)), '16 Dec');

  const fallback = (items) => `label ${items[0].label}`;
  const Chart = { defaults: { scales: { time: { ticks: {} }, realtime: {} }, plugins: { tooltip: { callbacks: { title: fallback } } } } };
  installChartTimeText(Chart);
  installChartTimeText(Chart);
  assert.equal(Chart.defaults.scales.time.ticks.callback, timeTick);
  assert.equal(Chart.defaults.scales.realtime.ticks.callback, timeTick);
  const title = Chart.defaults.plugins.tooltip.callbacks.title;
  const onTime = { chart: { scales: { x: { type: 'realtime' } } }, dataset: {}, parsed: { x: at } };
  assert.equal(title([onTime]), '16 Dec 2026 15:04:05');
  assert.equal(title([{ chart: { scales: { x: { type: 'category' } } }, dataset: {}, parsed: { x: 2 }, label: 'Mon' }]), 'label Mon');
});

test('a compact duration wraps only between its units: the spaces inside a unit do not break', async () => {
  const { translate } = await import('../../frontend/js/i18n/translate.js');
  const { TABLES } = await import('../../frontend/js/i18n/tables/index.js');
  const { daysHoursMinutes } = await import('../../frontend/js/core/time-text.js');
  const greek = (key, values) => translate(TABLES, ['el', 'en'], key, values);
  assert.equal(daysHoursMinutes(86_400, greek), '1\u00a0ημ 0\u00a0ώ');
  assert.equal(daysHoursMinutes(5 * 3600 + 12 * 60, greek), '5\u00a0ώ 12\u00a0λ');
  const english = (key, values) => translate(TABLES, ['en'], key, values);
  assert.equal(daysHoursMinutes(2 * 86_400 + 5 * 3600, english), '2d 5h');
});
