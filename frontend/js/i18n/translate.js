// Pure lookup over the translation tables: plural choice, fallback chain, placeholders.
// No state here; the layer in i18n.js supplies the tables and the current language.

import { escapeHtml } from '../core/html.js';
import { LOCALE_TAGS } from './languages.js';

// The only texts that are shown as markup. Their placeholder values are escaped before
// insertion so that a value (a date, a port, a theme name) can never become markup.
export const MARKUP_KEYS = Object.freeze([
  'tools.ping.verdict.healthy',
  'tools.ping.verdict.localNetwork',
  'tools.ping.verdict.upstream',
  'tools.ping.verdict.inconclusive',
  'tools.ping.verdict.routerUnavailable',
  'session.recoverDescription',
  'tools.port.portIsOpen',
  'tools.port.portIsClosed',
  'obstruction.stableConnectionIn',
  'settings.display.appearance.resolvedLabel',
  'settings.network.vpnHelp',
  'settings.display.scale.shortcutHint',
  'starlink.polarInfo',
  'starlink.imageryInfo',
  'starlink.perfInfo',
]);

const MARKUP_KEY_SET = new Set(MARKUP_KEYS);

export function isMarkupKey(key) {
  return MARKUP_KEY_SET.has(key);
}

const pluralRulesCache = new Map();

// CLDR cardinal category of `count` in `code`; an engine without rules for the code uses English.
// The rules come from the language's locale tag: the bare "pt" rules are Brazil's (0 is "one"),
// while the `pt` table is European Portuguese, where 0 is plural.
export function pluralCategory(code, count) {
  let rules = pluralRulesCache.get(code);
  if (!rules) {
    try {
      rules = new Intl.PluralRules(LOCALE_TAGS[code] ?? code);
    } catch {
      rules = new Intl.PluralRules('en');
    }
    pluralRulesCache.set(code, rules);
  }
  return rules.select(count);
}

// The text at a dot path of one table, or undefined. Only a non-empty string counts.
export function leafText(table, key) {
  if (!table) return undefined;
  let node = table;
  for (const segment of key.split('.')) {
    if (node === null || typeof node !== 'object' || !Object.hasOwn(node, segment)) return undefined;
    node = node[segment];
  }
  return typeof node === 'string' && node !== '' ? node : undefined;
}

// A count takes the form of its own category when the table has one ("_few", "_many", "_two",
// "_zero": Romanian's "21 de zile"), else "_one" for "one" and "_other" for every other category.
function textInLanguage(table, code, key, count) {
  if (typeof count === 'number') {
    const category = pluralCategory(code, count);
    const own = category === 'one' || category === 'other' ? undefined : leafText(table, `${key}_${category}`);
    if (own !== undefined) return own;
    const form = leafText(table, key + (category === 'one' ? '_one' : '_other'));
    if (form !== undefined) return form;
  }
  return leafText(table, key);
}

const PLACEHOLDER = /\{\{\s*([^{}]*?)\s*\}\}/g;

// Fills {{name}} from `values` in one pass; inserted values are never scanned again.
export function interpolate(text, values, { escape = false } = {}) {
  if (!values || typeof values !== 'object') return text;
  return text.replace(PLACEHOLDER, (whole, name) => {
    if (!Object.hasOwn(values, name)) return whole;
    const value = values[name];
    if (value === null || value === undefined) return '';
    return escape ? escapeHtml(value) : String(value);
  });
}

// Splits t's second argument into the values and the caller's default text.
export function readOptions(options) {
  if (typeof options === 'string') return { values: {}, defaultText: options };
  if (options && typeof options === 'object') return { values: options, defaultText: undefined };
  return { values: {}, defaultText: undefined };
}

// tables: code -> table (a missing code is simply skipped). chain: the languages to try.
export function translate(tables, chain, key, options, { escape = false } = {}) {
  const { values, defaultText } = readOptions(options);
  const count = values.count;
  let text;
  for (const code of chain) {
    text = textInLanguage(tables[code], code, key, count);
    if (text !== undefined) break;
  }
  if (text === undefined) text = defaultText !== undefined ? defaultText : key;
  return interpolate(text, values, { escape });
}
