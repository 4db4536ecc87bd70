// The strip's location card: the position, its source with a state dot, a small map and the
// hint shown while no position is known. A click anywhere opens the location modal.

import { BaseComponent } from '../core/base-component.js';
import { renderGpsHint } from './gps-hint.js';
import { SOURCE_LABELS, sourceTypeIcon } from './source-labels.js';
import { numberText } from '../core/number-text.js';

export function formatCoordinate(value, decimals = 4) {
  return `${numberText(Number(value), decimals)}\u00B0`;
}

// Writes `value` to `target[key]` unless it is there already (each write makes the page restyle).
function put(target, key, value) {
  if (target && target[key] !== value) target[key] = value;
}

export class LocationCard extends BaseComponent {
  static tagName = 'location-card';
  static templateName = 'components/location-card';
  static observedAttributes = ['label', 'lat', 'lon'];
  // The translator; the page sets it to its own before the card mounts.
  static translate = (key, fallback) => fallback;
  // Opens a help address in the system browser; the page sets it to the shell's opener.
  static openUrl = (url) => globalThis.open?.(url, '_blank', 'noopener');

  onMount() {
    this.listen('click', (event) => {
      if (event.target?.closest?.('[data-ref="hintLink"]')) return;
      this.emit('location-card:map-click', {
        lat: this.getAttribute('lat'), lon: this.getAttribute('lon'), alt: this.getAttribute('alt'),
      });
    });
    this.on('gps:stale', () => this.setSourceState('stale'));
    this.on('gps:source-disconnected', () => this.setSourceState('disconnected'));
    this.on('gps:source-started', () => this.setSourceState('connected'));
    this.on('gps:source-stopped', () => this.clearSource());
    this.on('gps:hint-show', (hint) => this._showHint(hint));
    this.on('gps:hint-hide', () => this.ref('hint')?.classList.add('hidden'));
    this._drawCoords();
  }

  onAttributeChanged(name) {
    if (this.mounted && (name === 'lat' || name === 'lon')) this._drawCoords();
  }

  onLanguageChange() {
    this._drawCoords();
    if (!this._source) return;
    // Words only: the source's state stays as it was.
    const state = this.ref('sourceDot')?.dataset.state;
    this.setSource(...this._source);
    if (state) this.setSourceState(state);
  }

  update({ lat, lon, alt } = {}) {
    if (lat === null || lat === undefined || lon === null || lon === undefined) return;
    this.setAttr('lat', lat);
    this.setAttr('lon', lon);
    if (alt !== undefined && alt !== null) this.setAttr('alt', alt);
    this._drawCoords();
  }

  setSource(type, name) {
    const row = this.ref('source');
    if (!row) return;
    this._source = type ? [type, name] : null;
    if (!type) {
      row.classList.add('hidden');
      return;
    }
    const [key, english] = SOURCE_LABELS[type] ?? [null, null];
    const label = key ? LocationCard.translate(key, english) : type;
    const shown = name || label;
    // The source comes again with every position: only what changed is written.
    put(this.ref('sourceIcon'), 'textContent', sourceTypeIcon(type));
    put(this.ref('sourceName'), 'textContent', shown);
    put(this.ref('sourceName'), 'title', label);
    // A named source also shows what kind it is; an unnamed one already reads as its kind.
    const typeText = this.ref('sourceType');
    if (typeText) {
      put(typeText, 'textContent', shown === label ? '' : label);
      typeText.classList.toggle('hidden', shown === label);
    }
    put(row.dataset, 'sourceType', type);
    row.classList.toggle('hidden', false);
    this.setSourceState('connected');
  }

  setSourceState(state) {
    const dot = this.ref('sourceDot');
    if (!dot) return;
    const shown = state === 'connected' || state === 'stale' ? state : 'disconnected';
    for (const name of ['connected', 'stale', 'disconnected']) dot.classList.toggle(name, name === shown);
    put(dot.dataset, 'state', shown);
  }

  clearSource() {
    this._source = null;
    this.ref('source')?.classList.add('hidden');
  }

  getMapTrigger() {
    return this.ref('map');
  }

  _drawCoords() {
    const coords = this.ref('coords');
    if (!coords) return;
    const lat = this.getAttribute('lat');
    const lon = this.getAttribute('lon');
    const text = lat !== null && lon !== null && lat !== '' && lon !== ''
      ? `${formatCoordinate(lat)}, ${formatCoordinate(lon)}` : '\u2014';
    // A position comes with every reading, mostly the same one.
    if (coords.textContent !== text) coords.textContent = text;
  }

  _showHint(hint = {}) {
    renderGpsHint({ box: this.ref('hint'), text: this.ref('hintText'), link: this.ref('hintLink') }, hint, {
      message: hint.message,
      emit: (name, payload) => this.emit(name, payload),
      openUrl: (url) => LocationCard.openUrl(url),
    });
  }
}
