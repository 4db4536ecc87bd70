// Modal window with title, close button, content area and an optional footer.

import { BaseComponent } from '../core/base-component.js';
import { t } from '../core/text.js';
import { createFocusTrap } from '../ui/focus-trap.js';

export class AppModal extends BaseComponent {
  static tagName = 'app-modal';
  static templateName = 'components/app-modal';
  static observedAttributes = ['title', 'width', 'height', 'no-backdrop-close', 'no-escape-close'];

  constructor() {
    super();
    this._open = false;
    this._onDocumentKey = null;
    this._trap = null;
  }

  onMount() {
    const close = this.ref('closeButton');
    if (close) {
      close.title = t('common.close');
      close.setAttribute('aria-label', t('common.close'));
    }
    this._applySize();
    const wrapper = this.ref('wrapper');
    if (wrapper) this._trap = createFocusTrap(wrapper);
  }

  onUnmount() {
    this._removeKeyHandler();
    this._trap?.deactivate();
  }

  onAttributeChanged(name) {
    if (name === 'width' || name === 'height') this._applySize();
  }

  _applySize() {
    const panel = this.ref('panel');
    if (!panel) return;
    for (const [attr, variable] of [['width', '--modal-width'], ['height', '--modal-height']]) {
      const value = this.getAttribute(attr);
      if (value) panel.style.setProperty(variable, value);
      else panel.style.removeProperty(variable);
    }
  }

  _removeKeyHandler() {
    if (this._onDocumentKey) document.removeEventListener('keydown', this._onDocumentKey);
    this._onDocumentKey = null;
  }

  open() {
    if (this._open) return;
    this._open = true;
    this.ref('wrapper')?.classList.remove('hidden');
    if (!this.hasAttribute('no-escape-close')) {
      this._onDocumentKey = (event) => {
        if (event.key === 'Escape') this.close();
      };
      document.addEventListener('keydown', this._onDocumentKey);
    }
    this.emit('app-modal:open', { id: this.id });
    this._trap?.activate();
  }

  close() {
    if (!this._open) return;
    this._open = false;
    this.ref('wrapper')?.classList.add('hidden');
    this._removeKeyHandler();
    this._trap?.deactivate();
    this.emit('app-modal:close', { id: this.id });
  }

  toggle() {
    if (this._open) this.close();
    else this.open();
  }

  isOpen() {
    return this._open;
  }

  setTitle(text) {
    this.setAttr('title', text);
  }

  // Footer markup comes from the page's own code, never from outside input.
  showFooter(markup) {
    const footer = this.ref('footer');
    if (!footer) return;
    footer.innerHTML = markup;
    footer.classList.remove('hidden');
  }

  hideFooter() {
    const footer = this.ref('footer');
    if (!footer) return;
    footer.classList.add('hidden');
    footer.replaceChildren();
  }

  getContent() {
    return this.ref('content');
  }

  handleBackdropClick() {
    if (!this.hasAttribute('no-backdrop-close')) this.close();
  }
}
