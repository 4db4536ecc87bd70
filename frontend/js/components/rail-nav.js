// Icon rail at the left edge: selects a view, toggles privacy mode, asks for a screenshot.
// It only announces choices on the bus; the page's view switching acts on them.

import { BaseComponent } from '../core/base-component.js';
import { createFragment } from '../core/template-loader.js';
import { t } from '../core/text.js';
import { RAIL_ICONS } from './rail-icons.js';

export const DEFAULT_NAVIGATION = [
  { id: 'live', labelKey: 'nav.live', key: '1' },
  { id: 'session', labelKey: 'nav.session', key: '2' },
  { id: 'network', labelKey: 'nav.network', key: '3' },
  { id: 'tools', labelKey: 'nav.tools', key: '4' },
  { id: 'devices', labelKey: 'nav.devices', key: '5' },
  { id: 'router', labelKey: 'nav.router', key: '6' },
  { id: 'starlink', labelKey: 'nav.starlink', key: '7' },
  { id: 'alerts', labelKey: 'nav.alerts', key: '8' },
  { id: 'debug', labelKey: 'nav.debug', key: '9' },
];
export const DEFAULT_ACTIONS = [
  { id: 'blur', labelKey: 'nav.blur', key: '0', action: 'toggle-privacy' },
  { id: 'screenshot', labelKey: 'nav.screenshot', action: 'take-screenshot' },
];
export const DEFAULT_FOOTER = [{ id: 'settings', labelKey: 'nav.settings', key: ',' }];

const NON_TEXT_INPUTS = new Set(['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image']);
// Keys that move the focus on, or end an edit, by the user's own choice.
const LEAVING_KEYS = new Set(['Tab', 'Enter', 'Escape']);

// A control that takes typed characters: text inputs of every kind, text areas, editable
// elements, and lists (which pick an option by its first letters or digits).
export function isTyping(el) {
  if (!el) return false;
  if (el.isContentEditable) return true;
  const tag = el.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return tag === 'INPUT' && !NON_TEXT_INPUTS.has((el.getAttribute('type') || 'text').toLowerCase());
}

// The element or one of its ancestors (across shadow roots) takes typed characters.
export function withinTyping(el) {
  for (let node = el; node; node = node.parentNode ?? node.host) {
    if (node.nodeType === 1 && isTyping(node)) return true;
  }
  return false;
}

// The element that has the focus, inside shadow roots too.
function focusedElement(doc) {
  let el = doc.activeElement;
  while (el?.shadowRoot?.activeElement) el = el.shadowRoot.activeElement;
  return el;
}

function isShown(el) {
  if (!el.isConnected) return false;
  if (typeof el.checkVisibility === 'function') return el.checkVisibility();
  for (let node = el; node; node = node.parentElement) {
    if (node.hidden || node.ownerDocument.defaultView?.getComputedStyle(node).display === 'none') return false;
  }
  return true;
}

export class RailNav extends BaseComponent {
  static tagName = 'rail-nav';
  static templateName = 'components/rail-nav';
  static observedAttributes = ['active'];

  constructor() {
    super();
    this._navigation = DEFAULT_NAVIGATION;
    this._actions = DEFAULT_ACTIONS;
    this._footer = DEFAULT_FOOTER;
    this._active = 'live';
    this._privacy = false;
    this._keyMap = new Map();
    // The text field last typed in: { field, to (where its focus went), byUser }.
    this._field = null;
    this._userMoving = false;
  }

  onMount() {
    const initial = this.getAttribute('active');
    if (initial) this._active = initial;
    this._draw();
    this.listen(this.ref('navArea'), 'keydown', (event) => this._onArrowKey(event));
    this.listen(document, 'keydown', (event) => this._onShortcut(event));
    this.listen(document, 'focusin', (event) => this._onFocusIn(event));
    this.listen(document, 'focusout', (event) => this._onFocusOut(event));
    for (const type of ['pointerdown', 'mousedown']) this.listen(document, type, () => this._onUserMove(), { capture: true });
    this.listen(document, 'keydown', (event) => {
      if (LEAVING_KEYS.has(event.key)) this._onUserMove();
    }, { capture: true });
  }

  onLanguageChange() {
    this._draw();
  }

  onAttributeChanged(name, oldValue, newValue) {
    if (name === 'active' && newValue) this.setActive(newValue);
  }

  setActive(view) {
    this._active = view;
    for (const item of this.querySelectorAll('.rail-item')) {
      if (item.dataset.railAction) continue;
      const on = item.dataset.id === view;
      item.classList.toggle('active', on);
      if (item.getAttribute('role') === 'tab') {
        item.setAttribute('aria-selected', on ? 'true' : 'false');
        item.tabIndex = on ? 0 : -1;
      }
    }
  }

  getActive() {
    return this._active;
  }

  setItems(navigation, footer, actions) {
    this._navigation = navigation ?? DEFAULT_NAVIGATION;
    this._footer = footer ?? DEFAULT_FOOTER;
    this._actions = actions ?? DEFAULT_ACTIONS;
    if (this.mounted) this._draw();
  }

  // The page was loaded again under a user typing in a field (its web process ended): the keys
  // that follow are still meant for a field, until the user moves on.
  holdKeys() {
    this._field = { field: null, to: null, byUser: false };
  }

  setPrivacyActive(on) {
    this._privacy = Boolean(on);
    this._markPrivacy();
  }

  _draw() {
    this._drawArea(this.ref('navArea'), this._navigation, true);
    this._drawArea(this.ref('actionArea'), this._actions, false);
    this._drawArea(this.ref('footerArea'), this._footer, false);
    this._keyMap = new Map();
    for (const item of [...this._navigation, ...this._actions, ...this._footer]) {
      if (item.key) this._keyMap.set(item.key, item);
    }
    this._markPrivacy();
    this.setActive(this._active);
  }

  _drawArea(area, items, asTabs) {
    if (!area) return;
    area.replaceChildren(...items.map((item) => this._drawItem(item, asTabs)));
  }

  _drawItem(item, asTab) {
    const el = document.createElement('button');
    el.type = 'button';
    el.id = `tab-${item.id}`;
    el.className = 'rail-item';
    el.dataset.id = item.id;
    if (item.key) el.dataset.key = item.key;
    if (item.action) el.dataset.railAction = item.action;
    const label = t(item.labelKey);
    el.setAttribute('aria-label', label);
    el.title = item.key ? `${label} (${item.key})` : label;
    if (asTab) {
      el.setAttribute('role', 'tab');
      el.setAttribute('aria-selected', 'false');
      el.setAttribute('aria-controls', `panel-${item.id}`);
      el.tabIndex = -1;
    }
    const icon = item.icon ?? RAIL_ICONS[item.id];
    if (icon) el.appendChild(createFragment(icon));
    // Drawn items are replaced whole on every redraw, so a plain listener is enough.
    el.addEventListener('click', () => this._activate(item));
    return el;
  }

  _activate(item) {
    if (item.action === 'toggle-privacy') {
      this._togglePrivacy();
    } else if (item.action === 'take-screenshot') {
      this.emit('screenshot:capture');
    } else {
      this.setActive(item.id);
      this.emit('rail-nav:change', { view: item.id });
    }
  }

  _togglePrivacy() {
    this._privacy = !this._privacy;
    this._markPrivacy();
    this.emit('privacy:toggle', { enabled: this._privacy });
  }

  _markPrivacy() {
    for (const item of this.querySelectorAll('.rail-item[data-rail-action="toggle-privacy"]')) {
      item.classList.toggle('active', this._privacy);
      item.setAttribute('aria-pressed', this._privacy ? 'true' : 'false');
    }
  }

  _onArrowKey(event) {
    const tabs = [...this.ref('navArea').querySelectorAll('[role="tab"]')];
    if (tabs.length === 0) return;
    const current = tabs.indexOf(document.activeElement);
    let next;
    switch (event.key) {
      case 'ArrowDown':
      case 'ArrowRight':
        next = current < 0 || current === tabs.length - 1 ? 0 : current + 1;
        break;
      case 'ArrowUp':
      case 'ArrowLeft':
        next = current <= 0 ? tabs.length - 1 : current - 1;
        break;
      case 'Home':
        next = 0;
        break;
      case 'End':
        next = tabs.length - 1;
        break;
      default:
        return;
    }
    event.preventDefault();
    const tab = tabs[next];
    tab.focus();
    this.setActive(tab.dataset.id);
    this.emit('rail-nav:change', { view: tab.dataset.id });
  }

  _onFocusIn(event) {
    const target = event.composedPath?.()[0] ?? event.target;
    if (isTyping(target)) this._field = { field: target, to: null, byUser: false };
  }

  _onFocusOut(event) {
    const target = event.composedPath?.()[0] ?? event.target;
    const left = this._field;
    if (left?.field !== target) return;
    left.to = event.relatedTarget ?? null;
    left.byUser = this._userMoving;
    if (left.byUser || left.to !== null) return;
    // A plain blur() leaves the field in place and the user done with it; a field hidden, removed
    // or disabled under the focus is seen so once the change that took the focus is over.
    setTimeout(() => {
      if (this._field === left && isShown(left.field) && left.field.disabled !== true) left.byUser = true;
    }, 0);
  }

  // A click, Tab, Enter or Escape: a focus change that follows is the user's; after the page took
  // the focus from a field, it is the user moving on.
  _onUserMove() {
    this._userMoving = true;
    setTimeout(() => { this._userMoving = false; }, 0);
    if (this._field && !isTyping(focusedElement(document))) this._field.byUser = true;
  }

  // Keys pressed after the page itself took the focus from the field being typed in are still
  // meant for the field: its section was hidden or redrawn under it (the focus fell to the body),
  // or a window opened over it and focused one of its own controls.
  _focusTakenFromField(active) {
    const left = this._field;
    if (!left || left.byUser || active === left.field) return false;
    if (left.field === null) return true;
    const onBody = !active || active === document.body || active === document.documentElement;
    if (onBody) return !isShown(left.field) || left.field.disabled === true;
    return left.to !== null && active === left.to;
  }

  // One-key shortcuts act only when neither the focus nor the key's own target is in a field.
  _onShortcut(event) {
    const active = focusedElement(document);
    const target = event.composedPath?.()[0] ?? event.target;
    if (withinTyping(active) || withinTyping(target) || this._focusTakenFromField(active)) return;
    const item = this._keyMap.get(event.key);
    if (!item) return;
    event.preventDefault();
    this._activate(item);
  }
}
