// The strip's obstruction card: a round thumbnail of the map, the obstructed percentage and a
// verdict. A click asks for the obstruction modal.

import { BaseComponent } from '../core/base-component.js';
import { percentText } from '../core/number-text.js';

export class ObstructionCard extends BaseComponent {
  static tagName = 'obstruction-card';
  static templateName = 'components/obstruction-card';
  static observedAttributes = ['label', 'status', 'percent'];

  onMount() {
    this.listen('click', () => this.emit('obstruction-card:detail-click', {}));
    this.listen('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') this.emit('obstruction-card:detail-click', {});
    });
  }

  setStatus(text) {
    this.setAttr('status', text ?? '');
  }

  setPercent(value) {
    this.setAttr('percent', typeof value === 'number' && Number.isFinite(value) ? percentText(value, 1) : String(value ?? ''));
  }

  setQuality({ label, impact } = {}) {
    const q = this.ref('quality');
    const i = this.ref('impact');
    if (q) q.textContent = label ?? '\u2014';
    if (i) i.textContent = impact ?? '';
  }

  update({ status, percent, quality } = {}) {
    if (status !== undefined) this.setStatus(status);
    if (percent !== undefined) this.setPercent(percent);
    if (quality !== undefined) this.setQuality(quality);
  }

  get canvas() {
    return this.ref('canvas');
  }

  get context() {
    return this.ref('canvas')?.getContext?.('2d') ?? null;
  }
}
