// Each language's table as the interface loads it: English, the fallback of every lookup, with
// the page; any other when the interface first shows it, so that a page holds only the tables of
// its language and not all 37 (5 MB of source, held in its script heap for as long as it lives).

import en from './en/index.js';

export const ENGLISH_TABLE = en;

const LOADERS = Object.freeze({
  de: () => import('./de/index.js'),
  fr: () => import('./fr/index.js'),
  es: () => import('./es/index.js'),
  'pt-BR': () => import('./pt-BR/index.js'),
  it: () => import('./it/index.js'),
  pt: () => import('./pt/index.js'),
  ro: () => import('./ro/index.js'),
  sv: () => import('./sv/index.js'),
  nb: () => import('./nb/index.js'),
  da: () => import('./da/index.js'),
  fi: () => import('./fi/index.js'),
  is: () => import('./is/index.js'),
  pl: () => import('./pl/index.js'),
  cs: () => import('./cs/index.js'),
  sk: () => import('./sk/index.js'),
  uk: () => import('./uk/index.js'),
  bg: () => import('./bg/index.js'),
  hr: () => import('./hr/index.js'),
  sr: () => import('./sr/index.js'),
  sl: () => import('./sl/index.js'),
  mk: () => import('./mk/index.js'),
  nl: () => import('./nl/index.js'),
  hu: () => import('./hu/index.js'),
  el: () => import('./el/index.js'),
  sq: () => import('./sq/index.js'),
  et: () => import('./et/index.js'),
  lv: () => import('./lv/index.js'),
  lt: () => import('./lt/index.js'),
  mt: () => import('./mt/index.js'),
  tr: () => import('./tr/index.js'),
  ja: () => import('./ja/index.js'),
  ko: () => import('./ko/index.js'),
  id: () => import('./id/index.js'),
  th: () => import('./th/index.js'),
  ms: () => import('./ms/index.js'),
  fil: () => import('./fil/index.js'),
});

// Every language with a table, English first.
export const TABLE_LANGUAGES = Object.freeze(['en', ...Object.keys(LOADERS)]);

// The table of `code`, or null for a language without one.
export async function loadTable(code) {
  if (code === 'en') return en;
  const load = Object.hasOwn(LOADERS, code) ? LOADERS[code] : null;
  return load ? (await load()).default : null;
}
