// The Geolocation section of the settings view: the hand-set location on a map or by place
// search, the list of external GPS sources (add, rename, reorder, configure, connect,
// disconnect, remove), auto-fallback, the live position and the raw-sentence console.

import { html } from '../core/html.js';
import { failureKindText, pageFetchFailureKind } from '../core/service-failure.js';
import { toGpsSetSourceConfig } from '../geo/geolocation.js';
import { readGpsUpdate } from '../geo/position.js';
import { sourceTypeIcon } from '../geo/source-labels.js';
import { numberText } from '../core/number-text.js';
import { createWorldImageryLayer, isDarkTheme } from '../geo/tile-layer.js';

export const GPS_SOURCE_TYPES = ['serial', 'nmea_tcp', 'nmea_udp', 'gpsd', 'starlink'];
export const BAUD_RATES = [4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600];
const NUMERIC_KEYS = new Set(['baud_rate', 'tcp_port', 'udp_port', 'lat', 'lon']);
const STARLINK_DEFAULT = '192.168.100.1:9200';
const SEARCH_INTERVAL_MS = 1000;
// A place search gives up as the back end's web requests do (the weather client's 10 s).
export const SEARCH_TIMEOUT_MS = 10_000;
const CONSOLE_REFRESH_MS = 500;
const FILTER_KINDS = ['RMC', 'GGA', 'GSV', 'GSA'];

// The inputs of each source type: [key, input kind, default, placeholder, label key].
export const GPS_SOURCE_FIELDS = {
  serial: [
    ['port', 'port', '', '', 'settings.geolocation.sources.serial.port'],
    ['baud_rate', 'baud', 9600, '', 'settings.geolocation.sources.serial.baudRate'],
  ],
  nmea_tcp: [
    ['host', 'text', '', '192.168.1.x', 'settings.geolocation.sources.tcp.host'],
    ['tcp_port', 'text', 10110, '10110', 'settings.geolocation.sources.tcp.port'],
  ],
  nmea_udp: [
    ['udp_port', 'text', 10110, '10110', 'settings.geolocation.sources.udp.port'],
    ['udp_sender', 'text', '', '', 'settings.geolocation.sources.udp.sender'],
  ],
  gpsd: [
    ['host', 'text', 'localhost', 'localhost', 'settings.geolocation.sources.gpsd.host'],
    ['tcp_port', 'text', 2947, '2947', 'settings.geolocation.sources.gpsd.port'],
  ],
  starlink: [
    ['host', 'text', STARLINK_DEFAULT, STARLINK_DEFAULT, 'settings.geolocation.sources.starlink.address'],
  ],
};

const present = (v) => v !== undefined && v !== null && v !== '';

export function describeSourceEndpoint(entry) {
  const c = entry?.config ?? {};
  switch (entry?.type) {
    case 'serial': return c.port || null;
    case 'nmea_tcp': return present(c.host) ? `${c.host}:${present(c.tcp_port) ? c.tcp_port : 10110}` : null;
    case 'nmea_udp': return present(c.udp_port) ? `:${c.udp_port}` : null;
    case 'gpsd': return present(c.host) ? `${c.host}:${present(c.tcp_port) ? c.tcp_port : 2947}` : null;
    case 'starlink': return c.host || STARLINK_DEFAULT;
    default: return null;
  }
}

// A field's value for the command: numbers for the numeric keys (NaN, sent as null, for text).
export function fieldValue(key, text) {
  if (NUMERIC_KEYS.has(key)) return text === '' ? text : Number(text);
  return text;
}

// Whether a log entry passes the console filter.
export function matchesFilter(entry, filter) {
  if (filter === 'all') return true;
  const raw = entry?.raw;
  if (typeof raw !== 'string' || !raw) return false;
  if (filter === 'TPV') return raw.includes('"class":"TPV"') || raw.includes('"class": "TPV"');
  return ['$GP', '$GN', '$GL', '$GA'].some((talker) => raw.includes(`${talker}${filter}`));
}

const coord = (v) => `${numberText(Number(v), 4)}\u00B0`;

let idCounter = 0;
export function newSourceId(now = Date.now()) {
  idCounter += 1;
  return `gps-${idCounter}-${now}`;
}

const SECTION_HTML = `
<div class="geo-section">
  <section class="geo-panel">
    <label class="settings-row"><span class="settings-row-text"><span data-i18n="settings.geolocation.mode.autoFallback"></span>
      <small data-i18n="settings.geolocation.mode.autoFallbackDesc"></small></span>
      <input type="checkbox" class="settings-switch" data-ref="autoFallback"></label>
  </section>
  <section class="geo-panel">
    <h4 data-i18n="settings.geolocation.location.title"></h4>
    <div class="geo-row">
      <input type="search" data-ref="search" data-i18n-placeholder="settings.geolocation.location.searchPlaceholder">
      <button type="button" class="btn" data-ref="searchButton" data-i18n="settings.geolocation.location.search"></button>
    </div>
    <p class="geo-search-status hidden" data-ref="searchStatus" role="status" aria-live="polite"></p>
    <div class="geo-settings-map" data-ref="map" data-privacy="map"></div>
    <p class="geo-muted" data-ref="instructions" data-i18n="settings.geolocation.location.clickToPlace"></p>
    <div class="geo-row geo-coords" data-privacy="sensitive">
      <span><span data-i18n="starlink.lat">Lat</span> <b data-ref="lat">\u2014</b></span><span><span data-i18n="starlink.lon">Lon</span> <b data-ref="lon">\u2014</b></span>
      <span class="geo-badge hidden" data-ref="savedBadge" data-i18n="location.savedBadge"></span>
    </div>
    <div class="geo-row">
      <button type="button" class="btn btn-primary hidden" data-ref="saveLocation" data-i18n="settings.geolocation.location.save"></button>
      <button type="button" class="btn hidden" data-ref="useGps" data-i18n="settings.geolocation.useGpsPosition"></button>
    </div>
  </section>
  <section class="geo-panel">
    <h4 data-i18n="settings.geolocation.sources.heading"></h4>
    <p class="geo-muted" data-i18n="settings.geolocation.sources.headingDesc"></p>
    <div data-ref="sourcesPanel" class="hidden"><div data-ref="sourceList" class="geo-source-list"></div></div>
    <button type="button" class="btn" data-ref="addOpen" data-i18n="settings.geolocation.sources.addBtn"></button>
    <div class="geo-add-form hidden" data-ref="addForm">
      <label><span data-i18n="settings.geolocation.sources.name"></span>
        <input type="text" data-ref="addName" data-i18n-placeholder="settings.geolocation.sources.namePlaceholder"></label>
      <label><span data-i18n="settings.geolocation.sources.type"></span>
        <select data-ref="addType"><option value="" data-i18n="settings.geolocation.sources.selectType"></option>
        ${GPS_SOURCE_TYPES.map((type) => `<option value="${type}" data-i18n="settings.geolocation.typeOptions.${type}"></option>`).join('')}
        </select></label>
      <div data-ref="addFields" class="geo-fields"></div>
      <div class="geo-row">
        <button type="button" class="btn btn-primary" data-ref="addSubmit" disabled data-i18n="settings.geolocation.sources.add"></button>
        <button type="button" class="btn" data-ref="addCancel" data-i18n="common.cancel"></button>
      </div>
    </div>
  </section>
  <section class="geo-panel hidden" data-ref="livePanel">
    <div class="geo-row"><span class="geo-dot" data-ref="liveDot"></span><span data-ref="liveLabel"></span></div>
    <div class="geo-live" data-privacy="sensitive">
      <span><span data-i18n="settings.geolocation.position.latitude"></span> <b data-ref="liveLat">\u2014</b></span>
      <span><span data-i18n="settings.geolocation.position.longitude"></span> <b data-ref="liveLon">\u2014</b></span>
      <span><span data-i18n="settings.geolocation.position.satellites"></span> <b data-ref="liveSats">\u2014</b></span>
      <span><span data-i18n="settings.geolocation.position.accuracy"></span> <b data-ref="liveAccuracy">\u2014</b></span>
    </div>
  </section>
  <details class="geo-panel" data-ref="console">
    <summary data-i18n="settings.geolocation.debug.heading"></summary>
    <div class="geo-row">
      <select data-ref="filter"><option value="all" data-i18n="settings.geolocation.debug.filterAll"></option>
        ${[...FILTER_KINDS, 'TPV'].map((k) => `<option value="${k}">${k}</option>`).join('')}</select>
      <button type="button" class="btn" data-ref="pause" data-i18n="settings.geolocation.debug.pause"></button>
      <button type="button" class="btn" data-ref="copyLog" data-i18n="settings.geolocation.debug.copy"></button>
      <button type="button" class="btn" data-ref="clearLog" data-i18n="settings.geolocation.debug.clear"></button>
    </div>
    <pre class="geo-console" data-ref="output"></pre>
  </details>
</div>`;

// ctx: { invoke, bus, t, config, geolocation, getTelemetry, getServices, fetch, L, now, translate(el),
//        setTimeout, clearTimeout, setInterval, clearInterval, clipboard, console, doc }
export function mountGeolocationSection(container, ctx) {
  const { bus, t, config, geolocation } = ctx;
  const log = ctx.console ?? console;
  const now = ctx.now ?? (() => Date.now());
  const doc = ctx.doc ?? globalThis.document;
  const L = ctx.L ?? (() => globalThis.L);
  const fetchFn = ctx.fetch ?? ((...a) => globalThis.fetch(...a));
  const startTimer = ctx.setInterval ?? globalThis.setInterval;
  const stopTimer = ctx.clearInterval ?? globalThis.clearInterval;
  const startTimeout = ctx.setTimeout ?? globalThis.setTimeout;
  const stopTimeout = ctx.clearTimeout ?? globalThis.clearTimeout;

  container.innerHTML = SECTION_HTML;
  const ref = (name) => container.querySelector(`[data-ref="${name}"]`);
  for (const el of container.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
  for (const el of container.querySelectorAll('[data-i18n-placeholder]')) el.placeholder = t(el.dataset.i18nPlaceholder);

  let map = null;
  let tiles = null;
  let imagery = null;
  let tilesFailed = false; // a tile failed before any came
  let tileLoaded = false;
  let marker = null;
  let gpsMarker = null;
  let pending = null;
  let lastGps = null;
  let lastSearchAt = -Infinity;
  let paused = false;
  let consoleTimer = null;
  let renderedLength = -1;
  const expanded = new Set();

  const sources = () => { const list = config.getGeolocation().sources; return Array.isArray(list) ? list : []; };
  const activeId = () => config.getGeolocation().activeSourceId;
  const typeLabel = (type) => t(`settings.geolocation.types.${type}`);

  // ---- location ----

  function showLatLon(lat, lon) {
    ref('lat').textContent = coord(lat);
    ref('lon').textContent = coord(lon);
  }

  function tileUrl() {
    const dark = !doc.documentElement.classList.contains('light');
    return `${ctx.getServices().rasterBaseUrl}/${dark ? 'dark_all' : 'light_all'}/{z}/{x}/{y}{r}.png`;
  }

  function placeMarker(lat, lon) {
    const leaflet = L();
    if (!map || !leaflet) return;
    if (!marker) {
      marker = leaflet.marker([lat, lon], {
        draggable: true,
        icon: leaflet.divIcon({ className: 'geo-location-marker', iconSize: [14, 14], iconAnchor: [7, 7] }),
      }).addTo(map);
      marker.on('dragend', () => {
        const at = marker.getLatLng();
        setPending(at.lat, at.lng);
      });
    } else {
      marker.setLatLng([lat, lon]);
    }
  }

  function setPending(lat, lon) {
    pending = { lat, lon };
    placeMarker(lat, lon);
    showLatLon(lat, lon);
    ref('saveLocation').classList.remove('hidden');
    ref('savedBadge').classList.add('hidden');
    ref('instructions').classList.add('hidden');
  }

  function createMap() {
    const leaflet = L();
    if (map || !leaflet?.map) return;
    const saved = config.getSavedPosition();
    map = leaflet.map(ref('map'), {
      zoomControl: false, attributionControl: false, dragging: true, touchZoom: true, scrollWheelZoom: true,
      doubleClickZoom: false, boxZoom: false, keyboard: false,
    });
    map.setView(saved ? [saved.lat, saved.lon] : [51.48, 0], saved ? 12 : 3);
    showImagery();
    if (ctx.getServices().rasterBaseUrl) {
      tiles = leaflet.tileLayer(tileUrl(), { maxZoom: 19 }).addTo(map);
      tiles.on?.('tileload', () => { tileLoaded = true; });
      // No tile has come (offline, or no such service): what shows is the built-in picture, so say so.
      tiles.on?.('tileerror', () => {
        if (tilesFailed || tileLoaded) return;
        tilesFailed = true;
        showImagery();
      });
    }
    if (saved) placeMarker(saved.lat, saved.lon);
    map.on('click', (event) => setPending(event.latlng.lat, event.latlng.lng));
  }

  // The built-in world picture under the raster tiles, as the other maps have it where no tile
  // service answers: the map is never an empty box. Its notice shows while no tile does.
  function showImagery() {
    const leaflet = L();
    if (!map) return;
    if (imagery) map.removeLayer(imagery);
    const shown = !ctx.getServices().rasterBaseUrl || tilesFailed;
    const notice = shown ? t('location.builtInMapNotice') : '';
    imagery = createWorldImageryLayer({ notice, noticeKey: shown ? 'location.builtInMapNotice' : undefined, dark: isDarkTheme(doc), leaflet, doc });
    imagery?.addTo(map);
    tiles?.bringToFront?.();
  }

  async function saveLocation() {
    if (!pending) return;
    const { lat, lon } = pending;
    config.setSavedPosition({ lat, lon, alt: null, source: 'manual' });
    await config.saveConfig();
    ctx.invoke('set_collector_manual_gps', { lat, lon }).catch(() => {});
    bus.emit('location:manual-set', { lat, lon, alt: null, source: 'manual' });
    bus.emit('gps:hint-hide', {});
    pending = null;
    ref('saveLocation').classList.add('hidden');
    ref('savedBadge').classList.remove('hidden');
  }

  // The place search's outcome under the search field: why it failed, or that nothing matched.
  function searchStatus(text) {
    const box = ref('searchStatus');
    box.textContent = text ?? '';
    box.classList.toggle('hidden', !text);
  }

  async function search() {
    const text = ref('search').value.trim();
    if (!text) return;
    if (now() - lastSearchAt < SEARCH_INTERVAL_MS) return;
    lastSearchAt = now();
    searchStatus(null);
    let response = null;
    // Covers the answer's body too: a service that sends its headers and then nothing is cut off.
    const abort = new AbortController();
    const timer = startTimeout(() => abort.abort(new DOMException('the place search timed out', 'TimeoutError')), SEARCH_TIMEOUT_MS);
    const url = `${ctx.getServices().placeSearchBaseUrl}/search?format=json&q=${encodeURIComponent(text)}`;
    try {
      response = await fetchFn(url, { headers: { 'User-Agent': 'palox-vozedudoz/1.0' }, signal: abort.signal });
      if (response?.ok === false) throw new Error(`HTTP ${response.status}`);
      const results = await response.json();
      if (!Array.isArray(results)) throw new SyntaxError('the answer is not a list of places');
      if (results.length === 0) {
        searchStatus(t('settings.geolocation.location.noPlace'));
        return;
      }
      const lat = Number.parseFloat(results[0]?.lat);
      const lon = Number.parseFloat(results[0]?.lon);
      if (!Number.isFinite(lat) || !Number.isFinite(lon)) throw new SyntaxError('the first place has no position');
      setPending(lat, lon);
      map?.flyTo([lat, lon], 14, { duration: 1.5 });
    } catch (error) {
      log.error('[Geolocation] Search failed:', error);
      // A service that answered (an error page without the headers the page needs) is not unreachable.
      const failure = abort.signal.aborted ? { kind: 'timed-out' }
        : await pageFetchFailureKind(fetchFn, url, error, response, abort.signal);
      searchStatus(t('settings.geolocation.location.searchFailed', { reason: failureKindText(failure, t) }));
    } finally {
      stopTimeout(timer);
    }
  }

  function useGps() {
    if (!lastGps) return;
    setPending(lastGps.lat, lastGps.lon);
    map?.flyTo([lastGps.lat, lastGps.lon], 14, { duration: 1.5 });
  }

  // ---- live position ----

  function resetLive() {
    const dot = ref('liveDot');
    dot.className = 'geo-dot';
    ref('liveLabel').textContent = t('settings.geolocation.position.noSource');
    for (const name of ['liveLat', 'liveLon', 'liveSats', 'liveAccuracy']) ref(name).textContent = '\u2014';
  }

  function forgetGps() {
    if (gpsMarker && map) map.removeLayer(gpsMarker);
    gpsMarker = null;
    lastGps = null;
    ref('useGps').classList.add('hidden');
  }

  function onGpsUpdate(payload) {
    if (sources().length === 0 || !geolocation.getActiveGpsSource()) return;
    const position = readGpsUpdate(payload);
    if (!position) return;
    let satellites = position.satellites;
    if (!satellites) satellites = Number(ctx.getTelemetry?.()?.satellites) || null;
    ref('liveLat').textContent = coord(position.lat);
    ref('liveLon').textContent = coord(position.lon);
    ref('liveSats').textContent = satellites ? String(satellites) : '\u2014';
    ref('liveAccuracy').textContent = typeof position.accuracy === 'number' ? `\u00B1${numberText(position.accuracy, 1)}${t('utils.units.m')}` : '\u2014';
    if (position.source === 'starlink') {
      const log = geolocation.getNmeaLog();
      if (log.length >= 200) log.shift();
      log.push({ time: now(), raw: JSON.stringify({ class: 'TPV', lat: position.lat, lon: position.lon, alt: position.alt, sigmaM: position.accuracy, nSat: satellites }), source: 'starlink' });
    }
    ref('liveDot').className = 'geo-dot connected';
    const source = position.source || geolocation.getActiveGpsSource();
    ref('liveLabel').textContent = source ? t('settings.geolocation.connectedTo', { source }) : t('settings.geolocation.receivingData');
    lastGps = { lat: position.lat, lon: position.lon };
    const leaflet = L();
    if (map && leaflet) {
      if (!gpsMarker) {
        gpsMarker = leaflet.circleMarker([position.lat, position.lon], { radius: 6, color: '#ffffff', weight: 2, fillColor: '#3b82f6', fillOpacity: 1, interactive: false }).addTo(map);
      } else {
        gpsMarker.setLatLng([position.lat, position.lon]);
      }
    }
    ref('useGps').classList.remove('hidden');
  }

  // ---- sources ----

  function cardState(entry) {
    if (entry.id !== activeId()) return 'idle';
    if (geolocation.getActiveGpsSource() && !geolocation.isGpsStale()) return 'connected';
    return 'troubled';
  }

  function fieldInput(type, [key, kind, fallback, placeholder, labelKey], value) {
    const id = `${key}`;
    const shown = present(value) ? value : fallback;
    let input;
    if (kind === 'baud') {
      const options = BAUD_RATES.map((b) => (Number(shown) === b ? html`<option value="${b}" selected>${b}</option>` : html`<option value="${b}">${b}</option>`));
      input = html`<select data-field="${id}">${options}</select>`;
    } else if (kind === 'port') {
      const current = present(shown) ? html`<option value="${shown}" selected>${shown}</option>` : '';
      input = html`<span class="geo-port"><select data-field="${id}"><option value="">${t('settings.geolocation.sources.selectPort')}</option>${current}</select>
        <button type="button" class="btn" data-action="refresh-ports">${t('settings.geolocation.sources.refresh')}</button></span>`;
    } else {
      input = html`<input type="text" data-field="${id}" value="${shown}" placeholder="${placeholder}">`;
    }
    return html`<label class="geo-field"><span>${t(labelKey)}</span>${input}</label>`;
  }

  function readFields(host) {
    const out = {};
    for (const input of host.querySelectorAll('[data-field]')) out[input.dataset.field] = fieldValue(input.dataset.field, input.value.trim());
    return out;
  }

  async function refreshPorts(select) {
    try {
      const ports = await geolocation.listSerialPorts();
      const previous = select.value;
      const options = (Array.isArray(ports) ? ports : []).map((p) => html`<option value="${p.name}">${p.name} (${p.port_type})</option>`);
      select.innerHTML = html`<option value="">${t('settings.geolocation.sources.selectPort')}</option>${options}`;
      select.value = previous;
    } catch (error) {
      log.error('[Geolocation] Failed to list ports:', error);
    }
  }

  async function saveSources(list) {
    config.setGpsSources(list);
    await config.saveConfig();
  }

  async function connect(entry, cardEl) {
    const fields = readFields(cardEl);
    const name = cardEl.querySelector('[data-ref="name"]').value.trim();
    const list = sources().map((s) => (s.id === entry.id ? { ...s, name: name || s.name, config: { ...s.config, ...fields } } : s));
    if (activeId() && activeId() !== entry.id) await geolocation.stopGpsSource().catch(() => {});
    config.setGpsSources(list);
    config.setActiveGpsSourceId(entry.id);
    await config.saveConfig();
    try {
      await geolocation.startGpsSource({ source_type: entry.type, ...fields });
    } catch (error) {
      log.error('[Geolocation] Connect failed:', error);
    }
    renderSources();
  }

  async function disconnect() {
    try {
      await geolocation.stopGpsSource();
    } catch (error) {
      log.error('[Geolocation] Disconnect failed:', error);
    }
    config.setActiveGpsSourceId(null);
    await config.saveConfig();
    resetLive();
    renderSources();
  }

  async function remove(entry) {
    if (entry.id === activeId()) {
      await geolocation.stopGpsSource().catch(() => {});
      config.setActiveGpsSourceId(null);
    }
    await saveSources(sources().filter((s) => s.id !== entry.id));
    renderSources();
    if (sources().length === 0) {
      ref('livePanel').classList.add('hidden');
      resetLive();
    }
  }

  async function move(index, delta) {
    const list = [...sources()];
    const other = index + delta;
    if (other < 0 || other >= list.length) return;
    [list[index], list[other]] = [list[other], list[index]];
    await saveSources(list);
    renderSources();
  }

  function renderSources() {
    const list = sources();
    const host = ref('sourceList');
    host.innerHTML = '';
    ref('sourcesPanel').classList.toggle('hidden', list.length === 0);
    ref('livePanel').classList.toggle('hidden', list.length === 0);
    list.forEach((entry, index) => {
      const state = cardState(entry);
      const endpoint = describeSourceEndpoint(entry);
      const subtitle = endpoint ? `${typeLabel(entry.type)} \u2014 ${endpoint}` : typeLabel(entry.type);
      const stale = geolocation.isGpsStale() && geolocation.getActiveGpsSource();
      const badge = state === 'connected' ? t('settings.geolocation.sources.connected')
        : state === 'troubled' ? t(stale ? 'settings.geolocation.sources.stale' : 'settings.geolocation.sources.disconnected') : '';
      const buttons = state === 'connected' ? [['disconnect', 'settings.geolocation.sources.disconnect']]
        : state === 'troubled' ? [['connect', 'settings.geolocation.sources.reconnect'], ['disconnect', 'settings.geolocation.sources.deactivate']]
          : [['connect', 'settings.geolocation.sources.connect']];
      const card = doc.createElement('div');
      card.className = `geo-source-card is-${state}`;
      card.dataset.sourceId = entry.id;
      card.innerHTML = html`
        <div class="geo-source-head">
          <button type="button" class="geo-arrow${index === 0 ? ' dim' : ''}" data-action="up" aria-label="${t('settings.geolocation.sources.moveUp')}">\u25B2</button>
          <button type="button" class="geo-arrow${index === list.length - 1 ? ' dim' : ''}" data-action="down" aria-label="${t('settings.geolocation.sources.moveDown')}">\u25BC</button>
          <span class="geo-source-icon" data-ref="typeIcon" aria-hidden="true">${sourceTypeIcon(entry.type)}</span>
          <span class="geo-source-title" data-ref="title">${entry.name}</span>
          <span class="geo-source-subtitle">${subtitle}</span>
          ${badge ? html`<span class="geo-badge is-${state}" data-ref="badge">${badge}</span>` : ''}
          <span class="geo-dot ${state === 'connected' ? 'connected' : state === 'troubled' ? 'stale' : ''}"></span>
          <button type="button" class="geo-chevron" data-action="expand" aria-expanded="${expanded.has(entry.id)}" aria-label="${t('settings.geolocation.sources.details')}">\u25BE</button>
        </div>
        <div class="geo-source-detail${expanded.has(entry.id) ? '' : ' hidden'}" data-ref="detail">
          <label class="geo-field"><span>${t('settings.geolocation.sources.name')}</span><input type="text" data-ref="name" value="${entry.name}"></label>
          ${(GPS_SOURCE_FIELDS[entry.type] ?? []).map((f) => fieldInput(entry.type, f, entry.config?.[f[0]]))}
          <div class="geo-row">
            ${buttons.map(([action, key]) => html`<button type="button" class="btn" data-action="${action}">${t(key)}</button>`)}
            <button type="button" class="btn btn-danger" data-action="remove">${t('settings.geolocation.sources.remove')}</button>
          </div>
        </div>`;
      card.addEventListener('click', (event) => {
        const action = event.target.closest('[data-action]')?.dataset.action;
        if (action === 'expand') {
          if (expanded.has(entry.id)) expanded.delete(entry.id); else expanded.add(entry.id);
          card.querySelector('[data-ref="detail"]').classList.toggle('hidden');
          card.querySelector('.geo-chevron').setAttribute('aria-expanded', String(expanded.has(entry.id)));
        } else if (action === 'up') move(index, -1);
        else if (action === 'down') move(index, 1);
        else if (action === 'connect') connect(entry, card);
        else if (action === 'disconnect') disconnect();
        else if (action === 'remove') remove(entry);
        else if (action === 'refresh-ports') refreshPorts(card.querySelector('[data-field="port"]'));
      });
      card.querySelector('[data-ref="name"]').addEventListener('change', async (event) => {
        const name = event.target.value.trim();
        if (!name || name === entry.name) return;
        await saveSources(sources().map((s) => (s.id === entry.id ? { ...s, name } : s)));
        card.querySelector('[data-ref="title"]').textContent = name;
      });
      for (const input of card.querySelectorAll('[data-field]')) {
        input.addEventListener('change', async () => {
          const key = input.dataset.field;
          const value = fieldValue(key, input.value.trim());
          await saveSources(sources().map((s) => (s.id === entry.id ? { ...s, config: { ...s.config, [key]: value } } : s)));
        });
      }
      host.appendChild(card);
    });
  }

  // ---- add form ----

  function buildAddFields() {
    const type = ref('addType').value;
    ref('addFields').innerHTML = html`${(GPS_SOURCE_FIELDS[type] ?? []).map((f) => fieldInput(type, f, undefined))}`;
    const refresh = ref('addFields').querySelector('[data-action="refresh-ports"]');
    refresh?.addEventListener('click', () => refreshPorts(ref('addFields').querySelector('[data-field="port"]')));
    updateAddButton();
  }

  function updateAddButton() {
    ref('addSubmit').disabled = !(ref('addName').value.trim() && ref('addType').value);
  }

  function closeAddForm() {
    ref('addForm').classList.add('hidden');
    ref('addOpen').classList.remove('hidden');
    ref('addName').value = '';
    ref('addType').value = '';
    ref('addFields').innerHTML = '';
    updateAddButton();
  }

  async function addSource() {
    const name = ref('addName').value.trim();
    const type = ref('addType').value;
    if (!name || !type) return;
    const entryConfig = {};
    for (const input of ref('addFields').querySelectorAll('[data-field]')) entryConfig[input.dataset.field] = input.value.trim();
    const list = sources();
    const entry = { id: newSourceId(now()), name, type, config: entryConfig, priority: list.length, enabled: true };
    config.setGpsSources([...list, entry]);
    if (!activeId()) config.setActiveGpsSourceId(entry.id);
    await config.saveConfig();
    closeAddForm();
    renderSources();
    ref('livePanel').classList.remove('hidden');
  }

  // ---- console ----

  function sourceLabel(type) {
    const active = config.getActiveGpsSource?.();
    if (active && active.type === type) return active.name;
    return sources().find((s) => s.type === type)?.name ?? type;
  }

  function renderConsole(force = false) {
    const entries = geolocation.getNmeaLog();
    if (!force && (paused || entries.length === renderedLength)) return;
    renderedLength = entries.length;
    const output = ref('output');
    const atEnd = output.scrollHeight - output.scrollTop - output.clientHeight <= 60;
    const filter = ref('filter').value;
    output.innerHTML = html`${entries.filter((e) => matchesFilter(e, filter)).map((e) => {
      const time = new Date(e.time).toLocaleTimeString('en-GB', { hour12: false });
      return html`<div class="${e.error ? 'geo-console-error' : ''}">${time} [${sourceLabel(e.source)}] ${e.raw}</div>`;
    })}`;
    if (atEnd) output.scrollTop = output.scrollHeight;
  }

  ref('console').addEventListener('toggle', () => {
    if (ref('console').open) {
      renderConsole(true);
      consoleTimer = startTimer(() => renderConsole(), CONSOLE_REFRESH_MS);
    } else if (consoleTimer !== null) {
      stopTimer(consoleTimer);
      consoleTimer = null;
    }
  });
  ref('filter').addEventListener('change', () => renderConsole(true));
  ref('pause').addEventListener('click', () => {
    paused = !paused;
    ref('pause').textContent = t(paused ? 'settings.geolocation.debug.resume' : 'settings.geolocation.debug.pause');
  });
  ref('copyLog').addEventListener('click', () => {
    const text = geolocation.getNmeaLog().map((e) => `${new Date(e.time).toISOString()} ${e.raw}`).join('\n');
    (ctx.clipboard ?? globalThis.navigator?.clipboard)?.writeText?.(text);
  });
  ref('clearLog').addEventListener('click', () => {
    geolocation.getNmeaLog().length = 0;
    ref('output').innerHTML = '';
    renderedLength = 0;
  });

  // ---- wiring ----

  ref('autoFallback').addEventListener('change', async (event) => {
    config.setGpsAutoFallback(event.target.checked);
    await config.saveConfig();
  });
  ref('saveLocation').addEventListener('click', saveLocation);
  ref('useGps').addEventListener('click', useGps);
  ref('searchButton').addEventListener('click', search);
  ref('search').addEventListener('keydown', (event) => { if (event.key === 'Enter') search(); });
  ref('addOpen').addEventListener('click', () => {
    ref('addForm').classList.remove('hidden');
    ref('addOpen').classList.add('hidden');
  });
  ref('addCancel').addEventListener('click', closeAddForm);
  ref('addType').addEventListener('change', buildAddFields);
  ref('addName').addEventListener('input', updateAddButton);
  ref('addSubmit').addEventListener('click', addSource);

  const offs = [
    bus.on('gps:source-started', () => renderSources()),
    bus.on('gps:source-stopped', () => { renderSources(); forgetGps(); }),
    bus.on('gps:stale', () => {
      renderSources();
      ref('liveDot').className = 'geo-dot stale';
      ref('liveLabel').textContent = t('settings.geolocation.staleNoData');
    }),
    bus.on('gps:source-disconnected', () => { renderSources(); resetLive(); }),
    bus.on('gps:update', onGpsUpdate),
    bus.on('theme:change', () => {
      tiles?.setUrl?.(tileUrl());
      showImagery();
    }),
  ];

  function refresh() {
    ref('autoFallback').checked = config.getGeolocation().autoFallback === true;
    const saved = config.getSavedPosition();
    if (saved) {
      showLatLon(saved.lat, saved.lon);
      ref('savedBadge').classList.remove('hidden');
    }
    resetLive();
    renderSources();
    if (sources().length > 0) ref('sourcesPanel').classList.remove('hidden');
    // The map (and its tile requests) waits until the section is on screen.
    if (ref('map').offsetParent !== null) createMap();
  }

  refresh();
  return {
    refresh,
    invalidateMap: () => {
      createMap();
      map?.invalidateSize?.();
    },
    leave: () => {
      if (consoleTimer !== null) stopTimer(consoleTimer);
      consoleTimer = null;
    },
    dispose: () => { for (const off of offs) off?.(); },
  };
}
