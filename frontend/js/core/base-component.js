// Base class of the page's custom elements: renders the class's template and wires the
// markup conventions data-ref (named elements), data-action ("event:method; ...") and
// data-bind (text kept equal to the observed attribute of that name).
// On a change of language every mounted component writes its texts and figures again from what it
// holds: its bound attributes through bind, then its own onLanguageChange.

import { eventBus } from './event-bus.js';
import { LANGUAGE_CHANGED } from './language-change.js';
import { state } from './state.js';
import { createFragment, getCachedTemplate, hasTemplate, loadTemplate } from './template-loader.js';

export class BaseComponent extends HTMLElement {
  static tagName = 'base-component';
  static observedAttributes = [];
  static templateName = null;
  static state = state;

  static register() {
    if (!customElements.get(this.tagName)) customElements.define(this.tagName, this);
  }

  constructor() {
    super();
    this._abort = new AbortController();
    this._refs = new Map();
    this._busRemovers = [];
    this._storeRemovers = [];
    this._mounted = false;
    this._rendered = false;
  }

  get mounted() {
    return this._mounted;
  }

  connectedCallback() {
    // A moved element comes back with the signal its detach fired; its listeners need a live one.
    if (this._abort.signal.aborted) this._abort = new AbortController();
    const name = this.constructor.templateName;
    // A moved element keeps the markup of its first attach.
    if (!name || this._rendered) {
      this._finishMount();
      return;
    }
    if (hasTemplate(name)) {
      this._appendTemplate(() => getCachedTemplate(name));
      this._finishMount();
      return;
    }
    const { signal } = this._abort;
    loadTemplate(name)
      .then((html) => html, (error) => {
        this._logRenderFailure(error);
        return null;
      })
      .then((html) => {
        // Detached while the template was loading: this attach is over; a later one loads again.
        if (signal.aborted) return;
        if (html !== null) this._appendTemplate(() => html);
        this._finishMount();
      });
  }

  disconnectedCallback() {
    this._mounted = false;
    try {
      this.onUnmount();
    } finally {
      this._abort.abort();
      for (const remove of this._busRemovers.splice(0)) remove();
      for (const remove of this._storeRemovers.splice(0)) remove();
      this._refs.clear();
    }
  }

  attributeChangedCallback(name, oldValue, newValue) {
    if (oldValue === newValue) return;
    this.bind(name, newValue ?? '');
    this.onAttributeChanged(name, oldValue, newValue);
  }

  onMount() {}
  onUnmount() {}
  onAttributeChanged() {}
  // Writes again, in the language now current, what the component wrote in code.
  onLanguageChange() {}

  ref(name) {
    return this._refs.get(name) ?? null;
  }

  bind(name, value) {
    const text = value === null || value === undefined ? '' : String(value);
    for (const el of this.querySelectorAll('[data-bind]')) {
      if (el.getAttribute('data-bind') === name) el.textContent = text;
    }
  }

  setAttr(name, value) {
    this.setAttribute(name, String(value));
  }

  // listen(type, handler) on the element, or listen(target, type, handler, { capture }) on another target.
  listen(targetOrType, typeOrHandler, maybeHandler, options = {}) {
    const [target, type, handler] = typeof targetOrType === 'string'
      ? [this, targetOrType, typeOrHandler]
      : [targetOrType, typeOrHandler, maybeHandler];
    target.addEventListener(type, handler, { capture: options.capture === true, signal: this._abort.signal });
  }

  on(event, handler) {
    const remove = eventBus.on(event, handler);
    this._busRemovers.push(remove);
    return remove;
  }

  emit(event, payload) {
    eventBus.emit(event, payload);
  }

  subscribe(path, callback) {
    const store = this.constructor.state;
    if (!store) {
      console.error('[BaseComponent] State not initialised. Set BaseComponent.state before mounting components.');
      return () => {};
    }
    const remove = store.subscribe(path, callback);
    this._storeRemovers.push(remove);
    return remove;
  }

  getState(path, fallback) {
    const store = this.constructor.state;
    if (!store) {
      console.error('[BaseComponent] State not initialised.');
      return fallback;
    }
    return store.get(path, fallback);
  }

  setState(path, value) {
    const store = this.constructor.state;
    if (!store) {
      console.error('[BaseComponent] State not initialised.');
      return;
    }
    store.set(path, value);
  }

  // Records refs under root (the element itself by default); later names replace earlier ones.
  collectRefs(root = this) {
    for (const el of root.querySelectorAll('[data-ref]')) this._refs.set(el.getAttribute('data-ref'), el);
  }

  _appendTemplate(readHtml) {
    this._rendered = true;
    try {
      this.appendChild(createFragment(readHtml()));
    } catch (error) {
      this._logRenderFailure(error);
    }
  }

  _logRenderFailure(error) {
    console.error(`[${this.constructor.tagName}] Failed to render template:`, error);
  }

  _finishMount() {
    this.collectRefs();
    this._wireActions();
    for (const name of this.constructor.observedAttributes) {
      if (this.hasAttribute(name)) this.bind(name, this.getAttribute(name));
    }
    this._mounted = true;
    this.on(LANGUAGE_CHANGED, () => this._renderLanguage());
    this.onMount();
  }

  // The attribute's raw value stays what it was (an attribute set again to the same value is no
  // change), so the texts are written from it here, not from the next reading.
  _renderLanguage() {
    if (!this._mounted) return;
    for (const name of this.constructor.observedAttributes) {
      if (this.hasAttribute(name)) this.bind(name, this.getAttribute(name));
    }
    this.onLanguageChange();
  }

  _wireActions() {
    for (const el of this.querySelectorAll('[data-action]')) {
      for (const pair of el.getAttribute('data-action').split(';')) {
        const [type, method] = pair.split(':').map((part) => (part ?? '').trim());
        if (!type || !method || typeof this[method] !== 'function') continue;
        el.addEventListener(type, (event) => this[method](event), { signal: this._abort.signal });
      }
    }
  }
}
