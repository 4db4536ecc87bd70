// The one CSV writer of the page (session and device exports). RFC 4180: a field holding a
// comma, a quote or a line break is quoted and inner quotes are doubled; lines end in CRLF
// unless the caller asks for another break, or for none after the last line.
// A text starting with "=", "+", "-" or "@" gets a leading apostrophe so a spreadsheet shows it
// as text instead of running it as a formula (plain numbers such as "-12.5" stay numbers). Missing values (null, undefined, NaN) are empty.

const FORMULA_START = /^[=+\-@]/;
const PLAIN_NUMBER = /^[+-]?\d+(\.\d+)?$/; // "-12.50" stays a number
const NEEDS_QUOTES = /[",\r\n]/;

export function csvCell(value) {
  if (value === null || value === undefined) return '';
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : '';
  let text = String(value);
  if (FORMULA_START.test(text) && !PLAIN_NUMBER.test(text)) text = `'${text}`;
  return NEEDS_QUOTES.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

// rows: arrays of cell values, the header row first.
export function toCsv(rows, { lineBreak = '\r\n', finalBreak = true } = {}) {
  const text = rows.map((row) => row.map(csvCell).join(',')).join(lineBreak);
  return finalBreak ? text + lineBreak : text;
}
