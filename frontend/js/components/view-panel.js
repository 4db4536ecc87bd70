// One panel per view: loads its view template on first showing and shows itself when its
// view becomes current (bus event `view:change`).

import { BaseComponent } from '../core/base-component.js';
import { loadFragment } from '../core/template-loader.js';

const PANEL_CLASSES = ['view', 'hidden', 'flex-1', 'flex', 'flex-col', 'overflow-hidden'];

export class ViewPanel extends BaseComponent {
  static tagName = 'view-panel';
  static observedAttributes = ['view-id', 'template', 'active'];

  constructor() {
    super();
    this._loaded = false;
    this._loading = null;
    this._viewId = null;
    this._wantVisible = false;
  }

  onMount() {
    this._viewId = this.getAttribute('view-id');
    this.classList.add(...PANEL_CLASSES);
    this.setAttribute('role', 'tabpanel');
    this.setAttribute('aria-labelledby', `tab-${this._viewId}`);
    this.id = `panel-${this._viewId}`;
    if (this.hasAttribute('active')) this.show();
    this.on('view:change', (payload) => {
      if (payload?.view === this._viewId) this.show();
      else this.hide();
    });
  }

  onAttributeChanged(name, oldValue, newValue) {
    if (!this.mounted || name !== 'active') return;
    if (newValue !== null) this.show();
    else this.hide();
  }

  async show() {
    this._wantVisible = true;
    await this._ensureLoaded();
    // Hidden again while the template was loading.
    if (!this._wantVisible) return;
    this.classList.remove('hidden');
    this.emit('view-panel:show', { viewId: this._viewId });
  }

  hide() {
    this._wantVisible = false;
    this.classList.add('hidden');
    this.emit('view-panel:hide', { viewId: this._viewId });
  }

  isVisible() {
    return !this.classList.contains('hidden');
  }

  getViewId() {
    return this._viewId;
  }

  isLoaded() {
    return this._loaded;
  }

  async reload() {
    if (this._loading) await this._loading;
    this._loaded = false;
    this.replaceChildren();
    await this._ensureLoaded();
  }

  _ensureLoaded() {
    if (this._loaded) return Promise.resolve();
    if (this._loading) return this._loading;
    const name = this.getAttribute('template');
    if (!name) {
      this._loaded = true;
      return Promise.resolve();
    }
    this._loading = (async () => {
      try {
        const fragment = await loadFragment(name);
        this.appendChild(fragment);
        this._loaded = true;
        this.collectRefs();
        this.emit('view-panel:ready', { viewId: this._viewId });
      } catch (error) {
        console.error(`[ViewPanel] Failed to load template "${name}":`, error);
      } finally {
        this._loading = null;
      }
    })();
    return this._loading;
  }
}
