// The weather module: the key from the secret store, polling `fetch_weather` every 15 minutes
// for the current position, the 24-hour history in local storage, the risk assessment and the
// strip's card. The key is never written to the console or the activity log.
//
// deps: invoke, bus, t, config { getWeatherSettings, setWeatherSettings, getWeatherUnits },
//   getPosition() -> {lat, lon}|null, card() -> the weather-card element|null,
//   storage (localStorage-like), now(), setInterval, clearInterval, console

import { LANGUAGE_CHANGED } from '../core/language-change.js';
import { serviceFailureKind, failureKindText } from '../core/service-failure.js';
import {
  FETCH_EVERY_MS, HISTORY_KEY, SECRET_KEY, addToHistory, assessRisk, cardFields, conditionText, parseHistory,
} from './weather-data.js';

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

export function createWeather({
  invoke, bus, t, config, getPosition = () => null, card = () => null, storage = globalThis.localStorage,
  now = () => Date.now(), setInterval: every = globalThis.setInterval, clearInterval: stopEvery = globalThis.clearInterval,
  console: log = globalThis.console,
}) {
  let current = null;
  let fetchedAt = null;
  let timer = null;
  let history = [];
  let pending = null;
  // The kind of the last fetch's failure, until a fetch succeeds: the card shows it, not the
  // figures of an older answer.
  let failure = null;

  function loadHistory() {
    try {
      history = parseHistory(storage?.getItem(HISTORY_KEY) ?? null, now());
    } catch (error) {
      history = [];
      log.warn('[Weather] Failed to load history:', error);
    }
  }

  function saveHistory() {
    try {
      storage?.setItem(HISTORY_KEY, JSON.stringify(history));
    } catch (error) {
      log.warn('[Weather] Failed to save history:', error);
    }
  }

  // The stored key, or '' (a failing read counts as no key).
  async function readKey() {
    try {
      const key = await invoke('read_app_secret', { key: SECRET_KEY });
      return typeof key === 'string' ? key : '';
    } catch {
      return '';
    }
  }

  // Stores a non-empty key, deletes the entry for an empty one.
  async function storeKey(key) {
    try {
      if (key) await invoke('store_app_secret', { key: SECRET_KEY, value: key });
      else await invoke('delete_app_secret', { key: SECRET_KEY });
    } catch (error) {
      log.error('[Weather] Failed to save API key:', error);
      throw error;
    }
  }

  const units = () => config.getWeatherUnits();
  const isEnabled = () => config.getWeatherSettings()?.enabled === true;

  function setCollectorKey(key) {
    return Promise.resolve()
      .then(() => invoke('set_collector_weather_key', { apiKey: key }))
      .catch(() => {});
  }

  function showCard(shown) {
    card()?.classList.toggle('hidden', !shown);
  }

  function riskAssessment() {
    return assessRisk(current, units().windUnit);
  }

  function showFailure() {
    const c = card();
    if (failure.kind === 'invalid-key') c?.showInvalidKey?.(failureKindText(failure, t));
    else c?.showFailure?.(failureKindText(failure, t));
  }

  function render() {
    if (failure) {
      showFailure();
      return;
    }
    if (!current) return;
    const { tempUnit, windUnit } = units();
    const risk = riskAssessment();
    const fields = cardFields(current, { tempUnit, windUnit, fetchedAt, t });
    card()?.update?.({ ...fields, risk: risk.level });
    bus?.emit?.('weather:risk', { level: risk.level, risks: risk.risks, description: fields.desc, updatedAt: fetchedAt });
  }

  function stopTimer() {
    if (timer !== null) stopEvery(timer);
    timer = null;
  }

  async function fetchWeather() {
    const key = await readKey();
    if (!key) return null;
    if (current && fetchedAt !== null && now() - fetchedAt < FETCH_EVERY_MS) return current;
    const position = getPosition();
    if (!position || !isNum(position.lat) || !isNum(position.lon)) {
      log.warn('[Weather] No coordinates available');
      return null;
    }
    try {
      const text = await invoke('fetch_weather', { lat: position.lat, lon: position.lon, apiKey: key });
      const doc = JSON.parse(text);
      if (!doc || typeof doc !== 'object') throw new SyntaxError('not a weather document');
      current = doc;
      failure = null;
      fetchedAt = now();
      const next = addToHistory(history, doc, fetchedAt);
      if (next !== history) {
        history = next;
        saveHistory();
      }
      render();
      config.setWeatherSettings({ lastFetchedAt: fetchedAt });
      return current;
    } catch (error) {
      log.warn('[Weather] Weather fetch failed:', error);
      // Whatever went wrong, the card says what, in place of the last answer's figures.
      failure = serviceFailureKind(error) ?? { kind: error instanceof SyntaxError ? 'unreadable' : 'failed' };
      showFailure();
      return null;
    }
  }

  // One fetch at a time; a second caller shares the running one.
  function fetchOnce() {
    pending ??= fetchWeather().finally(() => { pending = null; });
    return pending;
  }

  async function start() {
    if (!isEnabled()) {
      stopTimer();
      showCard(false);
      await setCollectorKey(null);
      return;
    }
    const key = await readKey();
    if (!key) {
      stopTimer();
      showCard(false);
      await setCollectorKey(null);
      return;
    }
    showCard(true);
    setCollectorKey(key);
    stopTimer();
    timer = every(() => { fetchOnce(); }, FETCH_EVERY_MS);
    await fetchOnce();
  }

  async function stop() {
    stopTimer();
    await setCollectorKey(null);
  }

  // The card's refresh button and a manual position always make a request.
  function refresh() {
    fetchedAt = null;
    return fetchOnce();
  }

  // Only while weather is on: a stored key alone does not bring the card back.
  bus?.on?.('weather-card:refresh', () => { if (isEnabled()) refresh(); });
  bus?.on?.('location:manual-set', () => { if (isEnabled()) refresh(); });
  // The last answer (or failure) in the new language's words and figures; no new request.
  bus?.on?.(LANGUAGE_CHANGED, () => render());

  loadHistory();

  return {
    start,
    stop,
    fetch: fetchOnce,
    refresh,
    render,
    // Called when the first live position arrives and when a manual position is set.
    fetchIfNothingLoaded: () => (current || !isEnabled() ? Promise.resolve(current) : fetchOnce()),
    hideCard: () => showCard(false),
    readKey,
    storeKey,
    current: () => current,
    // The kind of the last fetch's failure ({ kind, status? }), null after a good answer.
    failure: () => failure,
    history: () => history.slice(),
    fetchedAt: () => fetchedAt,
    isEnabled,
    isPolling: () => timer !== null,
    riskAssessment,
    units,
    conditionText: (condition) => conditionText(condition, t),
  };
}
