// Writes translated texts into marked elements. Plain texts go in as text; only the markup
// texts (data-i18n-html) go in as markup, with their placeholder values escaped.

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

function eachMarked(root, attribute, apply) {
  for (const element of root.querySelectorAll(`[${attribute}]`)) {
    const key = element.getAttribute(attribute);
    if (key) apply(element, key, paramsOf(element));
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
  element.textContent = translate(key, values);
  element.setAttribute('data-i18n', key);
  recordValues(element, values);
}

// The same for an attribute: placeholder, title, aria-label or data-tip.
export function writeAttribute(element, attribute, key, values, translate) {
  if (!element) return;
  const marker = MARKER_OF[attribute];
  if (!marker) throw new Error(`no binding for the attribute ${attribute}`);
  element.setAttribute(attribute, translate(key, values));
  element.setAttribute(marker, key);
  recordValues(element, values);
}

// Code writes a text of its own (a figure, a name) into an element that showed a keyed text.
export function writePlainText(element, text) {
  if (!element) return;
  element.removeAttribute('data-i18n');
  element.textContent = text;
}

// Sets a component's caption attribute from a key and records the key on the child that
// shows it, so the translation-suggestion mode can offer that text.
export function setTranslatedAttribute(element, attribute, key, translate) {
  if (!element) return;
  element.setAttribute(attribute, translate(key));
  const shown = element.querySelector?.(`[data-bind="${attribute}"]`);
  if (shown) shown.setAttribute('data-i18n-js', key);
}
