// The vector map layer shared by every 2D map of the page (the shipped world imagery where no
// tile service is set), and the colours maps read from the theme.

import { MERCATOR_LIMIT, worldImageryUrl } from './world-imagery.js';

export function primaryLanguage(language) {
  return String(language || 'en').split('-')[0];
}

export function isDarkTheme(doc = globalThis.document) {
  return !doc?.documentElement?.classList.contains('light');
}

// Accent and outline colours of position markers, with fixed fallbacks.
export function markerColours(doc = globalThis.document) {
  const style = doc && globalThis.getComputedStyle ? globalThis.getComputedStyle(doc.documentElement) : null;
  const read = (name, fallback) => (style?.getPropertyValue(name) || '').trim() || fallback;
  return { accent: read('--color-accent', '#22d3ee'), text: read('--color-text-primary', '#ffffff') };
}

// A vector-tile layer over the tile service, or null while no service is configured or the
// map libraries are missing.
export function createVectorTileLayer({ dark, language, services, protomaps = globalThis.protomapsL }) {
  if (!protomaps?.leafletLayer || !services?.tileBaseUrl) return null;
  return protomaps.leafletLayer({
    url: `${services.tileBaseUrl}/planet/{z}/{x}/{y}.mvt`,
    theme: dark ? 'dark' : 'light',
    lang: primaryLanguage(language),
    maxDataZoom: 15,
    attribution: '<a href="https://www.openstreetmap.org/copyright">© OpenStreetMap contributors</a>',
  });
}

const BLANK = 'data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw==';

// Without a tile service: the shipped world imagery and a short notice of how to add a service.
// `maxZoom`: the deepest zoom the map keeps while it shows the imagery (deeper is one colour).
// `dark`: the dimmed picture; a change of theme makes the maps' layers again.
// `noticeKey`: the notice's key, so that a change of language words it again.
export function createWorldImageryLayer({ notice = '', noticeKey, maxZoom, dark = false, leaflet = globalThis.L, doc = globalThis.document } = {}) {
  if (!leaflet?.imageOverlay || !leaflet?.Layer?.extend) return null;
  const image = leaflet.imageOverlay(BLANK, [[-MERCATOR_LIMIT, -180], [MERCATOR_LIMIT, 180]], {
    interactive: false, className: 'world-imagery',
  });
  worldImageryUrl('mercator', doc, { dark }).then((url) => image.setUrl(url)).catch((error) => console.warn('[Maps] World imagery unavailable:', error));
  const control = leaflet.control({ position: 'bottomleft' });
  control.onAdd = () => {
    const box = doc.createElement('div');
    box.className = 'map-fallback-notice';
    box.textContent = notice;
    box.title = notice;
    if (noticeKey) {
      box.setAttribute('data-i18n', noticeKey);
      box.setAttribute('data-i18n-title', noticeKey);
    }
    return box;
  };
  const Fallback = leaflet.Layer.extend({
    onAdd(map) {
      image.addTo(map);
      if (notice) control.addTo(map);
      if (maxZoom !== undefined) {
        this.previousMaxZoom = map.options?.maxZoom;
        map.setMaxZoom?.(maxZoom);
      }
    },
    onRemove(map) {
      map.removeLayer(image);
      control.remove();
      if (maxZoom !== undefined) map.setMaxZoom?.(this.previousMaxZoom);
    },
  });
  const layer = new Fallback();
  layer.isWorldImagery = true;
  return layer;
}

// The layer a 2D map shows: the vector tiles when a service is set, else the world imagery.
export function createBaseLayer(options) {
  return createVectorTileLayer(options) ?? createWorldImageryLayer({
    notice: options?.notice, noticeKey: options?.noticeKey, maxZoom: options?.imageryMaxZoom, dark: options?.dark, leaflet: options?.leaflet, doc: options?.doc,
  });
}

export function replaceTileLayer(map, oldLayer, options) {
  const layer = createBaseLayer(options);
  if (layer) layer.addTo(map);
  if (oldLayer) map.removeLayer(oldLayer);
  return layer;
}
