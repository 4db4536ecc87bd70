// Puts the weather into the page: the strip's card, the weather module polled once the charts
// are filled, the Weather settings section and the weather modal opened from the card.

import { invoke } from '../core/bridge.js';
import { eventBus } from '../core/event-bus.js';
import * as config from '../config/config.js';
import { t, getLocaleTag, translatePage } from '../i18n/i18n.js';
import { liveHooks, callHook } from '../live/hooks.js';
import { registerSettingsSection } from '../settings/section-registry.js';
import { openExternal } from '../settings/site.js';
import { WeatherCard } from './weather-card.js';
import { createWeather } from './weather-module.js';
import { createWeatherModal } from './weather-modal.js';
import { mountWeatherSection } from './weather-settings.js';

WeatherCard.translate = (key, fallback) => {
  const text = t(key);
  return text && text !== key ? text : fallback;
};
WeatherCard.openUrl = (url) => openExternal(invoke, url);
WeatherCard.register();

const position = () => callHook(liveHooks, 'getCurrentPosition') ?? null;

function addLog(level, message) {
  if (typeof liveHooks.addLog === 'function') liveHooks.addLog(level, message);
  else console.log(`[Weather] ${level}: ${message}`);
}

export const weather = createWeather({
  invoke, bus: eventBus, t, config, getPosition: position,
  card: () => document.getElementById('weather-widget'),
});

export const weatherModal = createWeatherModal({
  bus: eventBus, t, weather, translate: (el) => translatePage(el),
  countUsage: (name) => callHook(liveHooks, 'countUsage', name, true),
});

registerSettingsSection('weather', (container, ctx) => mountWeatherSection(container, {
  ...ctx, weather, getPosition: position, addLog, locale: () => getLocaleTag(),
}));

liveHooks.getCurrentWeather = () => weather.current();
liveHooks.refreshWeather = () => weather.fetchIfNothingLoaded();
liveHooks.weather = weather;

// The start-up calls this once the charts are filled; another module may have set it first.
const earlierBackground = liveHooks.startBackgroundModules;
liveHooks.startBackgroundModules = async (...args) => {
  if (typeof earlierBackground === 'function') await earlierBackground(...args);
  await weather.start().catch((error) => console.warn('[Weather] Start failed:', error));
};
