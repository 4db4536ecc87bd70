// Power card of the telemetry strip: watts, a peak line and a bar against a maximum.

import { BaseComponent } from '../core/base-component.js';
import { plainFigureText } from '../core/number-text.js';

const DEFAULT_MAX = 150;
const MEMBERS = ['value', 'peak', 'avg', 'daily'];

export class PowerCard extends BaseComponent {
  static tagName = 'power-card';
  static templateName = 'components/power-card';
  static observedAttributes = ['label', 'value', 'peak', 'avg', 'daily', 'max'];

  onMount() {
    this._drawBar();
  }

  onAttributeChanged(name) {
    if (this.mounted && (name === 'value' || name === 'max')) this._drawBar();
  }

  // The value attribute keeps the plain figure the bar reads; its text is the interface language's.
  bind(name, value) {
    super.bind(name, name === 'value' ? plainFigureText(value) : value);
  }

  update(values = {}) {
    for (const member of MEMBERS) {
      if (values[member] !== undefined && values[member] !== null) this.setAttr(member, values[member]);
    }
  }

  _max() {
    const max = Number(this.getAttribute('max'));
    return Number.isFinite(max) && max > 0 ? max : DEFAULT_MAX;
  }

  _drawBar() {
    const bar = this.ref('bar');
    if (!bar) return;
    let value = Number(this.getAttribute('value'));
    if (!Number.isFinite(value)) value = 0;
    const max = this._max();
    bar.style.width = `${Math.max(0, Math.min((value / max) * 100, 100))}%`;
    bar.setAttribute('aria-valuenow', String(Math.round(value)));
    bar.setAttribute('aria-valuemax', String(max));
  }
}
