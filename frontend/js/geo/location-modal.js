// The "Dish Location" modal opened from the strip card: a larger map with the accuracy circle,
// the coordinates, the GPS badge and satellite bars, copy and a way to the settings.

import { mountTemplate } from '../core/template-loader.js';
import { createFocusTrap } from '../ui/focus-trap.js';
import { createBaseLayer, markerColours } from './tile-layer.js';
import { numberText } from '../core/number-text.js';

const FALLBACK_CENTRE = [55.95, -3.19];
const BAR_COUNT = 6;

export function litBars(satellites) {
  return Math.min(BAR_COUNT, Math.round((Number(satellites) || 0) / 14 * BAR_COUNT));
}

// The modal's texts for a position (source "gps" for one from the last GPS position).
export function modalFields(position, lastGps, telemetry, t) {
  const none = '\u2014';
  if (!position) {
    return { latitude: none, longitude: none, altitude: none, accuracy: none, gpsBadge: null, otherBadge: null, satellites: null, gpsValid: true };
  }
  const accuracy = position.accuracy ?? lastGps?.accuracy ?? null;
  const fromGps = position.source === 'gps' && lastGps !== null;
  const gpsValid = telemetry?.gpsValid !== false;
  return {
    latitude: `${numberText(position.lat, 6)}\u00B0`,
    longitude: `${numberText(position.lon, 6)}\u00B0`,
    altitude: typeof position.alt === 'number' ? `${numberText(position.alt, 0)} ${t('utils.units.m')}` : none,
    accuracy: typeof accuracy === 'number' ? `\u00B1${numberText(accuracy, 0)} ${t('utils.units.m')}` : none,
    gpsBadge: fromGps ? (gpsValid ? t('location.gpsValid') : t('location.noFix')) : null,
    gpsValid,
    otherBadge: fromGps ? null : position.source === 'manual' ? t('location.manualBadge') : t('location.savedBadge'),
    satellites: fromGps ? Number(telemetry?.satellites) || 0 : null,
  };
}

export function createLocationModal({
  bus, maps, t, translateSubtree = () => {}, getTelemetry = () => ({}), L = () => globalThis.L,
  countUsage = () => {}, copyText = (text) => globalThis.navigator?.clipboard?.writeText(text), toast = () => {},
  setTimer = globalThis.setTimeout, doc = globalThis.document,
}) {
  let element = null;
  let map = null;
  let marker = null;
  let circle = null;
  let open = false;
  let trap = null;

  const ref = (name) => element?.querySelector(`[data-ref="${name}"]`) ?? null;

  function close() {
    open = false;
    element?.classList.add('hidden');
    trap?.deactivate();
  }

  function fill() {
    const position = maps.currentPosition();
    const last = maps.lastGpsPosition();
    const fields = modalFields(last ? { ...last, source: 'gps' } : position, last, getTelemetry(), t);
    for (const key of ['latitude', 'longitude', 'altitude', 'accuracy']) ref(key).textContent = fields[key];
    ref('gpsBadge').classList.toggle('hidden', !fields.gpsBadge);
    ref('gpsBadge').classList.toggle('no-fix', fields.gpsValid === false);
    ref('gpsBadgeText').textContent = fields.gpsBadge ?? '';
    ref('otherBadge').classList.toggle('hidden', !fields.otherBadge);
    ref('otherBadge').textContent = fields.otherBadge ?? '';
    ref('satelliteLine').classList.toggle('hidden', fields.satellites === null);
    ref('satelliteCount').textContent = String(fields.satellites ?? 0);
    const lit = litBars(fields.satellites ?? 0);
    [...ref('bars').children].forEach((bar, i) => bar.classList.toggle('lit', i < lit));
  }

  function markerIcon(leaflet) {
    return leaflet.divIcon({ className: 'location-pulse-icon', html: '<span class="location-pulse"></span><span class="location-pulse-dot"></span>', iconSize: [48, 48], iconAnchor: [24, 24] });
  }

  function placeAccuracy(leaflet, position) {
    const accuracy = maps.lastGpsPosition()?.accuracy ?? null;
    if (!position || typeof accuracy !== 'number') return;
    const colours = markerColours(doc);
    const label = `\u00B1${numberText(accuracy, 0)}${t('utils.units.m')}`;
    if (!circle) {
      circle = leaflet.circle([position.lat, position.lon], { radius: accuracy, color: colours.accent, weight: 1.5, opacity: 0.4, fill: false, dashArray: '6 4' }).addTo(map);
      circle.bindTooltip(label, { permanent: true, direction: 'right' });
    } else {
      circle.setLatLng([position.lat, position.lon]);
      circle.setRadius(accuracy);
      circle.setTooltipContent?.(label);
    }
  }

  function createMap() {
    const leaflet = L();
    if (map || !leaflet?.map) return;
    const position = maps.currentPosition();
    map = leaflet.map(ref('map'), { zoomControl: true, attributionControl: true });
    map.attributionControl?.setPrefix?.(false);
    map.setView(position ? [position.lat, position.lon] : FALLBACK_CENTRE, position ? 12 : 6);
    const own = { imageryMaxZoom: 5 };
    const layer = createBaseLayer({ ...maps.layerOptions(), ...own });
    layer?.addTo(map);
    maps.registerMap(map, layer, own);
    if (position) marker = leaflet.marker([position.lat, position.lon], { icon: markerIcon(leaflet), interactive: false }).addTo(map);
    placeAccuracy(leaflet, position);
  }

  function onPosition(position) {
    if (!map) return;
    const leaflet = L();
    if (!marker) marker = leaflet.marker([position.lat, position.lon], { icon: markerIcon(leaflet), interactive: false }).addTo(map);
    else marker.setLatLng([position.lat, position.lon]);
    map.setView([position.lat, position.lon], map.getZoom());
    placeAccuracy(leaflet, position);
    if (open) fill();
  }

  async function copy() {
    const position = maps.currentPosition();
    if (!position) return;
    try {
      await copyText(`${position.lat.toFixed(6)}, ${position.lon.toFixed(6)}`);
      toast('success', t('location.coordinatesCopied'));
    } catch (error) {
      toast('error', t('location.copyFailed'));
    }
  }

  async function show() {
    if (!element) {
      element = await mountTemplate('modals/location-modal');
      if (!element) return;
      translateSubtree(element);
      ref('backdrop').addEventListener('click', close);
      ref('close').addEventListener('click', close);
      ref('copy').addEventListener('click', copy);
      ref('settings').addEventListener('click', () => {
        close();
        bus.emit('settings:open-geolocation', {});
      });
      doc.addEventListener('keydown', (event) => {
        if (open && event.key === 'Escape') close();
      });
      trap = createFocusTrap(element);
    }
    element.classList.remove('hidden');
    open = true;
    trap.activate();
    countUsage('location_modal_opened');
    createMap();
    fill();
    setTimer(() => {
      map?.invalidateSize?.();
      const position = maps.currentPosition();
      if (map && position) map.setView([position.lat, position.lon], map.getZoom());
    }, 100);
  }

  bus.on('location-card:map-click', () => { show(); });
  bus.on('location-maps:position', onPosition);
  return { show, close, isOpen: () => open };
}
