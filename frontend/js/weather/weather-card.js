// The strip's weather card: temperature, condition, wind, humidity, rain, the risk dot and the
// update time. A click opens the weather modal; the refresh button only asks for a new fetch.

import { BaseComponent } from '../core/base-component.js';
import { renderGpsHint } from '../geo/gps-hint.js';
import { GLOW, RISK_TEXT_KEYS } from './weather-data.js';

const RISK_ENGLISH = { normal: 'No weather impact', warning: 'Moderate weather risk', danger: 'Severe weather risk' };

export class WeatherCard extends BaseComponent {
  static tagName = 'weather-card';
  static templateName = 'components/weather-card';
  static observedAttributes = ['label', 'temp', 'desc', 'wind', 'humidity', 'rain', 'icon', 'updated', 'risk'];
  // The page sets these to its translator and the shell's opener before the card mounts.
  static translate = (key, fallback) => fallback;
  static openUrl = (url) => globalThis.open?.(url, '_blank', 'noopener');

  onMount() {
    this.listen('click', (event) => {
      if (event.target?.closest?.('[data-ref="refresh"], [data-ref="hintLink"]')) return;
      this.emit('weather-card:detail-click', {});
    });
    this.listen('keydown', (event) => {
      if ((event.key === 'Enter' || event.key === ' ') && event.target === this.ref('card')) {
        event.preventDefault();
        this.emit('weather-card:detail-click', {});
      }
    });
    this.ref('refresh')?.addEventListener('click', (event) => {
      event.stopPropagation();
      this.emit('weather-card:refresh', {});
    }, { signal: this._abort.signal });
    this.on('gps:hint-show', (hint) => this._showHint(hint));
    this.on('gps:hint-hide', () => this.ref('hint')?.classList.add('hidden'));
    this._drawRain();
    this._drawRisk();
  }

  onAttributeChanged(name) {
    if (!this.mounted) return;
    if (name === 'rain') this._drawRain();
    if (name === 'risk') this._drawRisk();
  }

  onLanguageChange() {
    if (!this.classList.contains('weather-invalid-key')) this._drawRisk();
  }

  // fields: the attributes above (risk is the level: normal, warning or danger).
  update(fields = {}) {
    this.classList.remove('weather-invalid-key');
    for (const [name, value] of Object.entries(fields)) {
      if (WeatherCard.observedAttributes.includes(name)) this.setAttr(name, value ?? '');
    }
    this._drawRisk();
  }

  // The invalid-key state: red border and glow, "Error" and "Invalid API key".
  showInvalidKey(description) {
    this.showFailure(description);
  }

  // The same state for any failure, with its text; the figures of an older answer go, so
  // nothing beside the failure reads as the weather now.
  showFailure(description) {
    this.classList.add('weather-invalid-key');
    this.setAttr('temp', WeatherCard.translate('common.error', 'Error'));
    this.setAttr('desc', description);
    for (const name of ['wind', 'humidity', 'updated']) this.setAttr(name, '\u2014');
    this.setAttr('icon', '');
    this.setAttr('rain', '');
    this._drawRain();
    const card = this.ref('card');
    if (card) {
      card.dataset.level = 'danger';
      card.style.boxShadow = GLOW.danger;
    }
    const dot = this.ref('riskDot');
    if (dot) dot.dataset.level = 'unknown';
    const risk = this.ref('riskText');
    if (risk) risk.textContent = '';
  }

  _drawRain() {
    const text = this.getAttribute('rain') ?? '';
    this.ref('rain')?.classList.toggle('hidden', text === '' || text === '\u2014');
  }

  _drawRisk() {
    const level = RISK_TEXT_KEYS[this.getAttribute('risk')] ? this.getAttribute('risk') : 'normal';
    const card = this.ref('card');
    if (card && !this.classList.contains('weather-invalid-key')) {
      card.dataset.level = level;
      card.style.boxShadow = GLOW[level];
    }
    const dot = this.ref('riskDot');
    if (dot) dot.dataset.level = level;
    const text = this.ref('riskText');
    if (text) text.textContent = WeatherCard.translate(RISK_TEXT_KEYS[level], RISK_ENGLISH[level]);
  }

  _showHint(hint = {}) {
    renderGpsHint({ box: this.ref('hint'), text: this.ref('hintText'), link: this.ref('hintLink') }, hint, {
      message: hint.weatherMessage ?? hint.message,
      emit: (name, payload) => this.emit(name, payload),
      openUrl: (url) => WeatherCard.openUrl(url),
    });
  }
}
