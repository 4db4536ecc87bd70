// The base addresses of the map services the page itself calls: vector tiles (with their
// access token), raster tiles of the settings map, the place search and the documentation
// site. They are settings (record `mapServices` of config.json); a local-storage entry
// `palox.tileEndpoint` {url, token} overrides the vector-tile service.

export const TILE_ENDPOINT_KEY = 'palox.tileEndpoint';

export const DEFAULT_MAP_SERVICES = Object.freeze({
  tileBaseUrl: '',
  tileToken: '',
  rasterBaseUrl: 'https://basemaps.cartocdn.com',
  placeSearchBaseUrl: 'https://nominatim.openstreetmap.org',
  docsBaseUrl: '',
});

const stripSlash = (url) => (typeof url === 'string' ? url.replace(/\/+$/, '') : '');

function tileOverride(storage) {
  try {
    const text = storage?.getItem(TILE_ENDPOINT_KEY);
    if (!text) return null;
    const parsed = JSON.parse(text);
    if (!parsed || typeof parsed.url !== 'string') return null;
    return { url: stripSlash(parsed.url), token: typeof parsed.token === 'string' ? parsed.token : '' };
  } catch {
    return null;
  }
}

export function mapServices(record, storage = globalThis.localStorage) {
  const stored = record && typeof record.mapServices === 'object' && record.mapServices !== null ? record.mapServices : {};
  const out = { ...DEFAULT_MAP_SERVICES };
  for (const key of Object.keys(DEFAULT_MAP_SERVICES)) if (typeof stored[key] === 'string') out[key] = stored[key];
  for (const key of ['tileBaseUrl', 'rasterBaseUrl', 'placeSearchBaseUrl', 'docsBaseUrl']) out[key] = stripSlash(out[key]);
  const override = tileOverride(storage);
  if (override) {
    out.tileBaseUrl = override.url;
    out.tileToken = override.token;
  }
  return out;
}

// Whether url lies under base: the same origin, and the base's path as a whole path prefix.
// "https://tiles.example" does not cover "https://tiles.example.evil" nor "/tilesX" of "/tiles".
export function isUnderBase(url, base) {
  if (!base) return false;
  let target;
  let root;
  try {
    target = new URL(String(url), globalThis.location?.href);
    root = new URL(base);
  } catch {
    return false;
  }
  if (target.origin !== root.origin) return false;
  const prefix = root.pathname.replace(/\/+$/, '');
  return prefix === '' || target.pathname === prefix || target.pathname.startsWith(`${prefix}/`);
}

// Wraps the page's fetch once: requests to the tile service carry its token.
export function installTileTokenInjection(getServices, target = globalThis) {
  if (target.fetch?.paloxTileToken) return;
  const original = target.fetch.bind(target);
  const wrapped = (input, init = {}) => {
    const { tileBaseUrl, tileToken } = getServices();
    const url = typeof input === 'string' || input instanceof URL ? String(input) : input?.url;
    if (!tileToken || !isUnderBase(url, tileBaseUrl)) return original(input, init);
    const fromRequest = typeof input === 'object' && input !== null && !(input instanceof URL) ? input.headers : undefined;
    const headers = new Headers(init.headers ?? fromRequest ?? {});
    headers.set('X-Palox-Tiles', tileToken);
    return original(input, { ...init, headers });
  };
  wrapped.paloxTileToken = true;
  target.fetch = wrapped;
}
