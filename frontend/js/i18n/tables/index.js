// Translation tables by language code, all registered at start-up. A language without a table
// here falls back to English key by key.

import en from './en/index.js';
import de from './de/index.js';
import fr from './fr/index.js';
import es from './es/index.js';
import ptBR from './pt-BR/index.js';
import it from './it/index.js';
import pt from './pt/index.js';
import ro from './ro/index.js';
import sv from './sv/index.js';
import nb from './nb/index.js';
import da from './da/index.js';
import fi from './fi/index.js';
import is from './is/index.js';
import pl from './pl/index.js';
import cs from './cs/index.js';
import sk from './sk/index.js';
import uk from './uk/index.js';
import bg from './bg/index.js';
import hr from './hr/index.js';
import sr from './sr/index.js';
import sl from './sl/index.js';
import mk from './mk/index.js';
import nl from './nl/index.js';
import hu from './hu/index.js';
import el from './el/index.js';
import sq from './sq/index.js';
import et from './et/index.js';
import lv from './lv/index.js';
import lt from './lt/index.js';
import mt from './mt/index.js';
import tr from './tr/index.js';
import ja from './ja/index.js';
import ko from './ko/index.js';
import id from './id/index.js';
import th from './th/index.js';
import ms from './ms/index.js';
import fil from './fil/index.js';

export const TABLES = Object.freeze({
  en: en,
  de: de,
  fr: fr,
  es: es,
  'pt-BR': ptBR,
  it: it,
  pt: pt,
  ro: ro,
  sv: sv,
  nb: nb,
  da: da,
  fi: fi,
  is: is,
  pl: pl,
  cs: cs,
  sk: sk,
  uk: uk,
  bg: bg,
  hr: hr,
  sr: sr,
  sl: sl,
  mk: mk,
  nl: nl,
  hu: hu,
  el: el,
  sq: sq,
  et: et,
  lv: lv,
  lt: lt,
  mt: mt,
  tr: tr,
  ja: ja,
  ko: ko,
  id: id,
  th: th,
  ms: ms,
  fil: fil,
});
