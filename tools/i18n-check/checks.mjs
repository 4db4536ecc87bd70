// Shape rules of the translation tables, checked against the English reference table.
// Each check returns faults as { language, key, problem } records.

const PLACEHOLDER = /\{\{([^{}]*)\}\}/g;
const PLACEHOLDER_NAME = /^[A-Za-z][A-Za-z0-9_]*$/;
const PLURAL_SUFFIXES = ['_one', '_other'];
const FOREIGN_PLURAL = /_(zero|two|few|many)$/;
const MARKUP = /<\/?[A-Za-z][^>]*>/;
const MARKUP_TAGS = /<\/?[A-Za-z][^>]*>/g;
const PRODUCT_FORMS = ['Palox Vozedudoz Pro', 'Palox Vozedudoz', 'Palox'];

// Flattens a table into [keyPath, value] leaves; non-object values are leaves.
export function flatten(table, prefix = '', out = new Map()) {
  for (const [name, value] of Object.entries(table)) {
    const path = prefix ? `${prefix}.${name}` : name;
    if (value !== null && typeof value === 'object' && !Array.isArray(value)) flatten(value, path, out);
    else out.set(path, value);
  }
  return out;
}

export function placeholdersOf(text) {
  return [...text.matchAll(PLACEHOLDER)].map((m) => m[1]).sort();
}

// Occurrences of each spelling of the product name, longest spelling first.
export function productNames(text) {
  const found = [];
  let rest = text;
  for (const form of PRODUCT_FORMS) {
    const parts = rest.split(form);
    for (let i = 1; i < parts.length; i += 1) found.push(form);
    rest = parts.join('\u0000');
  }
  return found.sort();
}

function sameList(a, b) {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

const LANGUAGE_CATEGORIES = new Map();
function pluralCategories(language) {
  if (!LANGUAGE_CATEGORIES.has(language)) {
    let categories = [];
    try { categories = new Intl.PluralRules(language).resolvedOptions().pluralCategories; } catch { /* none */ }
    LANGUAGE_CATEGORIES.set(language, new Set(categories));
  }
  return LANGUAGE_CATEGORIES.get(language);
}

// A "_few", "_many", "_two" or "_zero" form beside the "_one" and "_other" of its base, for a
// category the language's own plural rule has (Romanian "_few").
export function extraPluralForm(language, key, leaves) {
  const match = FOREIGN_PLURAL.exec(key);
  if (!match) return false;
  const base = key.slice(0, -match[0].length);
  return pluralCategories(language).has(match[1]) && leaves.has(`${base}_one`) && leaves.has(`${base}_other`);
}

// Rules every table obeys on its own.
export function checkShape(language, leaves, markupKeys) {
  const faults = [];
  const fault = (key, problem) => faults.push({ language, key, problem });
  for (const [key, value] of leaves) {
    if (typeof value !== 'string') { fault(key, `leaf is ${value === null ? 'null' : typeof value}, not a text`); continue; }
    if (value === '') fault(key, 'empty text');
    if (key.includes(':')) fault(key, 'key contains ":"');
    const depth = key.split('.').length;
    if (depth < 2 || depth > 5) fault(key, `key has ${depth} segments (2 to 5 allowed)`);
    if (FOREIGN_PLURAL.test(key) && !extraPluralForm(language, key, leaves)) {
      fault(key, 'plural form other than _one/_other that the language has no use for');
    }
    for (const name of placeholdersOf(value)) {
      if (!PLACEHOLDER_NAME.test(name)) fault(key, `malformed placeholder "{{${name}}}"`);
    }
    if (MARKUP.test(value) && !markupKeys.has(key)) fault(key, 'markup in a plain text');
    if (/palox/i.test(value.replace(/Palox/g, ''))) fault(key, 'product name spelt differently from "Palox"');
  }
  for (const key of leaves.keys()) {
    for (const [suffix, partner] of [['_one', '_other'], ['_other', '_one']]) {
      if (!key.endsWith(suffix)) continue;
      const base = key.slice(0, -suffix.length);
      if (!leaves.has(base + partner)) fault(base, `plural form ${partner} missing`);
      if (leaves.has(base)) fault(base, 'plural base also stands as a text of its own');
    }
  }
  return faults;
}

// Rules a translated table obeys relative to English.
export function checkAgainstReference(language, leaves, referenceLeaves) {
  const faults = [];
  const fault = (key, problem) => faults.push({ language, key, problem });
  for (const key of referenceLeaves.keys()) if (!leaves.has(key)) fault(key, 'missing (present in English)');
  for (const [key, value] of leaves) {
    if (!referenceLeaves.has(key)) {
      if (!extraPluralForm(language, key, leaves)) fault(key, 'not in the English table');
      continue;
    }
    const english = referenceLeaves.get(key);
    if (typeof value !== 'string' || typeof english !== 'string') continue;
    const mine = placeholdersOf(value);
    const theirs = placeholdersOf(english);
    if (!sameList(mine, theirs)) {
      fault(key, `placeholders {${mine.join(', ')}} differ from English {${theirs.join(', ')}}`);
    }
    const tags = [...value.matchAll(MARKUP_TAGS)].map((m) => m[0]).sort();
    const englishTags = [...english.matchAll(MARKUP_TAGS)].map((m) => m[0]).sort();
    if (!sameList(tags, englishTags)) {
      fault(key, `markup ${JSON.stringify(tags)} differs from English ${JSON.stringify(englishTags)}`);
    }
    const names = productNames(value);
    const englishNames = productNames(english);
    if (!sameList(names, englishNames)) {
      fault(key, `product name ${JSON.stringify(names)} differs from English ${JSON.stringify(englishNames)}`);
    }
  }
  return faults;
}

// Texts that must read the same as another text of the same table: the session CSV columns
// carry the spreadsheet's captions, so both exports of one language agree.
const LINKED_TEXTS = [
  ...['timestamp', 'downloadMbps', 'uploadMbps', 'latencyMs', 'dropRatePercent', 'powerW', 'satellites', 'latitude',
    'longitude', 'altitudeM'].map((name) => [`session.csvHeaders.${name}`, `session.excelHeaders.${name}`]),
  ['session.csvHeaders.time', 'session.excelMarkerHeaders.time'],
];

export function checkLinked(language, leaves) {
  const faults = [];
  for (const [key, source] of LINKED_TEXTS) {
    if (!leaves.has(key) || !leaves.has(source)) continue;
    if (leaves.get(key) !== leaves.get(source)) {
      faults.push({ language, key, problem: `differs from ${source} (${JSON.stringify(leaves.get(source))})` });
    }
  }
  return faults;
}

// Languages written in a script of their own: most of their translated texts use it. Serbian is
// the Latin form (sr-Latn), so it may hold no Cyrillic at all.
const SCRIPTS = {
  uk: /\p{Script=Cyrillic}/u, bg: /\p{Script=Cyrillic}/u, mk: /\p{Script=Cyrillic}/u, el: /\p{Script=Greek}/u,
  ja: /[\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Han}]/u, ko: /\p{Script=Hangul}/u, th: /\p{Script=Thai}/u,
};
const FORBIDDEN_SCRIPTS = { sr: /\p{Script=Cyrillic}/u };

export function checkScript(language, leaves, referenceLeaves) {
  const faults = [];
  const forbidden = FORBIDDEN_SCRIPTS[language];
  if (forbidden) {
    for (const [key, value] of leaves) {
      if (typeof value === 'string' && forbidden.test(value)) faults.push({ language, key, problem: 'text in a script this language is not written in' });
    }
  }
  const script = SCRIPTS[language];
  if (script) {
    const own = [...leaves].filter(([key, value]) => typeof value === 'string' && value !== referenceLeaves.get(key));
    const inScript = own.filter(([, value]) => script.test(value)).length;
    if (own.length > 0 && inScript < own.length / 2) {
      faults.push({ language, key: '', problem: `only ${inScript} of ${own.length} translated texts are in the language's script` });
    }
  }
  return faults;
}

// tables: code -> table object. The reference table is checked for shape only.
export function checkTables(tables, { reference = 'en', markupKeys = [] } = {}) {
  const markup = new Set(markupKeys);
  if (!tables[reference]) return [{ language: reference, key: '', problem: 'reference table missing' }];
  const referenceLeaves = flatten(tables[reference]);
  const faults = [];
  for (const [language, table] of Object.entries(tables)) {
    const leaves = flatten(table);
    faults.push(...checkShape(language, leaves, markup));
    faults.push(...checkLinked(language, leaves));
    if (language !== reference) {
      faults.push(...checkAgainstReference(language, leaves, referenceLeaves));
      faults.push(...checkScript(language, leaves, referenceLeaves));
    }
  }
  return faults;
}

// Leads for a translator, not faults: texts still word for word the English ones.
export function sameAsReference(table, reference) {
  const referenceLeaves = flatten(reference);
  return [...flatten(table)].filter(([key, value]) => referenceLeaves.get(key) === value).map(([key]) => key);
}
