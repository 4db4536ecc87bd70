// The page's one way of writing a figure a person reads: in the locale of the interface language
// (set by the translation layer), with the decimals the caller names and the language's own
// grouping and decimal sign. Figures for programs (exports, the clipboard's coordinates, what is
// sent or stored) keep toFixed's plain form and never come through here.

const DEFAULT_LOCALE = 'en-GB';
let current = DEFAULT_LOCALE;

// The charting library writes the figures of axes and tooltips without a callback of ours in its
// own default locale: it follows the interface's too.
export function setNumberLocale(tag, Chart = globalThis.Chart) {
  current = typeof tag === 'string' && tag !== '' ? tag : DEFAULT_LOCALE;
  if (Chart?.defaults) Chart.defaults.locale = current;
}

export const numberLocale = () => current;

// Runs fn with figures written in `tag` (a report built for a language of its own), then puts the
// interface's locale back.
export function withNumberLocale(tag, fn) {
  const before = current;
  if (typeof tag === 'string' && tag !== '') current = tag;
  try {
    return fn();
  } finally {
    current = before;
  }
}

// Formatters are costly to make and charts ask for many texts a frame.
const formatters = new Map();
function formatter(decimals, locale, grouping) {
  const tag = locale || current;
  const key = `${decimals}|${tag}|${grouping}`;
  let made = formatters.get(key);
  if (!made) {
    const options = { minimumFractionDigits: decimals, maximumFractionDigits: decimals, useGrouping: grouping };
    try {
      made = new Intl.NumberFormat(tag, options);
    } catch {
      made = new Intl.NumberFormat(DEFAULT_LOCALE, options);
    }
    formatters.set(key, made);
  }
  return made;
}

const clampDecimals = (decimals) => Math.min(20, Math.max(0, Math.trunc(Number(decimals) || 0)));

// 1234.5 with 1 decimal: "1,234.5" (en), "1.234,5" (de), "1 234,5" (uk). Not a number: "—".
// A value that rounds to zero is written without a minus sign ("0.0", never "-0.0").
export function numberText(value, decimals = 0, { locale, grouping = true } = {}) {
  const n = typeof value === 'number' ? value : Number(value);
  if (value === null || value === undefined || value === '' || !Number.isFinite(n)) return '\u2014';
  const places = clampDecimals(decimals);
  const rounded = Number(n.toFixed(places));
  return formatter(places, locale, grouping).format(rounded === 0 ? 0 : rounded);
}

// A figure handed over in the plain form ("1234.50", as an attribute keeps it for the bars and
// peaks that read it back) written for a person with as many decimals; any other text as it is.
export function plainFigureText(text, options) {
  const raw = text === null || text === undefined ? '' : String(text);
  const match = /^-?\d+(?:\.(\d+))?$/.exec(raw);
  return match ? numberText(Number(raw), match[1]?.length ?? 0, options) : raw;
}

// A percentage given in percent (12.5 for 12.5 %), with the language's own sign and spacing:
// "12.5%" (en), "12,5 %" (de), "%12,5" (tr).
export function percentText(value, decimals = 0, { locale } = {}) {
  const n = typeof value === 'number' ? value : Number(value);
  if (value === null || value === undefined || value === '' || !Number.isFinite(n)) return '\u2014';
  const places = clampDecimals(decimals);
  const rounded = Number(n.toFixed(places));
  const key = `%${places}|${locale || current}`;
  let made = formatters.get(key);
  if (!made) {
    const options = { style: 'percent', minimumFractionDigits: places, maximumFractionDigits: places };
    try {
      made = new Intl.NumberFormat(locale || current, options);
    } catch {
      made = new Intl.NumberFormat(DEFAULT_LOCALE, options);
    }
    formatters.set(key, made);
  }
  // Scaled after rounding, so that 0.145 % keeps the digits toFixed would write.
  return made.format(rounded === 0 ? 0 : Number((rounded / 100).toFixed(places + 2)));
}

// A signed figure, "+1.5" / "−1.5" / "0.0", for deltas.
export function signedNumberText(value, decimals = 0, options) {
  const text = numberText(value, decimals, options);
  const n = Number(Number(value).toFixed(clampDecimals(decimals)));
  return Number.isFinite(n) && n > 0 ? `+${text}` : text;
}

const BYTE_UNITS = ['b', 'kb', 'mb', 'gb', 'tb'];
const BYTE_BASE = 1000;

// A byte size in the largest unit (B, KB, MB, GB, TB; powers of 1000) that keeps the figure at
// least 1, whole bytes and one decimal above, the unit word from the tables ("1,5 Go" in French).
// A figure that would round up to 1000 of a unit is written in the next ("1.0 MB", not
// "1000.0 KB"). 0 and negative sizes read "0 B"; not a number "—".
const byteUnitWord = (index, t) => (typeof t === 'function' ? t(`figures.bytes.${BYTE_UNITS[index]}`) : BYTE_UNITS[index].toUpperCase());

export function byteText(bytes, t, { locale } = {}) {
  const unitWord = (index) => byteUnitWord(index, t);
  const n = typeof bytes === 'number' ? bytes : Number(bytes);
  if (bytes === null || bytes === undefined || bytes === '' || !Number.isFinite(n)) return '\u2014';
  if (n <= 0) return `${numberText(0, 0, { locale })} ${unitWord(0)}`;
  let index = 0;
  let scaled = n;
  while (index < BYTE_UNITS.length - 1 && Math.round((index === 0 ? scaled : scaled * 10)) >= BYTE_BASE * (index === 0 ? 1 : 10)) {
    scaled /= BYTE_BASE;
    index += 1;
  }
  return `${numberText(scaled, index === 0 ? 0 : 1, { locale })} ${unitWord(index)}`;
}

// A transferred amount in binary units (powers of 1024, B to TB), always with two decimals:
// "19.39 GB", "512.00 B", "19,39 GB" in German. 0, negative and not a number read "0 B".
export function binaryByteText(bytes, t, { locale } = {}) {
  const n = typeof bytes === 'number' ? bytes : Number(bytes);
  if (!Number.isFinite(n) || n <= 0) return `${numberText(0, 0, { locale })} ${byteUnitWord(0, t)}`;
  let index = 0;
  while (index < BYTE_UNITS.length - 1 && n >= 1024 ** (index + 1)) index += 1;
  return `${numberText(n / 1024 ** index, 2, { locale })} ${byteUnitWord(index, t)}`;
}

// Figures written one after another ("48.1351, 11.5820"; "152, 1,235"): joined by ", " unless a
// figure holds a comma itself (a decimal comma, a grouping comma), then by "; ", so that a pair
// of coordinates in German reads "48,1351; 11,5820", never "48,1351, 11,5820".
export function figureListText(texts) {
  const list = [...texts].map(String);
  return list.join(list.some((text) => text.includes(',')) ? '; ' : ', ');
}

// A latitude and longitude for a person, `decimals` each, in the interface's language.
export const coordinatesText = (lat, lon, decimals, options) =>
  figureListText([numberText(lat, decimals, options), numberText(lon, decimals, options)]);

// English writes "an" before a number said with a vowel first: 8, 11, 18, 80–89, 800–899 and
// the thousands, millions … whose leading group is one of those ("an 11-second session").
export function englishArticles(text) {
  return String(text).replace(/\b([Aa]) (\d{1,3}(?:,\d{3})*|\d+)(?=\D|$)/g, (whole, a, number) => {
    const digits = number.replace(/,/g, '');
    const lead = digits.slice(0, ((digits.length - 1) % 3) + 1);
    const vowel = lead.startsWith('8') || lead === '11' || lead === '18';
    return vowel ? `${a}n ${number}` : whole;
  });
}
