// The page's position outside the settings: the strip card's map, the hint while no position
// is known, the saved location written from GPS positions, and the theme of every 2D map.

import { readGpsUpdate } from './position.js';
import { createBaseLayer, isDarkTheme, markerColours, replaceTileLayer } from './tile-layer.js';

export const HINT_DELAY_MS = 5_000;
const FALLBACK_CENTRE = [51.4772, 0];
const SAVED_MOVE_DEGREES = 0.001;

export function createLocationMaps({
  bus, invoke, config, t, getServices, getLanguage = () => 'en', refreshWeather = () => {},
  L = () => globalThis.L, setTimer = globalThis.setTimeout, clearTimer = globalThis.clearTimeout,
  doc = globalThis.document, console: log = console,
}) {
  let card = null;
  let stripMap = null;
  let stripLayer = null;
  let stripMarker = null;
  let stripShows = null;  // the position the strip map was last moved to
  let stripFollowsSize = false;  // the strip map hears of its card's size changes itself
  let lastGps = null;
  let gpsArrived = false;
  let hint = null;
  let hintTimer = null;
  const maps = new Set();  // every map whose vector layer follows the theme: {map, layer, own options}

  const layerOptions = () => ({
    dark: isDarkTheme(doc), language: getLanguage(), services: getServices(), notice: t('location.builtInMapNotice'), noticeKey: 'location.builtInMapNotice', leaflet: L(), doc,
  });

  function registerMap(map, layer, own = {}) {
    const entry = { map, layer, own };
    maps.add(entry);
    return entry;
  }

  function applyTheme() {
    for (const entry of maps) entry.layer = replaceTileLayer(entry.map, entry.layer, { ...layerOptions(), ...entry.own });
    const colours = markerColours(doc);
    stripMarker?.setStyle?.({ fillColor: colours.accent, color: colours.text });
    bus.emit('location-maps:theme', colours);
  }

  function sourceName(type) {
    const active = config.getActiveGpsSource?.();
    return active && active.type === type ? active.name : null;
  }

  function placeStrip(lat, lon) {
    if (!stripMap) return;
    // A position comes with every reading: the same one again leaves the map as it is (moving it
    // anyway cost the page a layout and the map a redraw each time).
    if (stripFollowsSize && stripShows?.lat === lat && stripShows?.lon === lon) return;
    stripShows = { lat, lon };
    // The card may have had no size yet when the map was made.
    stripMap.invalidateSize?.();
    stripMap.setView([lat, lon], 10);
    const leaflet = L();
    if (!stripMarker) {
      const colours = markerColours(doc);
      stripMarker = leaflet.circleMarker([lat, lon], {
        radius: 5, fillColor: colours.accent, fillOpacity: 0.9, color: colours.text, weight: 2,
      }).addTo(stripMap);
    } else {
      stripMarker.setLatLng([lat, lon]);
    }
  }

  function createStripMap(attempt = 0) {
    const element = card?.getMapTrigger?.();
    if (!element) {
      if (attempt < 100) setTimer(() => createStripMap(attempt + 1), 100);
      return;
    }
    const leaflet = L();
    if (!leaflet?.map) return;
    const saved = config.getSavedPosition();
    stripMap = leaflet.map(element, {
      zoomControl: false, attributionControl: false, dragging: false, touchZoom: false, scrollWheelZoom: false,
      doubleClickZoom: false, boxZoom: false, keyboard: false,
    });
    stripMap.setView(saved ? [saved.lat, saved.lon] : FALLBACK_CENTRE, saved ? 10 : 4);
    // On the world imagery a closer view than a region shows one colour.
    const own = { imageryMaxZoom: 4 };
    stripLayer = createBaseLayer({ ...layerOptions(), ...own });
    stripLayer?.addTo(stripMap);
    registerMap(stripMap, stripLayer, own);
    // The card may get its size, or another one, after the map was made.
    const Observer = doc?.defaultView?.ResizeObserver;
    if (typeof Observer === 'function') {
      new Observer(() => stripMap?.invalidateSize?.()).observe(element);
      stripFollowsSize = true;
    }
    if (lastGps) placeStrip(lastGps.lat, lastGps.lon);
  }

  function showHint(payload) {
    hint = payload;
    bus.emit('gps:hint-show', payload);
  }

  function hideHint() {
    if (!hint) return;
    hint = null;
    bus.emit('gps:hint-hide', {});
  }

  function showSaved(saved) {
    const source = saved.source || 'manual';
    card?.update({ lat: saved.lat, lon: saved.lon, alt: saved.alt });
    card?.setSource(source, sourceName(source));
    placeStrip(saved.lat, saved.lon);
    invoke('set_collector_manual_gps', { lat: saved.lat, lon: saved.lon }).catch(() => {});
    refreshWeather();
  }

  function onHintTimer() {
    hintTimer = null;
    if (gpsArrived) return;
    const saved = config.getSavedPosition();
    if (saved) {
      showSaved(saved);
      return;
    }
    const location = config.getLocation();
    if (location.promptDismissed === true) {
      const docs = getServices().docsBaseUrl;
      showHint({
        message: t('location.hint.message'),
        weatherMessage: t('location.hint.weatherMessage'),
        starlinkViewerMessage: t('location.hint.starlinkViewerMessage'),
        sessionMessage: t('location.hint.sessionMessage'),
        linkText: t('location.hint.linkText'),
        url: docs ? `${docs}/${getLanguage()}/docs/troubleshooting/gps-location/` : null,
      });
      return;
    }
    const message = t('location.promptMessage');
    showHint({
      message, weatherMessage: message, starlinkViewerMessage: message, sessionMessage: message,
      linkText: t('location.promptAction'), isLocationPrompt: true,
    });
  }

  function onGpsUpdate(payload) {
    try {
      const position = readGpsUpdate(payload);
      if (!position) return;
      lastGps = { lat: position.lat, lon: position.lon, alt: position.alt, accuracy: position.accuracy, source: position.source || 'starlink' };
      const saved = config.getSavedPosition();
      if (!saved || saved.source !== 'manual') {
        const moved = !saved || Math.abs(saved.lat - lastGps.lat) + Math.abs(saved.lon - lastGps.lon) > SAVED_MOVE_DEGREES;
        if (moved) {
          config.setSavedPosition({ lat: lastGps.lat, lon: lastGps.lon, alt: lastGps.alt, source: 'gps' });
          config.saveConfig();
        }
      }
      if (!gpsArrived) {
        gpsArrived = true;
        if (hintTimer !== null) clearTimer(hintTimer);
        hintTimer = null;
        hideHint();
        refreshWeather();
      }
      card?.update({ lat: lastGps.lat, lon: lastGps.lon, alt: lastGps.alt });
      card?.setSource(lastGps.source, sourceName(lastGps.source));
      placeStrip(lastGps.lat, lastGps.lon);
      bus.emit('location-maps:position', { ...lastGps });
    } catch (error) {
      log.debug('GPS update handling failed:', error);
    }
  }

  function initLocationMaps(components = {}) {
    card = components.locationCard ?? null;
    createStripMap();
    bus.on('gps:update', onGpsUpdate);
    bus.on('theme:change', applyTheme);
    hintTimer = setTimer(onHintTimer, HINT_DELAY_MS);
  }

  // The current position: the last GPS position, else the saved location.
  function currentPosition() {
    if (lastGps) return { ...lastGps };
    const saved = config.getSavedPosition();
    return saved ? { ...saved, source: saved.source || 'manual', accuracy: null } : null;
  }

  return {
    initLocationMaps,
    currentGpsHint: () => hint,
    currentPosition,
    lastGpsPosition: () => (lastGps ? { ...lastGps } : null),
    registerMap,
    unregisterMap: (entry) => maps.delete(entry),
    layerOptions,
  };
}
