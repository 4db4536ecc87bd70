// The interface-language chooser: a button that opens a searchable grid of the languages under
// their own names. It only reports the choice (`language-picker:change` {code}); its host stores
// it and switches the language. A host that stores "follow the system" (an empty code, kept as
// null) asks for that entry with `automatic`.

import { BaseComponent } from '../core/base-component.js';

const GLOBE = '<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true"><circle cx="12" cy="12" r="10"/><path d="M2 12h20M12 2a15 15 0 0 1 0 20M12 2a15 15 0 0 0 0 20"/></svg>';
const CHEVRON = '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true"><path d="m6 9 6 6 6-6"/></svg>';

export class LanguagePicker extends BaseComponent {
  static tagName = 'language-picker';

  constructor() {
    super();
    this._i18n = null;
    this._config = null;
    this._entries = [];
    this._automatic = null;
    this._open = false;
    this._parts = null;
  }

  onMount() {
    if (!this._parts) this._build();
    this._render();
  }

  // { i18n: { getSupportedLanguages, LANGUAGE_NAMES, getCurrentLanguage, t }, config, automatic }
  // `automatic`: absent, no automatic entry; true or false, the entry is offered and is, or is
  // not, the stored choice.
  configure({ i18n, config, automatic } = {}) {
    this._i18n = i18n ?? null;
    this._config = config ?? null;
    this._automatic = typeof automatic === 'boolean' ? automatic : null;
    const names = this._i18n?.LANGUAGE_NAMES ?? {};
    const codes = this._i18n?.getSupportedLanguages?.() ?? [];
    this._entries = codes.map((code) => ({ code, name: names[code] ?? code }));
    this._render();
  }

  // The automatic entry's name, in the language of the moment.
  _automaticName() {
    return this._i18n?.t?.('settings.display.appearance.system') ?? 'System';
  }

  _entriesShown() {
    if (this._automatic === null) return this._entries;
    return [{ code: '', name: this._automaticName() }, ...this._entries];
  }

  // The button's label: the language's name, after the automatic entry's while that is chosen.
  _labelFor(code) {
    if (code === '') return `${this._automaticName()} (${this._nameOf(this.value)})`;
    return this._nameOf(code);
  }

  _nameOf(code) {
    return this._entries.find((e) => e.code === code)?.name ?? code;
  }

  get value() {
    return this._i18n?.getCurrentLanguage?.() ?? 'en';
  }

  get isOpen() {
    return this._open;
  }

  _build() {
    this.style.position = 'relative';
    this.style.display = 'inline-block';
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'language-picker-button';
    button.setAttribute('aria-haspopup', 'true');
    button.setAttribute('aria-expanded', 'false');
    button.innerHTML = GLOBE;
    const label = document.createElement('span');
    label.className = 'language-picker-label';
    label.textContent = '\u2014';
    button.appendChild(label);
    button.insertAdjacentHTML('beforeend', CHEVRON);

    const backdrop = document.createElement('div');
    backdrop.className = 'language-picker-backdrop hidden';
    const panel = document.createElement('div');
    panel.className = 'language-picker-panel hidden';
    panel.setAttribute('role', 'dialog');
    const search = document.createElement('input');
    search.type = 'text';
    search.autocomplete = 'off';
    search.className = 'language-picker-search';
    const grid = document.createElement('div');
    grid.className = 'language-picker-grid';
    panel.append(search, grid);
    this.append(button, backdrop, panel);
    this._parts = { button, label, backdrop, panel, search, grid };

    this.listen(button, 'click', () => (this._open ? this.close() : this.open()));
    this.listen(backdrop, 'click', () => this.close());
    this.listen(search, 'input', () => this._filter());
    // Enter picks the one language the search leaves.
    this.listen(search, 'keydown', (event) => {
      if (event.key !== 'Enter') return;
      const shown = [...grid.querySelectorAll('.lang-item:not(.hidden)')];
      if (shown.length !== 1) return;
      event.preventDefault();
      this.select(shown[0].dataset.code);
    });
    this.listen(document, 'keydown', (event) => {
      if (this._open && event.key === 'Escape') this.close();
    });
  }

  _render() {
    if (!this._i18n || !this._parts) return;
    const current = this._automatic ? '' : this.value;
    this._parts.label.textContent = this._labelFor(current);
    this._parts.search.placeholder = this._i18n.t?.('languagePicker.search') ?? '';
    this._parts.grid.replaceChildren(...this._entriesShown().map((entry) => {
      const item = document.createElement('button');
      item.type = 'button';
      item.className = 'lang-item';
      item.dataset.code = entry.code;
      item.dataset.name = entry.name;
      item.textContent = entry.name;
      // Each name in its own language, so its letters come from a font for it (a Korean page's
      // font set Č and š as a letter and a loose mark); the automatic entry is in the page's.
      if (entry.code) item.lang = entry.code;
      item.classList.toggle('is-current', entry.code === current);
      item.addEventListener('click', () => this.select(entry.code));
      return item;
    }));
  }

  open() {
    if (!this._parts) return;
    this._open = true;
    this._parts.panel.classList.remove('hidden');
    this._parts.backdrop.classList.remove('hidden');
    this._parts.button.setAttribute('aria-expanded', 'true');
    this._parts.search.value = '';
    this._filter();
    this._parts.search.focus();
  }

  close() {
    if (!this._parts) return;
    this._open = false;
    this._parts.panel.classList.add('hidden');
    this._parts.backdrop.classList.add('hidden');
    this._parts.button.setAttribute('aria-expanded', 'false');
    this._parts.button.focus();
  }

  _filter() {
    const query = this._parts.search.value.trim().toLowerCase();
    for (const item of this._parts.grid.querySelectorAll('.lang-item')) {
      const shown = query === '' || item.dataset.name.toLowerCase().includes(query);
      item.classList.toggle('hidden', !shown);
    }
  }

  select(code) {
    this.close();
    const Custom = this.ownerDocument?.defaultView?.CustomEvent ?? CustomEvent;
    this.dispatchEvent(new Custom('language-picker:change', { bubbles: true, detail: { code } }));
    if (!this._i18n || !this._parts) return;
    if (this._automatic !== null) this._automatic = code === '';
    this._parts.label.textContent = this._labelFor(code);
    for (const item of this._parts.grid.querySelectorAll('.lang-item')) {
      item.classList.toggle('is-current', item.dataset.code === code);
    }
  }
}
