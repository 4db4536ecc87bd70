// The Weather section of the settings view: enable, the API key (show/hide, test), units,
// the location line and the last fetch; Save stores the key and restarts the polling.
//
// deps: ctx of the section registry { invoke, bus, t, config } plus
//   weather (weather-module), getPosition() -> {lat, lon, source}|null, addLog(level, text),
//   locale() -> a locale tag for the date

import { NONE } from './weather-data.js';
import { dateTimeText } from '../core/time-text.js';
import { html } from '../core/html.js';
import { writeText } from '../i18n/bind.js';
import { serviceFailureText } from '../core/service-failure.js';
import { coordinatesText } from '../core/number-text.js';

const TEMP_UNITS = [['C', '\u00B0C'], ['F', '\u00B0F']];
const WIND_UNITS = [['ms', 'm/s'], ['mph', 'mph'], ['kmh', 'km/h'], ['knots', null]];

function markup(t) {
  const caption = (label) => (label ? html`<span>${label}</span>`
    : html`<span data-i18n="settings.weather.display.knots">${t('settings.weather.display.knots')}</span>`);
  const radios = (name, list, current) => list.map(([value, label]) => html`
      <label class="weather-radio"><input type="radio" name="${name}" value="${value}"${value === current ? ' checked' : ''}>
        ${caption(label)}</label>`);
  return html`
  <div class="settings-card">
    <h4 data-i18n="settings.weather.integration.title">${t('settings.weather.integration.title')}</h4>
    <label class="settings-row">
      <span class="settings-row-text"><span data-i18n="settings.weather.integration.enable">${t('settings.weather.integration.enable')}</span>
        <small data-i18n="settings.weather.integration.enableDesc">${t('settings.weather.integration.enableDesc')}</small></span>
      <input type="checkbox" id="weather-enabled" class="settings-switch">
    </label>
  </div>
  <div id="weather-settings-body" class="weather-settings-body hidden">
    <div class="settings-card">
      <h4 data-i18n="settings.weather.apiKey.title">${t('settings.weather.apiKey.title')}</h4>
      <p class="settings-hint" data-i18n="settings.weather.apiKey.description">${t('settings.weather.apiKey.description')}</p>
      <div class="weather-key-row">
        <input type="password" id="weather-api-key" class="settings-text weather-key-input" autocomplete="off" spellcheck="false"
          data-i18n-placeholder="settings.weather.apiKey.placeholder" placeholder="${t('settings.weather.apiKey.placeholder')}">
        <button type="button" id="weather-key-toggle" class="btn-secondary" data-i18n="settings.weather.apiKey.show">${t('settings.weather.apiKey.show')}</button>
        <button type="button" id="weather-key-test" class="btn-secondary" data-i18n="settings.weather.apiKey.test">${t('settings.weather.apiKey.test')}</button>
      </div>
      <div id="weather-key-status" class="weather-status hidden" role="status" aria-live="polite"></div>
    </div>
    <div class="settings-card">
      <h4 data-i18n="settings.weather.display.title">${t('settings.weather.display.title')}</h4>
      <div class="settings-row"><span class="settings-row-text" data-i18n="settings.weather.display.tempUnit">${t('settings.weather.display.tempUnit')}</span>
        <span class="weather-radios" id="weather-temp-units">${radios('weather-temp-unit', TEMP_UNITS, 'C')}</span></div>
      <div class="settings-row"><span class="settings-row-text" data-i18n="settings.weather.display.windUnit">${t('settings.weather.display.windUnit')}</span>
        <span class="weather-radios" id="weather-wind-units">${radios('weather-wind-unit', WIND_UNITS, 'mph')}</span></div>
    </div>
    <div class="settings-card">
      <h4 data-i18n="settings.weather.locationSource.title">${t('settings.weather.locationSource.title')}</h4>
      <p class="settings-hint" data-i18n="settings.weather.locationSource.description">${t('settings.weather.locationSource.description')}</p>
      <div class="settings-row">
        <span class="settings-row-text"><span id="weather-location-text" data-privacy="sensitive">${NONE}</span>
          <span id="weather-location-badge" class="weather-badge hidden"></span></span>
        <button type="button" id="weather-location-edit" class="btn-secondary" data-i18n="common.edit">${t('common.edit')}</button>
      </div>
      <small id="weather-last-fetched" class="weather-last-fetched"></small>
    </div>
    <div class="settings-actions">
      <button type="button" id="weather-save" class="btn-primary" data-i18n="common.save">${t('common.save')}</button>
      <span id="weather-save-status" class="weather-status hidden" role="status" aria-live="polite"></span>
    </div>
  </div>`;
}

export function mountWeatherSection(container, { invoke, bus, t, config, weather, getPosition = () => null, addLog = () => {}, locale = () => undefined }) {
  container.innerHTML = markup(t);
  const el = (id) => container.querySelector(`#${id}`);
  const keyField = el('weather-api-key');
  let loadedKey = '';

  function status(id, type, text) {
    const box = el(id);
    box.textContent = text;
    box.dataset.statusType = type;
    box.classList.toggle('hidden', !text);
  }

  async function fillKey() {
    const before = keyField.value;
    loadedKey = await weather.readKey();
    // A key typed while the stored one was being read stays.
    if (keyField.value === before) keyField.value = loadedKey;
  }

  function showBody(shown) {
    el('weather-settings-body').classList.toggle('hidden', !shown);
  }

  function drawUnits() {
    const { tempUnit, windUnit } = config.getWeatherUnits();
    for (const box of container.querySelectorAll('input[name="weather-temp-unit"]')) box.checked = box.value === tempUnit;
    for (const box of container.querySelectorAll('input[name="weather-wind-unit"]')) box.checked = box.value === windUnit;
  }

  function drawLocation() {
    const position = getPosition();
    const text = el('weather-location-text');
    const badge = el('weather-location-badge');
    if (!position || typeof position.lat !== 'number' || typeof position.lon !== 'number') {
      text.textContent = t('location.promptMessage');
      badge.classList.add('hidden');
      return;
    }
    text.textContent = coordinatesText(position.lat, position.lon, 4);
    badge.textContent = position.source === 'manual' ? t('location.manualBadge') : t('location.savedBadge');
    badge.classList.remove('hidden');
  }

  function drawLastFetched() {
    const at = weather.fetchedAt() ?? config.getWeatherSettings()?.lastFetchedAt ?? null;
    const date = typeof at === 'number' ? dateTimeText(at, locale()) : NONE;
    el('weather-last-fetched').textContent = t('settings.weather.lastFetched', { date });
  }

  async function refresh() {
    const enabled = config.getWeatherSettings()?.enabled === true;
    el('weather-enabled').checked = enabled;
    showBody(enabled);
    drawUnits();
    drawLocation();
    drawLastFetched();
    status('weather-key-status', 'info', '');
    status('weather-save-status', 'info', '');
    if (enabled) await fillKey();
  }

  async function onToggle() {
    const on = el('weather-enabled').checked;
    showBody(on);
    if (on) {
      await fillKey();
      return;
    }
    config.setWeatherSettings({ enabled: false });
    await config.saveConfig();
    await weather.stop();
    weather.hideCard();
    addLog('info', t('settings.weather.disabled'));
  }

  async function onTest() {
    const key = keyField.value.trim();
    const button = el('weather-key-test');
    if (!key) {
      status('weather-key-status', 'error', t('settings.weather.apiKey.enterKey'));
      return;
    }
    button.disabled = true;
    writeText(button, 'settings.weather.apiKey.testing', undefined, t);
    status('weather-key-status', 'info', '');
    try {
      const valid = await invoke('validate_weather_key', { apiKey: key });
      if (valid === true) status('weather-key-status', 'success', t('settings.weather.apiKey.valid'));
      else status('weather-key-status', 'error', t('settings.weather.apiKey.invalid'));
    } catch (error) {
      // A failure that says nothing about the key (no network, a server error).
      status('weather-key-status', 'error', t('settings.weather.apiKey.testFailed', { error: serviceFailureText(error, t) }));
    } finally {
      button.disabled = false;
      writeText(button, 'settings.weather.apiKey.test', undefined, t);
    }
  }

  async function onSave() {
    const key = keyField.value.trim();
    try {
      let stored = loadedKey;
      if (key) {
        await weather.storeKey(key);
        stored = key;
      } else if (loadedKey) {
        await weather.storeKey('');
        stored = '';
      } else {
        stored = await weather.readKey();
      }
      loadedKey = stored;
      const enabled = Boolean(key || stored);
      const { tempUnit, windUnit } = selectedUnits();
      config.setWeatherSettings({ enabled, tempUnit, windUnit });
      await config.saveConfig();
      status('weather-save-status', enabled ? 'success' : 'warn',
        enabled ? t('settings.weather.settingsSaved') : t('settings.weather.disabledNoKey'));
      await weather.stop();
      if (enabled) await weather.start();
      else weather.hideCard();
      drawLastFetched();
    } catch (error) {
      status('weather-save-status', 'error', t('settings.weather.failedToSave', { error: String(error?.message ?? error) }));
    }
  }

  function selectedUnits() {
    const pick = (name, fallback) => container.querySelector(`input[name="${name}"]:checked`)?.value ?? fallback;
    const units = config.getWeatherUnits();
    return { tempUnit: pick('weather-temp-unit', units.tempUnit), windUnit: pick('weather-wind-unit', units.windUnit) };
  }

  async function onUnit() {
    config.setWeatherSettings(selectedUnits());
    await config.saveConfig();
    weather.render();
  }

  function wire() {
    el('weather-enabled').addEventListener('change', () => { onToggle(); });
    el('weather-key-toggle').addEventListener('click', () => {
      const hidden = keyField.type === 'password';
      keyField.type = hidden ? 'text' : 'password';
      writeText(el('weather-key-toggle'), hidden ? 'common.hide' : 'settings.weather.apiKey.show', undefined, t);
    });
    el('weather-key-test').addEventListener('click', () => { onTest(); });
    el('weather-save').addEventListener('click', () => { onSave(); });
    el('weather-location-edit').addEventListener('click', () => bus?.emit?.('settings:open-geolocation', {}));
    for (const box of container.querySelectorAll('input[name="weather-temp-unit"], input[name="weather-wind-unit"]')) {
      box.addEventListener('change', () => { onUnit(); });
    }
    bus?.on?.('location:manual-set', () => drawLocation());
  }

  wire();
  return { refresh, drawLocation, drawLastFetched, test: onTest, save: onSave };
}
