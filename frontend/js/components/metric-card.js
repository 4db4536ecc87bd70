// Metric card: label, large value, a bar against a maximum, and the peak seen so far.

import { BaseComponent } from '../core/base-component.js';
import { numberText, plainFigureText } from '../core/number-text.js';

const COLOURS = ['cyan', 'yellow', 'green', 'red', 'blue', 'amber', 'emerald'];
const DEFAULT_GLYPH = '\u25B2';

function toNumber(value) {
  if (value === null || value === undefined || value === '') return NaN;
  return Number(value);
}

export class MetricCard extends BaseComponent {
  static tagName = 'metric-card';
  static templateName = 'components/metric-card';
  static observedAttributes = ['label', 'value', 'peak', 'peak-glyph', 'colour', 'max', 'unit'];

  constructor() {
    super();
    this._max = 100;
    this._unit = '';
    this._colour = 'cyan';
  }

  onMount() {
    this._readMax();
    this._unit = this.getAttribute('unit') ?? '';
    this._applyColour();
    if (this.hasAttribute('peak-glyph')) this._setGlyph(this.getAttribute('peak-glyph'));
    if (this.hasAttribute('peak')) this._drawPeak();
    this._drawBar();
  }

  onAttributeChanged(name, oldValue, newValue) {
    if (!this.mounted) return;
    switch (name) {
      case 'max':
        this._readMax();
        this._drawBar();
        break;
      case 'unit':
        this._unit = newValue ?? '';
        this._drawPeak();
        this._drawBar();
        break;
      case 'value':
      case 'label':
        this._drawBar();
        break;
      case 'peak':
        this._drawPeak();
        break;
      case 'peak-glyph':
        this._setGlyph(newValue);
        break;
      case 'colour':
        this._applyColour();
        break;
      default:
        break;
    }
  }

  onLanguageChange() {
    this._drawPeak();
    this._drawBar();
  }

  // The value attribute keeps the plain figure (the bar and the peak read it back); its text is
  // the interface language's.
  bind(name, value) {
    super.bind(name, name === 'value' ? plainFigureText(value) : value);
  }

  setValue(value) {
    this.setAttr('value', value);
  }

  setPeak(value) {
    this.setAttr('peak', value);
  }

  setNote(text) {
    const note = this.ref('note');
    if (!note) return;
    if (text) {
      note.textContent = String(text);
      note.classList.remove('hidden');
    } else {
      note.textContent = '';
      note.classList.add('hidden');
    }
  }

  update(value, lowerIsBetter = false) {
    this.setValue(value);
    const v = Number(value);
    if (!(v > 0)) return;
    const peak = toNumber(this.getAttribute('peak'));
    const better = Number.isNaN(peak) || (lowerIsBetter ? v < peak : v > peak);
    if (better) this.setPeak(value);
  }

  _readMax() {
    const max = toNumber(this.getAttribute('max'));
    this._max = Number.isNaN(max) || max === 0 ? 100 : max;
  }

  _applyColour() {
    const wanted = this.getAttribute('colour') || 'cyan';
    this._colour = wanted;
    for (const target of [this.ref('value'), this.ref('bar')]) {
      if (!target) continue;
      target.classList.remove(...COLOURS);
      target.classList.add(COLOURS.includes(wanted) ? wanted : 'cyan');
    }
  }

  _setGlyph(text) {
    const glyph = this.ref('glyph');
    if (glyph) glyph.textContent = text ? String(text) : DEFAULT_GLYPH;
  }

  _drawPeak() {
    const peakEl = this.ref('peak');
    if (!peakEl || !this.hasAttribute('peak')) return;
    const raw = this.getAttribute('peak');
    const number = toNumber(raw);
    peakEl.textContent = Number.isNaN(number) || !this._unit ? plainFigureText(raw) : `${plainFigureText(raw)} ${this._unit}`;
  }

  _drawBar() {
    const bar = this.ref('bar');
    if (!bar) return;
    const raw = this.getAttribute('value');
    let value = toNumber(raw);
    if (Number.isNaN(value)) value = 0;
    const width = Math.max(0, Math.min((value / this._max) * 100, 100));
    bar.style.width = `${width}%`;
    bar.setAttribute('aria-valuenow', String(Math.round(value)));
    bar.setAttribute('aria-valuemax', String(this._max));
    const label = this.getAttribute('label') ?? '';
    const name = `${label}: ${raw === null ? numberText(value) : plainFigureText(raw)} ${this._unit}`.trimEnd();
    this.ref('group')?.setAttribute('aria-label', name);
  }
}
