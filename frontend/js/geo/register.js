// Puts the GPS sources into the page: the location card, the geolocation service started with
// the live telemetry, the strip map and its hint, the location modal, the route map for the
// session view, the Geolocation settings section and the auto-fallback on a lost source.

import { invoke, listen } from '../core/bridge.js';
import { eventBus } from '../core/event-bus.js';
import * as config from '../config/config.js';
import { t, getCurrentLanguage, getLocaleTag, translatePage } from '../i18n/i18n.js';
import { liveHooks, callHook } from '../live/hooks.js';
import { registerSettingsSection } from '../settings/section-registry.js';
import { mountGeolocationSection } from '../settings/geolocation-section.js';
import { SITE_BASE, openExternal } from '../settings/site.js';
import { createAutoFallback, createGeolocation } from './geolocation.js';
import { LocationCard } from './location-card.js';
import { createLocationMaps } from './location-maps.js';
import { createLocationModal } from './location-modal.js';
import { installTileTokenInjection, mapServices } from './map-services.js';
import { createRouteMap } from './route-map.js';
import { drawRouteLegend } from './route-legend.js';

const getServices = () => {
  const services = mapServices(config.getConfig());
  if (!services.docsBaseUrl) services.docsBaseUrl = SITE_BASE;
  return services;
};

LocationCard.translate = (key, fallback) => {
  const text = t(key);
  return text && text !== key ? text : fallback;
};
LocationCard.openUrl = (url) => openExternal(invoke, url);
LocationCard.register();

if (typeof globalThis.fetch === 'function') installTileTokenInjection(getServices);

export const geolocation = createGeolocation({
  invoke, listen, bus: eventBus, getActiveEntry: () => config.getActiveGpsSource(),
});

export const locationMaps = createLocationMaps({
  bus: eventBus, invoke, config, t, getServices, getLanguage: () => getCurrentLanguage() || 'en',
  refreshWeather: () => callHook(liveHooks, 'refreshWeather'),
});

export const routeMap = createRouteMap({
  t, layerOptions: () => locationMaps.layerOptions(), currentPosition: () => locationMaps.currentPosition(),
  locale: () => getLocaleTag(),
});

let section = null;
registerSettingsSection('geolocation', (container, ctx) => {
  section = mountGeolocationSection(container, {
    ...ctx, geolocation, getServices, getTelemetry: () => callHook(liveHooks, 'getVozedudoz') ?? {},
  });
  return section;
});

const autoFallback = createAutoFallback({ geolocation, config, rerender: () => section?.refresh() });
eventBus.on('gps:source-disconnected', (payload) => { autoFallback(payload); });
eventBus.on('location-maps:position', (position) => routeMap.onPosition(position));

liveHooks.startGpsListener = () => geolocation.initGeolocation().catch((error) => console.warn('[Geolocation] Listener start failed:', error));
liveHooks.stopGpsListener = () => geolocation.disposeGeolocation().catch(() => {});
liveHooks.currentGpsHint = () => locationMaps.currentGpsHint();
liveHooks.currentPosition = () => locationMaps.currentPosition();
liveHooks.routeMap = routeMap;
liveHooks.getCurrentPosition = () => locationMaps.currentPosition();
liveHooks.onRouteUpdate = (sample) => routeMap.addLiveRoutePoint(sample);

// The time range chosen on the session charts, picked out on the route; kept for a map drawn later.
let highlighted = null;
liveHooks.highlightRouteRange = (from, to) => {
  highlighted = { from, to };
  routeMap.highlightRouteRange(from, to);
};
liveHooks.clearRouteHighlight = () => {
  highlighted = null;
  routeMap.clearRouteHighlight();
};
liveHooks.resetRouteMap = () => {
  highlighted = null;
  if (routeMap.isRecordingRoute()) routeMap.stopLiveRoute();
  routeMap.resetRouteMap();
};

// The session view's route tab: the map is made on its first showing; a recording is followed
// live, any other session's samples are drawn whole.
let routeMetric = 'performance';
const drawLegend = () => drawRouteLegend(document.getElementById('route-color-legend'), routeMetric, t);
function showRouteTab() {
  routeMetric = document.getElementById('session-route-color-metric')?.value || routeMetric;
  drawLegend();
  if (!routeMap.hasRouteMap()) {
    if (!routeMap.createRouteMap('session-route-map')) return;
    const entry = routeMap.getMapEntry();
    if (entry) locationMaps.registerMap(entry.map, entry.layer);
  }
  routeMap.refreshRouteMapSize();
  const samples = callHook(liveHooks, 'getSessionState')?.samples ?? [];
  if (callHook(liveHooks, 'isRecording')) {
    if (!routeMap.isRecordingRoute()) {
      routeMap.startLiveRoute(routeMetric);
      for (const sample of samples) routeMap.addLiveRoutePoint(sample);
    }
    return;
  }
  if (routeMap.isRecordingRoute()) routeMap.stopLiveRoute();
  if (samples.length > 0) routeMap.drawRoute(samples, routeMetric);
  if (highlighted) routeMap.highlightRouteRange(highlighted.from, highlighted.to);
  else routeMap.fitRoute();
}
if (typeof document !== 'undefined') {
  document.addEventListener('session-view:route-active', () => showRouteTab());
  document.addEventListener('session:route-metric-change', (event) => {
    routeMetric = event.detail?.metric || 'performance';
    drawLegend();
    routeMap.setRouteMetric(routeMetric);
    if (highlighted) routeMap.highlightRouteRange(highlighted.from, highlighted.to);
  });
}

// Called once by the start-up with the page's components.
export function initGeo({ locationCard, getTelemetry = () => ({}) } = {}) {
  locationMaps.initLocationMaps({ locationCard });
  createLocationModal({
    bus: eventBus, maps: locationMaps, t, translateSubtree: (el) => translatePage(el), getTelemetry,
    countUsage: (name) => callHook(liveHooks, 'countUsage', name, true),
    toast: (type, message) => callHook(liveHooks, 'showActionBanner', type, message),
  });
}
