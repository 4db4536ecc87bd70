// The interface translation layer: current language, lookup, page binding, run-time switch
// and the texts handed to the back end. The start-up sequence calls `init` once.

import { invoke as bridgeInvoke } from '../core/bridge.js';
import { setTimeLocale } from '../core/time-text.js';
import { setNumberLocale } from '../core/number-text.js';
import { LANGUAGE_CHANGED } from '../core/language-change.js';
import {
  FALLBACK_LANGUAGE,
  LANGUAGE_NAMES,
  LOCALE_TAGS,
  SUPPORTED_LANGUAGES,
  languageChain,
  normaliseLanguage,
} from './languages.js';
import { translate, isMarkupKey } from './translate.js';
import { bindPage, setTranslatedAttribute as setAttributeFromKey, writeText as writeKeyText, writeAttribute as writeKeyAttribute } from './bind.js';
export { writePlainText, writeFigure, figure } from './bind.js';
import { ENGLISH_TABLE, loadTable } from './tables/loading.js';

export { LANGUAGE_NAMES, LOCALE_TAGS, SUPPORTED_LANGUAGES, normaliseLanguage };
export { MARKUP_KEYS, isMarkupKey } from './translate.js';

export { LANGUAGE_CHANGED };

// The glance card's texts: every key of the English table's glance section.
export const GLANCE_STRING_NAMES = Object.freeze(Object.keys(ENGLISH_TABLE.glance));
// The units the card writes after its figures, the views' own, named "units." and the unit.
export const GLANCE_UNIT_NAMES = Object.freeze(['units.mbps', 'units.w', 'units.ms']);

const state = {
  tables: { [FALLBACK_LANGUAGE]: ENGLISH_TABLE },
  // Loads a language's table when it is first needed; null once tables are handed in, which are
  // then all there is.
  load: loadTable,
  // Counts language choices, so that a switch still loading its table gives way to a later one.
  turn: 0,
  current: FALLBACK_LANGUAGE,
  bus: null,
  invoke: bridgeInvoke,
  document: globalThis.document,
};

// Lets the start-up (and tests) hand in the event bus, the back-end call, the document, and
// tables (then all there is) or the loader of tables by language code.
export function configureI18n({ bus, invoke, document, tables, load } = {}) {
  if (bus !== undefined) state.bus = bus;
  if (invoke !== undefined) state.invoke = invoke;
  if (document !== undefined) state.document = document;
  if (tables !== undefined) {
    state.tables = tables;
    state.load = null;
  }
  if (load !== undefined) state.load = load;
}

// Loads the tables of the lookup chain of `code` not yet held. A table that cannot be loaded is
// logged and left out: its texts show in English, and the next choice of it tries again.
async function loadChain(code) {
  if (!state.load) return;
  const missing = languageChain(code).filter((c) => !Object.hasOwn(state.tables, c));
  if (missing.length === 0) return;
  const loaded = await Promise.all(missing.map(async (c) => {
    try {
      return [c, await state.load(c)];
    } catch (error) {
      console.error(`[i18n] The ${c} table could not be loaded: ${error?.message ?? error}`);
      return [c, null];
    }
  }));
  const found = loaded.filter(([, table]) => table);
  if (found.length > 0) state.tables = { ...state.tables, ...Object.fromEntries(found) };
}

function emitChanged(language) {
  state.bus?.emit?.(LANGUAGE_CHANGED, { language });
}

function setRootLang(code) {
  state.document?.documentElement?.setAttribute('lang', code);
  setTimeLocale(LOCALE_TAGS[code] ?? code);
  setNumberLocale(LOCALE_TAGS[code] ?? code);
}

export function t(key, options) {
  return translate(state.tables, languageChain(state.current), key, options);
}

// For texts inserted as markup: the markup texts get their placeholder values escaped;
// any other text is escaped whole, so it can only ever show as characters.
export function tHtml(key, options) {
  const chain = languageChain(state.current);
  if (isMarkupKey(key)) return translate(state.tables, chain, key, options, { escape: true });
  return translate(state.tables, chain, key, options, { escape: true }).replace(
    /<|>/g, (ch) => (ch === '<' ? '&lt;' : '&gt;'),
  );
}

export function tEnglish(key, options) {
  return translate(state.tables, [FALLBACK_LANGUAGE], key, options);
}

export function getCurrentLanguage() {
  return state.current;
}

export function getLocaleTag() {
  return LOCALE_TAGS[state.current] ?? state.current;
}

export function getSupportedLanguages() {
  return [...SUPPORTED_LANGUAGES];
}

export function translatePage(root = state.document) {
  bindPage(root, t, tHtml);
}

export function setTranslatedAttribute(element, attribute, key, translateFn = t) {
  setAttributeFromKey(element, attribute, key, translateFn);
}

// A text written from a key that every language change writes again (see bind.js).
export function writeText(element, key, values) {
  writeKeyText(element, key, values, t);
}

export function writeAttribute(element, attribute, key, values) {
  writeKeyAttribute(element, attribute, key, values, t);
}

export async function initI18n(requested) {
  const code = normaliseLanguage(requested);
  const turn = ++state.turn;
  await loadChain(code);
  if (turn !== state.turn) return;
  state.current = code;
  setRootLang(code);
  emitChanged(code);
}

// Applies once the language's table is in, all at once.
export async function changeLanguage(requested) {
  const code = normaliseLanguage(requested);
  const turn = ++state.turn;
  if (code === state.current) return;
  await loadChain(code);
  if (turn !== state.turn) return;
  state.current = code;
  setRootLang(code);
  translatePage(state.document?.body);
  emitChanged(code);
}

// The glance card's texts; "{{n}}" stays in for the card to fill.
export function buildGlanceStrings(translateFn = t) {
  const strings = {};
  for (const name of GLANCE_STRING_NAMES) strings[name] = translateFn(`glance.${name}`, { n: '{{n}}' });
  for (const name of GLANCE_UNIT_NAMES) strings[name] = translateFn(`utils.${name}`);
  // The card writes its figures in the interface language's conventions.
  strings.locale = getLocaleTag();
  return strings;
}

export function sendGlanceStrings(translateFn = t) {
  let pending;
  try {
    pending = state.invoke('set_glance_strings', { strings: buildGlanceStrings(translateFn) });
  } catch {
    return Promise.resolve();
  }
  return Promise.resolve(pending).then(() => undefined, () => undefined);
}

// The notification title and body pairs for the collector; "{value}" is the collector's to fill.
export function buildNotificationStrings(translateFn = t) {
  const pair = (title, body) => ({
    title: translateFn(`notifications.${title}`),
    body: translateFn(`notifications.${body}`, { value: '{value}' }),
  });
  return {
    connectionLost: pair('connectionLost', 'terminalOffline'),
    connectionRestored: pair('connectionRestored', 'terminalBackOnline'),
    highObstruction: pair('highObstruction', 'obstructionAt'),
    highLatency: pair('highLatency', 'latencyAt'),
  };
}

// Stored choice, then the system's locale, then the web view's language, then English.
export async function requestedStartLanguage(storedLanguage, navigatorLanguage) {
  if (typeof storedLanguage === 'string' && storedLanguage !== '') return storedLanguage;
  try {
    const system = await state.invoke('get_system_locale', {});
    if (typeof system === 'string' && system !== '') return system;
  } catch {
    // the web view's own language takes over below
  }
  const webView = navigatorLanguage ?? globalThis.navigator?.language;
  return typeof webView === 'string' && webView !== '' ? webView : FALLBACK_LANGUAGE;
}

let glanceListenerOff = null;

// Start-up entry: picks the language, initialises, hands the glance strings over (not awaited)
// and keeps them current on every change. Returns the chosen code.
export async function init({ storedLanguage, bus, invoke, document, navigatorLanguage } = {}) {
  configureI18n({ bus, invoke, document });
  const requested = await requestedStartLanguage(storedLanguage, navigatorLanguage);
  await initI18n(requested);
  sendGlanceStrings();
  if (!glanceListenerOff && state.bus?.on) {
    const off = state.bus.on(LANGUAGE_CHANGED, () => { sendGlanceStrings(); });
    glanceListenerOff = typeof off === 'function' ? off : () => {};
  }
  return state.current;
}

// The operations record handed to the start-up screen.
export function i18nService() {
  return { t, changeLanguage, translatePage, getSupportedLanguages, getCurrentLanguage, LANGUAGE_NAMES };
}

// Test hook: back to the state of a freshly loaded page.
export function resetI18nForTests() {
  glanceListenerOff?.();
  glanceListenerOff = null;
  Object.assign(state, {
    invoke: bridgeInvoke, document: globalThis.document,
  });
}
