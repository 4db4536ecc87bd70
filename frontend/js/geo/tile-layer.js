// The vector map layer shared by every 2D map of the page, and the colours maps read from
// the theme.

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
// map libraries are missing (the map then shows its background only).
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

export function replaceTileLayer(map, oldLayer, options) {
  const layer = createVectorTileLayer(options);
  if (layer) layer.addTo(map);
  if (oldLayer) map.removeLayer(oldLayer);
  return layer;
}
