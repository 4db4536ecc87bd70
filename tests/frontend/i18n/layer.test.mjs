import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import {
  t, tEnglish, tHtml, initI18n, changeLanguage, getCurrentLanguage, getLocaleTag, getSupportedLanguages,
  translatePage, init, configureI18n, resetI18nForTests, normaliseLanguage, LANGUAGE_NAMES,
  buildGlanceStrings, buildNotificationStrings, setTranslatedAttribute, requestedStartLanguage,
} from '../../../frontend/js/i18n/i18n.js';
import { TABLES } from '../../../frontend/js/i18n/tables/index.js';

const plural = (one, other) => ({ devices: { count_one: one, count_other: other } });

const TEST_TABLES = {
  en: TABLES.en,
  pl: { ...plural('{{count}} PL-one', '{{count}} PL-other'), glance: { open: 'Otwórz Palox Vozedudoz' } },
  uk: plural('{{count}} UK-one', '{{count}} UK-other'),
  ja: plural('{{count}} JA-one', '{{count}} JA-other'),
  fr: plural('{{count}} FR-one', '{{count}} FR-other'),
  pt: { common: { save: 'Guardar', cancel: 'Cancelar' }, ...plural('{{count}} PT-one', '{{count}} PT-other') },
  'pt-BR': { common: { save: 'Salvar' }, ...plural('{{count}} PT-BR-one', '{{count}} PT-BR-other') },
  de: { common: { save: 'Speichern' }, debug: { networkGrpc: 'gRPC-Port {{port}}' } },
};

function fakeBus() {
  const handlers = new Map();
  const events = [];
  return {
    events,
    on(name, fn) { if (!handlers.has(name)) handlers.set(name, new Set()); handlers.get(name).add(fn); return () => handlers.get(name).delete(fn); },
    emit(name, payload) { events.push([name, payload]); for (const fn of handlers.get(name) ?? []) fn(payload); },
  };
}

function fakeInvoke(answers = {}) {
  const calls = [];
  const invoke = (name, args) => {
    calls.push([name, args]);
    const answer = answers[name];
    if (answer instanceof Error) return Promise.reject(answer.message);
    return Promise.resolve(answer);
  };
  return { invoke, calls };
}

let dom;
let bus;
beforeEach(() => {
  resetI18nForTests();
  dom = new JSDOM('<!doctype html><html lang="en"><body></body></html>');
  bus = fakeBus();
  configureI18n({ tables: TEST_TABLES, document: dom.window.document, bus, invoke: fakeInvoke().invoke });
});

test('normalising requested languages', () => {
  const cases = [
    ['en-US', 'en'], ['en_GB', 'en'], ['pt_BR', 'pt-BR'], ['pt-br', 'pt'], ['PT-BR', 'pt'], ['pt-PT', 'pt'],
    ['nn-NO', 'nb'], ['no', 'nb'], ['tl-PH', 'fil'], ['fil-PH', 'fil'], ['sr-Latn-RS', 'sr'], ['DE', 'de'],
    ['zh-CN', 'en'], ['', 'en'], [null, 'en'], [undefined, 'en'], ['xx', 'en'], ['pt-BR', 'pt-BR'],
  ];
  for (const [input, expected] of cases) assert.equal(normaliseLanguage(input), expected, String(input));
});

test('language list, names and locale tags', () => {
  const list = getSupportedLanguages();
  assert.equal(list.length, 37);
  assert.equal(list[0], 'en');
  assert.equal(list.at(-1), 'fil');
  list.push('zz');
  assert.equal(getSupportedLanguages().length, 37, 'each call gives a fresh list');
  assert.equal(LANGUAGE_NAMES.uk, 'Українська');
  assert.equal(getLocaleTag(), 'en-GB', 'before initialisation');
  assert.equal(getCurrentLanguage(), 'en');
});

test('locale tags follow the current language', async () => {
  for (const [code, tag] of [['sr', 'sr-Latn-RS'], ['pt', 'pt-PT'], ['fil', 'fil-PH']]) {
    await changeLanguage(code);
    assert.equal(getLocaleTag(), tag);
  }
});

test('start-up choice: stored, then system locale, then web view, then English', async () => {
  const cases = [
    { stored: 'de', answers: { get_system_locale: 'fr-FR' }, nav: 'es', expected: 'de' },
    { stored: null, answers: { get_system_locale: 'fr-FR' }, nav: 'es', expected: 'fr' },
    { stored: '', answers: { get_system_locale: new Error('no locale') }, nav: 'es-MX', expected: 'es' },
    { stored: null, answers: { get_system_locale: new Error('no locale') }, nav: '', expected: 'en' },
    { stored: 'xx', answers: { get_system_locale: 'fr-FR' }, nav: 'es', expected: 'en' },
  ];
  for (const c of cases) {
    resetI18nForTests();
    const { invoke } = fakeInvoke(c.answers);
    const chosen = await init({
      storedLanguage: c.stored, navigatorLanguage: c.nav, invoke, bus: fakeBus(), document: dom.window.document,
    });
    assert.equal(chosen, c.expected, JSON.stringify(c));
  }
  const { invoke, calls } = fakeInvoke({ get_system_locale: 'fr' });
  configureI18n({ invoke });
  assert.equal(await requestedStartLanguage('pl', 'de'), 'pl');
  assert.equal(calls.length, 0, 'a stored choice asks nothing of the back end');
});

test('init sets lang, emits once, hands over glance strings and re-sends them on change', async () => {
  const { invoke, calls } = fakeInvoke({ get_system_locale: 'pl-PL', set_glance_strings: null });
  configureI18n({ tables: TEST_TABLES });
  await init({ storedLanguage: null, invoke, bus, document: dom.window.document });
  assert.equal(dom.window.document.documentElement.getAttribute('lang'), 'pl');
  assert.deepEqual(bus.events, [['i18n:languageChanged', { language: 'pl' }]]);
  const glanceCalls = () => calls.filter(([name]) => name === 'set_glance_strings');
  assert.equal(glanceCalls().length, 1);
  const { strings } = glanceCalls()[0][1];
  assert.equal(Object.keys(strings).length, 28, 'the card\'s 24 texts, its three units and the locale of its figures');
  assert.equal(strings.locale, 'pl-PL');
  assert.equal(strings['units.mbps'], 'Mbps');
  assert.equal(strings['units.ms'], 'ms');
  assert.equal(strings.open, 'Otwórz Palox Vozedudoz');
  assert.equal(strings.secondsAgo, '{{n}}s ago', 'placeholder kept for the card, English fallback');
  await changeLanguage('de');
  assert.equal(glanceCalls().length, 2);
});

test('a failing set_glance_strings is ignored', async () => {
  const { invoke } = fakeInvoke({ get_system_locale: 'en', set_glance_strings: new Error('down') });
  await assert.doesNotReject(init({ invoke, bus, document: dom.window.document }));
  assert.equal(getCurrentLanguage(), 'en');
});

test('lookup falls back through the chain to English, then the default text, then the key', async () => {
  await initI18n('pt-BR');
  assert.equal(t('common.save'), 'Salvar');
  assert.equal(t('common.cancel'), 'Cancelar', 'pt-BR falls back to pt');
  assert.equal(t('common.close'), 'Close', 'then English');
  assert.equal(t('no.such.key'), 'no.such.key');
  assert.equal(t('no.such.key', 'Default {{x}}'), 'Default {{x}}');
  assert.equal(t('common'), 'common', 'a section is not a text');
  assert.equal(tEnglish('common.save'), 'Save');
  await changeLanguage('ko');
  assert.equal(t('common.save'), 'Save', 'a language without a table shows English');
});

test('plural forms use the language\'s own _one and _other', async () => {
  const cases = {
    en: { 0: 'other', 1: 'one', 2: 'other', 5: 'other', 21: 'other' },
    pl: { 0: 'other', 1: 'one', 2: 'other', 5: 'other', 21: 'other' },
    uk: { 0: 'other', 1: 'one', 2: 'other', 5: 'other', 21: 'one' },
    ja: { 0: 'other', 1: 'other', 2: 'other', 5: 'other', 21: 'other' },
    fr: { 0: 'one', 1: 'one', 2: 'other', 5: 'other', 21: 'other' },
    pt: { 0: 'other', 1: 'one', 2: 'other', 5: 'other', 21: 'other' },
    'pt-BR': { 0: 'one', 1: 'one', 2: 'other', 5: 'other', 21: 'other' },
  };
  for (const [code, byCount] of Object.entries(cases)) {
    await changeLanguage(code);
    for (const [count, form] of Object.entries(byCount)) {
      const text = t('devices.count', { count: Number(count) });
      const expected = code === 'en'
        ? `${count} ${form === 'one' ? 'device' : 'devices'} online`
        : `${count} ${code.toUpperCase()}-${form}`;
      assert.equal(text, expected, `${code} ${count}`);
    }
  }
  await changeLanguage('en');
  assert.equal(t('devices.count', { count: '2' }), 'devices.count', 'a count given as text picks no form');
});

test('placeholders: filled once, missing ones stay, empty values blank, no escaping in plain texts', async () => {
  await initI18n('en');
  assert.equal(t('chart.lastMinutes'), 'Last {{count}} minutes');
  assert.equal(t('chart.lastMinutes', { count: 5 }), 'Last 5 minutes');
  assert.equal(t('glance.secondsAgo', { n: '{{n}}' }), '{{n}}s ago');
  assert.equal(t('settings.pingTargets.nOfMax', { n: 3 }), '3 of {{max}}');
  assert.equal(t('settings.pingTargets.nOfMax', { n: null, max: undefined }), ' of ');
  assert.equal(t('no.key', 'a {{ spaced }} b'), 'a {{ spaced }} b');
  assert.equal(t('missing', { spaced: 1 }), 'missing');
  assert.equal(t('log.exportFailed', { error: '<b>x</b>' }), 'Export failed: <b>x</b>');
});

test('markup texts escape their placeholder values', async () => {
  await initI18n('en');
  const html = tHtml('session.recoverDescription', { date: '<img src=x onerror=alert(1)>' });
  assert.match(html, /<strong>&lt;img src=x onerror=alert\(1\)&gt;<\/strong>/);
  assert.equal(tHtml('tools.port.portIsOpen', { port: '80"' }), 'Port 80&quot; is <strong>Open</strong>');
  assert.equal(tHtml('log.exportFailed', { error: '<i>' }), 'Export failed: &lt;i&gt;');
});

test('notification texts keep {value} for the collector', async () => {
  await initI18n('en');
  const n = buildNotificationStrings();
  assert.deepEqual(n.highLatency, { title: 'High latency', body: 'Latency at {value} ms' });
  assert.deepEqual(n.highObstruction, { title: 'High obstruction', body: 'Obstruction at {value}' });
  assert.deepEqual(n.connectionLost, { title: 'Connection lost', body: 'Dish offline' });
  assert.equal(buildGlanceStrings().quit, 'Quit');
});

function page(markup) {
  dom.window.document.body.innerHTML = markup;
  return dom.window.document;
}

test('translatePage binds every marker kind and leaves the root and empty markers alone', async () => {
  await initI18n('de');
  const doc = page(`
    <section id="root" data-i18n="common.close" title="root">
      <span id="text" data-i18n="common.save">Save<b>x</b></span>
      <span id="empty" data-i18n="">Keep me</span>
      <p id="html" data-i18n-html="tools.port.portIsOpen" data-i18n-params='{"port":"<i>22</i>"}'></p>
      <p id="plain-markup" data-i18n="tools.port.portIsOpen" data-i18n-params='{"port":"22"}'></p>
      <input id="input" data-i18n-placeholder="common.save" data-i18n-title="common.cancel" data-i18n-aria-label="common.close">
      <span id="tip" data-i18n-data-tip="debug.networkGrpc" data-i18n-params='{"port":"9200"}'></span>
      <span id="bad" data-i18n="debug.networkGrpc" data-i18n-params='{not json'></span>
      <span id="js" data-i18n-js="common.save">Written by code</span>
    </section>`);
  const root = doc.getElementById('root');
  translatePage(root);
  const $ = (id) => doc.getElementById(id);
  assert.equal(root.childElementCount > 0, true, 'root keeps its children');
  assert.equal($('text').textContent, 'Speichern');
  assert.equal($('text').children.length, 0);
  assert.equal($('empty').textContent, 'Keep me');
  assert.equal($('html').querySelector('strong').textContent, 'Open');
  assert.equal($('html').querySelector('i'), null, 'a value never becomes markup');
  assert.equal($('html').textContent, 'Port <i>22</i> is Open');
  assert.equal($('plain-markup').textContent, 'Port 22 is <strong>Open</strong>');
  assert.equal($('input').getAttribute('placeholder'), 'Speichern');
  assert.equal($('input').getAttribute('title'), 'Cancel');
  assert.equal($('input').getAttribute('aria-label'), 'Close');
  assert.equal($('tip').getAttribute('data-tip'), 'gRPC-Port 9200');
  assert.equal($('bad').textContent, 'gRPC-Port {{port}}');
  assert.equal($('js').textContent, 'Written by code');
});

test('changeLanguage re-binds the body and emits; the same language does nothing', async () => {
  await initI18n('en');
  const doc = page('<span id="s" data-i18n="common.save">Save</span>');
  bus.events.length = 0;
  await changeLanguage('de-DE');
  assert.equal(doc.getElementById('s').textContent, 'Speichern');
  assert.equal(doc.documentElement.getAttribute('lang'), 'de');
  assert.deepEqual(bus.events, [['i18n:languageChanged', { language: 'de' }]]);
  doc.getElementById('s').textContent = 'untouched';
  await changeLanguage('de-AT');
  await changeLanguage('de');
  assert.equal(doc.getElementById('s').textContent, 'untouched', 'no binding pass');
  assert.equal(bus.events.length, 1, 'no event');
});

test('setTranslatedAttribute sets the caption and marks the bound child', async () => {
  await initI18n('en');
  const doc = page('<strip-card id="c"><span data-bind="label"></span></strip-card>');
  setTranslatedAttribute(doc.getElementById('c'), 'label', 'sidebar.download');
  assert.equal(doc.getElementById('c').getAttribute('label'), 'Download');
  assert.equal(doc.querySelector('[data-bind="label"]').getAttribute('data-i18n-js'), 'sidebar.download');
  assert.doesNotThrow(() => setTranslatedAttribute(null, 'label', 'sidebar.download'));
});
