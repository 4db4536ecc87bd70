// The 37 interface languages: code, native name and the locale tag used for dates and times.
// The order is the order the language pickers list them in.

const LANGUAGE_ROWS = [
  ['en', 'English', 'en-GB'],
  ['de', 'Deutsch', 'de-DE'],
  ['fr', 'Français', 'fr-FR'],
  ['es', 'Español', 'es-ES'],
  ['pt-BR', 'Português (Brasil)', 'pt-BR'],
  ['it', 'Italiano', 'it-IT'],
  ['pt', 'Português (Europa)', 'pt-PT'],
  ['ro', 'Română', 'ro-RO'],
  ['sv', 'Svenska', 'sv-SE'],
  ['nb', 'Norsk bokmål', 'nb-NO'],
  ['da', 'Dansk', 'da-DK'],
  ['fi', 'Suomi', 'fi-FI'],
  ['is', 'Íslenska', 'is-IS'],
  ['pl', 'Polski', 'pl-PL'],
  ['cs', 'Čeština', 'cs-CZ'],
  ['sk', 'Slovenčina', 'sk-SK'],
  ['uk', 'Українська', 'uk-UA'],
  ['bg', 'Български', 'bg-BG'],
  ['hr', 'Hrvatski', 'hr-HR'],
  ['sr', 'Srpski', 'sr-Latn-RS'],
  ['sl', 'Slovenščina', 'sl-SI'],
  ['mk', 'Македонски', 'mk-MK'],
  ['nl', 'Nederlands', 'nl-NL'],
  ['hu', 'Magyar', 'hu-HU'],
  ['el', 'Ελληνικά', 'el-GR'],
  ['sq', 'Shqip', 'sq-AL'],
  ['et', 'Eesti', 'et-EE'],
  ['lv', 'Latviešu', 'lv-LV'],
  ['lt', 'Lietuvių', 'lt-LT'],
  ['mt', 'Malti', 'mt-MT'],
  ['tr', 'Türkçe', 'tr-TR'],
  ['ja', '日本語', 'ja-JP'],
  ['ko', '한국어', 'ko-KR'],
  ['id', 'Bahasa Indonesia', 'id-ID'],
  ['th', 'ไทย', 'th-TH'],
  ['ms', 'Bahasa Melayu', 'ms-MY'],
  ['fil', 'Filipino', 'fil-PH'],
];

export const FALLBACK_LANGUAGE = 'en';

export const SUPPORTED_LANGUAGES = Object.freeze(LANGUAGE_ROWS.map(([code]) => code));

export const LANGUAGE_NAMES = Object.freeze(
  Object.fromEntries(LANGUAGE_ROWS.map(([code, name]) => [code, name])),
);

export const LOCALE_TAGS = Object.freeze(
  Object.fromEntries(LANGUAGE_ROWS.map(([code, , tag]) => [code, tag])),
);

const CODES = new Set(SUPPORTED_LANGUAGES);

// Maps any requested tag (stored code, OS locale, web-view language) onto one of the 37 codes.
export function normaliseLanguage(requested) {
  if (requested === null || requested === undefined) return FALLBACK_LANGUAGE;
  const text = String(requested);
  if (text === '') return FALLBACK_LANGUAGE;
  if (CODES.has(text)) return text;
  const dashed = text.replace('_', '-');
  if (CODES.has(dashed)) return dashed;
  const base = dashed.split('-')[0].toLowerCase();
  if (base === 'pt') return dashed.startsWith('pt-BR') ? 'pt-BR' : 'pt';
  if (base === 'nb' || base === 'nn' || base === 'no') return 'nb';
  if (base === 'tl') return 'fil';
  if (CODES.has(base)) return base;
  return FALLBACK_LANGUAGE;
}

// Lookup chain: the code, its base language for a regional code, then English.
export function languageChain(code) {
  const chain = [code];
  const dash = code.indexOf('-');
  if (dash > 0) chain.push(code.slice(0, dash));
  if (!chain.includes(FALLBACK_LANGUAGE)) chain.push(FALLBACK_LANGUAGE);
  return chain;
}
