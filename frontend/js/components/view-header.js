// View header: a left slot, the title and a right slot.

import { BaseComponent } from '../core/base-component.js';

function fillSlot(slot, content) {
  if (!slot) return;
  if (content instanceof Node) slot.replaceChildren(content);
  else slot.innerHTML = content ?? '';
}

export class ViewHeader extends BaseComponent {
  static tagName = 'view-header';
  static templateName = 'components/view-header';
  static observedAttributes = ['title'];

  setTitle(text) {
    this.setAttr('title', text);
  }

  // A string is page-authored markup; outside text should come as an element.
  setLeftContent(content) {
    fillSlot(this.ref('left'), content);
  }

  setRightContent(content) {
    fillSlot(this.ref('right'), content);
  }
}
