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

// The world imagery that ships with the globe library (Natural Earth II, level 2 of its geodetic
// pyramid: 8 × 4 tiles of 256 px, rows counted from the south), redrawn once into the 2D maps'
// Web Mercator projection.
export const WORLD_IMAGERY_TILES = 'js/vendor/cesium/Assets/Textures/NaturalEarthII/2';
const TILE = 256;
const COLUMNS = 8;
const ROWS = 4;
export const MERCATOR_LIMIT = 85.0511287798;

// Latitude (degrees) at the middle of Mercator row `row` of `rows` covering ±MERCATOR_LIMIT.
export function mercatorRowLatitude(row, rows) {
  const y = Math.PI * (1 - (2 * (row + 0.5)) / rows);
  return (Math.atan(Math.sinh(y)) * 180) / Math.PI;
}

function loadImage(doc, src) {
  const Picture = doc?.defaultView?.Image ?? globalThis.Image;
  if (typeof Picture !== 'function') return Promise.reject(new Error('no image loader in this page'));
  return new Promise((resolve, reject) => {
    const image = new Picture();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`world imagery tile missing: ${src}`));
    image.src = src;
  });
}

let worldImagery = null;

// A blob URL of the reprojected world picture; made once per page.
export function worldImageryUrl(doc = globalThis.document) {
  worldImagery ??= (async () => {
    const tiles = [];
    for (let x = 0; x < COLUMNS; x += 1) {
      for (let y = 0; y < ROWS; y += 1) tiles.push(loadImage(doc, `${WORLD_IMAGERY_TILES}/${x}/${y}.jpg`).then((image) => ({ x, y, image })));
    }
    const loaded = await Promise.all(tiles);
    const plain = doc.createElement('canvas');
    plain.width = COLUMNS * TILE;
    plain.height = ROWS * TILE;
    const source = plain.getContext('2d');
    for (const { x, y, image } of loaded) source.drawImage(image, x * TILE, (ROWS - 1 - y) * TILE);
    const out = doc.createElement('canvas');
    out.width = plain.width;
    out.height = plain.width;
    const target = out.getContext('2d');
    for (let row = 0; row < out.height; row += 1) {
      const sourceRow = ((90 - mercatorRowLatitude(row, out.height)) / 180) * plain.height;
      target.drawImage(plain, 0, Math.min(plain.height - 1, Math.max(0, Math.floor(sourceRow))), plain.width, 1, 0, row, out.width, 1);
    }
    const blob = await new Promise((resolve) => out.toBlob(resolve, 'image/jpeg', 0.85));
    if (!blob) throw new Error('world imagery could not be encoded');
    return URL.createObjectURL(blob);
  })();
  worldImagery.catch(() => { worldImagery = null; });
  return worldImagery;
}

const BLANK = 'data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw==';

// Without a tile service: the shipped world imagery and a short notice of how to add a service.
// `maxZoom`: the deepest zoom the map keeps while it shows the imagery (deeper is one colour).
export function createWorldImageryLayer({ notice = '', maxZoom, leaflet = globalThis.L, doc = globalThis.document } = {}) {
  if (!leaflet?.imageOverlay || !leaflet?.Layer?.extend) return null;
  const image = leaflet.imageOverlay(BLANK, [[-MERCATOR_LIMIT, -180], [MERCATOR_LIMIT, 180]], {
    interactive: false, className: 'world-imagery',
  });
  worldImageryUrl(doc).then((url) => image.setUrl(url)).catch((error) => console.warn('[Maps] World imagery unavailable:', error));
  const control = leaflet.control({ position: 'bottomleft' });
  control.onAdd = () => {
    const box = doc.createElement('div');
    box.className = 'map-fallback-notice';
    box.textContent = notice;
    box.title = notice;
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
    notice: options?.notice, maxZoom: options?.imageryMaxZoom, leaflet: options?.leaflet, doc: options?.doc,
  });
}

export function replaceTileLayer(map, oldLayer, options) {
  const layer = createBaseLayer(options);
  if (layer) layer.addTo(map);
  if (oldLayer) map.removeLayer(oldLayer);
  return layer;
}
