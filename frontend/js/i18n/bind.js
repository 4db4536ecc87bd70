// Writes translated texts into marked elements. Plain texts go in as text; only the markup
// texts (data-i18n-html) go in as markup, with their placeholder values escaped. A figure keeps
// its raw value and format on its element (data-i18n-figure, or as a value of a keyed text), so
// that each pass writes it in the language of the moment, as a keyed text is.

import { numberText, percentText } from '../core/number-text.js';

const ATTRIBUTE_TARGETS = [
  ['data-i18n-placeholder', 'placeholder'],
  ['data-i18n-title', 'title'],
  ['data-i18n-aria-label', 'aria-label'],
  ['data-i18n-data-tip', 'data-tip'],
];

function paramsOf(element) {
  const raw = element.getAttribute('data-i18n-params');
  if (!raw) return undefined;
  try {
    const parsed = JSON.parse(raw);
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : undefined;
  } catch {
    return undefined;
  }
}

// A figure as a value of a keyed text, or on its own: { figure: 48.1173, decimals: 4 }, with
// `percent: true` for a value in percent, `grouping: false` for a figure without grouping and
// `suffix` for a unit written after it.
export function figure(value, decimals = 0, { percent = false, grouping = true, suffix = '' } = {}) {
  const made = { figure: value, decimals };
  if (percent) made.percent = true;
  if (!grouping) made.grouping = false;
  if (suffix) made.suffix = suffix;
  return made;
}

const isFigure = (value) => value !== null && typeof value === 'object' && Object.hasOwn(value, 'figure');

export function figureText(made) {
  const { figure: value, decimals = 0, percent = false, grouping = true, suffix = '' } = made ?? {};
  const text = percent ? percentText(value, decimals) : numberText(value, decimals, { grouping });
  return suffix ? `${text}${suffix}` : text;
}

// The values a text is written with: figures in the language of the moment.
function resolved(values) {
  if (!values || !Object.values(values).some(isFigure)) return values;
  return Object.fromEntries(Object.entries(values).map(([name, value]) => [name, isFigure(value) ? figureText(value) : value]));
}

function figureOf(element) {
  try {
    const made = JSON.parse(element.getAttribute('data-i18n-figure'));
    return isFigure(made) ? made : null;
  } catch {
    return null;
  }
}

function eachMarked(root, attribute, apply) {
  for (const element of root.querySelectorAll(`[${attribute}]`)) {
    const key = element.getAttribute(attribute);
    if (key) apply(element, key, resolved(paramsOf(element)));
  }
}

// translate(key, values) gives a plain text; translateMarkup(key, values) a markup text.
export function bindPage(root, translate, translateMarkup) {
  if (!root || typeof root.querySelectorAll !== 'function') return;
  eachMarked(root, 'data-i18n', (el, key, values) => {
    el.textContent = translate(key, values);
  });
  eachMarked(root, 'data-i18n-html', (el, key, values) => {
    el.innerHTML = translateMarkup(key, values);
  });
  for (const [marker, target] of ATTRIBUTE_TARGETS) {
    eachMarked(root, marker, (el, key, values) => {
      el.setAttribute(target, translate(key, values));
    });
  }
  for (const el of root.querySelectorAll('[data-i18n-figure]')) {
    const made = figureOf(el);
    if (made) el.textContent = figureText(made);
  }
}

const MARKER_OF = Object.fromEntries(ATTRIBUTE_TARGETS.map(([marker, target]) => [target, marker]));

// Keeps the values a keyed text was written with, beside those of the element's other keyed texts.
function recordValues(element, values) {
  if (!values || typeof values !== 'object' || Object.keys(values).length === 0) return;
  element.setAttribute('data-i18n-params', JSON.stringify({ ...paramsOf(element), ...values }));
}

// Writes the text of a key into an element and records the key and its values on it, so that
// every binding pass (each language change) writes it again, wherever the element stands.
export function writeText(element, key, values, translate) {
  if (!element) return;
  element.textContent = translate(key, resolved(values));
  element.removeAttribute('data-i18n-figure');
  element.setAttribute('data-i18n', key);
  recordValues(element, values);
}

// The same for an attribute: placeholder, title, aria-label or data-tip.
export function writeAttribute(element, attribute, key, values, translate) {
  if (!element) return;
  const marker = MARKER_OF[attribute];
  if (!marker) throw new Error(`no binding for the attribute ${attribute}`);
  element.setAttribute(attribute, translate(key, resolved(values)));
  element.setAttribute(marker, key);
  recordValues(element, values);
}

// Code writes a text of its own (a figure, a name) into an element that showed a keyed text.
export function writePlainText(element, text) {
  if (!element) return;
  element.removeAttribute('data-i18n');
  element.removeAttribute('data-i18n-figure');
  element.textContent = text;
}

// Writes a figure (see figure()) into an element and records it there for every later pass.
export function writeFigure(element, made) {
  if (!element) return;
  element.removeAttribute('data-i18n');
  element.removeAttribute('data-i18n-params');
  element.textContent = figureText(made);
  element.setAttribute('data-i18n-figure', JSON.stringify(made));
}

// Sets a component's caption attribute from a key and records the key on the child that
// shows it, so the translation-suggestion mode can offer that text.
export function setTranslatedAttribute(element, attribute, key, translate) {
  if (!element) return;
  element.setAttribute(attribute, translate(key));
  const shown = element.querySelector?.(`[data-bind="${attribute}"]`);
  if (shown) shown.setAttribute('data-i18n-js', key);
}
