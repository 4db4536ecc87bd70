// The one way markup that holds outside values is written: every value put into an `html`
// template is escaped as text (names from the dish, the router, a GPS source, a web service or
// a file never become markup); only markup this program wrote itself passes, through `raw` or
// a nested `html` template. Arrays are joined, null and undefined give nothing.

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapeHtml(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"']/g, (ch) => ESCAPES[ch]);
}

class Markup {
  constructor(text) { this.text = text; }
  toString() { return this.text; }
}

// Markup the program wrote itself (an icon, a translated text with its own tags).
export const raw = (markup) => new Markup(markup === null || markup === undefined ? '' : String(markup));

const part = (value) => {
  if (value instanceof Markup) return value.text;
  if (Array.isArray(value)) return value.map(part).join('');
  return escapeHtml(value);
};

// A tagged template: html`<b>${name}</b>` escapes `name`. The result can be given to
// innerHTML as it is (it reads as its text) and nests in another `html` template unescaped.
export function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i += 1) out += part(values[i]) + strings[i + 1];
  return new Markup(out);
}
