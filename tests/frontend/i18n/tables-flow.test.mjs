// Every registered table, through the real layer: the texts that leave the front end (glance
// strings, notification pairs, report captions) come out in that language with their slots intact.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  t, changeLanguage, configureI18n, resetI18nForTests, buildGlanceStrings, buildNotificationStrings,
  GLANCE_STRING_NAMES, GLANCE_UNIT_NAMES, SUPPORTED_LANGUAGES,
} from '../../../frontend/js/i18n/i18n.js';
import { TABLES } from '../../../frontend/js/i18n/tables/index.js';
import { leafText } from '../../../frontend/js/i18n/translate.js';
import { flatten } from '../../../tools/i18n-check/checks.mjs';
import { collectorNotifyConfig } from '../../../frontend/js/settings/notifications-section.js';
import { buildLabels } from '../../../frontend/js/report/report-payload.js';

const translated = Object.keys(TABLES).filter((code) => code !== 'en');

async function use(code) {
  resetI18nForTests();
  configureI18n({ tables: TABLES, bus: null, document: null, invoke: () => Promise.resolve() });
  await changeLanguage(code);
}

test('every table is one of the picker\'s languages and registered under its code', () => {
  for (const code of Object.keys(TABLES)) assert.ok(SUPPORTED_LANGUAGES.includes(code), code);
});

test('each language gives its own glance strings, with {{n}} kept for the card', async () => {
  for (const code of translated) {
    await use(code);
    const strings = buildGlanceStrings();
    assert.deepEqual(Object.keys(strings), [...GLANCE_STRING_NAMES, ...GLANCE_UNIT_NAMES, 'locale'], code);
    for (const name of GLANCE_STRING_NAMES) {
      const own = leafText(TABLES[code], `glance.${name}`);
      assert.equal(strings[name], own, `${code} glance.${name}`);
    }
    for (const name of GLANCE_UNIT_NAMES) assert.equal(strings[name], leafText(TABLES[code], `utils.${name}`), `${code} ${name}`);
    assert.match(strings.secondsAgo, /\{\{n\}\}/, `${code} secondsAgo`);
  }
});

test('each language hands the collector its four notification pairs with "{value}" to fill', async () => {
  for (const code of translated) {
    await use(code);
    const config = collectorNotifyConfig({}, t, false);
    const pairs = buildNotificationStrings();
    assert.equal(config.offlineText.title, leafText(TABLES[code], 'notifications.connectionLost'), code);
    assert.equal(config.onlineText.body, leafText(TABLES[code], 'notifications.terminalBackOnline'), code);
    assert.equal(config.downloadText.title, leafText(TABLES[code], 'notifications.slowDownload'), code);
    for (const text of [config.obstructionText.body, config.latencyText.body, config.downloadText.body, pairs.highLatency.body]) {
      assert.match(text, /\{value\}/, `${code}: ${text}`);
      assert.doesNotMatch(text, /\{\{/, `${code}: ${text}`);
    }
  }
});

test('each language words the 76 report captions from its own table', async () => {
  const english = buildLabels((key) => leafText(TABLES.en, key));
  for (const code of translated) {
    await use(code);
    const labels = buildLabels(t);
    assert.equal(Object.keys(labels).length, 76, code);
    const leaves = flatten(TABLES[code].reports.pdf, 'reports.pdf');
    for (const [field, text] of Object.entries(labels)) {
      assert.ok(text && !text.startsWith('reports.pdf.'), `${code} ${field}`);
      assert.ok([...leaves.values()].includes(text), `${code} ${field} "${text}" is not from its table`);
    }
    const same = Object.keys(labels).filter((field) => labels[field] === english[field]);
    assert.ok(same.length < 20, `${code}: ${same.length} captions still read as English: ${same.join(', ')}`);
  }
});

test('a table with its own ms and km units writes no Latin ms or km in its texts', () => {
  const latin = { ms: /(\d|\}\}|\()\s*ms\b/, km: /(\d|\}\}|\()\s*km\b/ };
  const own = [];
  for (const code of translated) {
    for (const unit of Object.keys(latin)) {
      if (leafText(TABLES[code], `utils.units.${unit}`) === unit) continue;
      own.push(`${code}.${unit}`);
      for (const [key, text] of flatten(TABLES[code])) assert.doesNotMatch(String(text), latin[unit], `${code} ${key}`);
    }
  }
  assert.ok(own.includes('uk.ms') && own.includes('bg.km'), own.join(' '));
});
