// The session view's route map: a recorded route coloured by the link quality of each stretch,
// with markers where the GPS track broke, and the live following of a route being recorded.

import { createBaseLayer } from './tile-layer.js';
import { timeOfDay } from '../core/time-text.js';
import { numberText } from '../core/number-text.js';
import { html } from '../core/html.js';

export const GAP_MS = 10_000;
export const COLOURS = { green: '#22c55e', yellow: '#eab308', orange: '#f97316', red: '#ef4444' };

const metricNumber = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const hasNumber = (value) => typeof value === 'number' && Number.isFinite(value);

export function performanceScore(sample) {
  const latency = metricNumber(sample?.latency);
  const drop = metricNumber(sample?.dropRate);
  let score = 100;
  if (latency > 100) score -= 40;
  else if (latency > 50) score -= 20;
  if (drop > 5) score -= 40;
  else if (drop > 2) score -= 20;
  return Math.max(0, score);
}

export function routeColour(sample, metric) {
  if (metric === 'dropRate') {
    const drop = metricNumber(sample?.dropRate);
    return drop === 0 ? COLOURS.green : drop <= 2 ? COLOURS.yellow : drop <= 5 ? COLOURS.orange : COLOURS.red;
  }
  if (metric === 'latency') {
    const latency = metricNumber(sample?.latency);
    return latency <= 30 ? COLOURS.green : latency <= 50 ? COLOURS.yellow : latency <= 100 ? COLOURS.orange : COLOURS.red;
  }
  const score = performanceScore(sample);
  return score >= 80 ? COLOURS.green : score >= 60 ? COLOURS.yellow : score >= 40 ? COLOURS.orange : COLOURS.red;
}

// A sample's point, or null without coordinates. A coordinate of exactly 0 is a coordinate.
export function samplePoint(sample) {
  const lat = sample?.gps?.lat;
  const lon = sample?.gps?.lon;
  return hasNumber(lat) && hasNumber(lon) ? [lat, lon] : null;
}

// Segments of consecutive located samples; a break (no coordinates, or more than GAP_MS since
// the previous located sample) ends a segment with a gap after it.
export function routeSegments(samples) {
  const segments = [];
  let current = { samples: [], gapAfter: false };
  let previousTime = null;
  const close = (gap) => {
    if (current.samples.length > 0) {
      current.gapAfter = gap;
      segments.push(current);
    }
    current = { samples: [], gapAfter: false };
  };
  for (const sample of samples ?? []) {
    if (!samplePoint(sample)) {
      close(true);
      continue;
    }
    if (previousTime !== null && sample.timestamp - previousTime > GAP_MS && current.samples.length > 0) close(true);
    current.samples.push(sample);
    previousTime = sample.timestamp;
  }
  close(false);
  if (segments.length > 0) segments[segments.length - 1].gapAfter = false;
  return segments;
}

export function createRouteMap({ t, layerOptions, currentPosition = () => null, L = () => globalThis.L, setTimer = globalThis.setTimeout, doc = globalThis.document, locale = () => undefined }) {
  let map = null;
  let layer = null;
  let polylines = [];
  let markers = [];
  let highlight = null;
  let samples = [];
  let metric = 'performance';
  let recording = false;
  let previous = null;
  let startMarker = null;
  let currentMarker = null;

  const time = (ms) => timeOfDay(ms, locale());
  const fixed = (value, digits) => (hasNumber(value) ? numberText(value, digits) : '\u2014');

  // Leaflet shows a popup or tooltip given as a string as markup.
  function tooltip(sample) {
    const mbps = t('utils.units.mbps');
    const speeds = html`\u2193 ${fixed(sample.download, 1)} ${mbps}<br>\u2191 ${fixed(sample.upload, 1)} ${mbps}`;
    const quality = html`${t('location.routeLatency')}: ${fixed(sample.latency, 0)} ms<br>${t('location.routeDrop')}: ${fixed(sample.dropRate, 1)} %`;
    return String(html`${time(sample.timestamp)}<br>${speeds}<br>${quality}`);
  }

  function circle(point, radius, colour, label, sample) {
    const m = L().circleMarker(point, { radius, color: '#ffffff', weight: 2, fillColor: colour, fillOpacity: 0.9 });
    m.bindPopup(String(html`<b>${label}</b><br>${time(sample.timestamp)}`));
    m.addTo(map);
    markers.push(m);
    return m;
  }
  const startAt = (point, sample) => circle(point, 8, COLOURS.green, t('location.start'), sample);
  const endAt = (point, sample) => circle(point, 8, COLOURS.red, t('location.end'), sample);
  const lostAt = (point, sample) => circle(point, 5, COLOURS.orange, t('location.connectionLost'), sample);
  const restoredAt = (point, sample) => circle(point, 5, COLOURS.green, t('location.connectionRestored'), sample);

  // A map on a tab not shown has no size to fit into: fitting it then leaves the map without a
  // centre. The fit comes again when the tab is shown.
  function fitTo(bounds, options) {
    const size = map.getSize();
    if (!(size.x > 0 && size.y > 0) || !bounds.isValid()) return;
    map.fitBounds(bounds, options);
  }

  function line(points, options, sample) {
    const p = L().polyline(points, options).addTo(map);
    if (sample) p.bindTooltip(tooltip(sample), { sticky: true, direction: 'top', offset: [0, -5] });
    polylines.push(p);
    return p;
  }

  function clearRoute() {
    if (!map) return;
    for (const item of [...polylines, ...markers]) map.removeLayer(item);
    if (highlight) map.removeLayer(highlight);
    polylines = [];
    markers = [];
    highlight = null;
    samples = [];
    startMarker = null;
    currentMarker = null;
  }

  function createRouteMap(elementId) {
    const element = doc.getElementById(elementId);
    const leaflet = L();
    if (!element || !leaflet?.map) return null;
    if (map) map.remove();
    polylines = [];
    markers = [];
    highlight = null;
    map = leaflet.map(element, { zoomControl: true, attributionControl: false });
    map.setView([0, 0], 2);
    const known = currentPosition();
    if (known) map.setView([known.lat, known.lon], 10);
    element.dataset.privacy = 'map';
    layer = createBaseLayer(layerOptions());
    layer?.addTo(map);
    return map;
  }

  function drawRoute(list, routeMetric = metric) {
    if (!map) return false;
    clearRoute();
    samples = [...(list ?? [])];
    metric = routeMetric;
    const segments = routeSegments(samples);
    const points = segments.flatMap((s) => s.samples.map(samplePoint));
    if (points.length < 2) {
      if (points.length === 1) {
        startAt(points[0], segments[0].samples[0]);
        map.setView(points[0], 15);
        return true;
      }
      return false;
    }
    segments.forEach((segment, index) => {
      const pts = segment.samples.map(samplePoint);
      if (index > 0) restoredAt(pts[0], segment.samples[0]);
      if (pts.length >= 2) {
        line(pts, { color: '#0f172a', weight: 8, opacity: 0.45, lineCap: 'round', lineJoin: 'round' });
        for (let i = 0; i + 1 < pts.length; i += 1) {
          line([pts[i], pts[i + 1]], { color: routeColour(segment.samples[i], metric), weight: 4, opacity: 1, lineCap: 'round', lineJoin: 'round' }, segment.samples[i]);
        }
      }
      if (segment.gapAfter) lostAt(pts[pts.length - 1], segment.samples[segment.samples.length - 1]);
    });
    fitTo(L().latLngBounds(points), { padding: [20, 20], maxZoom: 16 });
    const first = segments[0].samples[0];
    const lastSegment = segments[segments.length - 1].samples;
    startAt(samplePoint(first), first);
    endAt(samplePoint(lastSegment[lastSegment.length - 1]), lastSegment[lastSegment.length - 1]);
    return true;
  }

  function routePoints() {
    return polylines.flatMap((p) => p.getLatLngs());
  }

  function fitRoute() {
    if (!map) return;
    map.invalidateSize();
    setTimer(() => {
      const points = routePoints();
      if (points.length > 0) fitTo(L().latLngBounds(points), { padding: [30, 30] });
    }, 50);
  }

  function highlightRouteRange(from, to) {
    if (!map) return;
    if (highlight) map.removeLayer(highlight);
    highlight = null;
    for (const p of polylines) p.setStyle({ opacity: 0.2 });
    const points = samples.filter((s) => samplePoint(s) && s.timestamp >= from && s.timestamp <= to).map(samplePoint);
    if (points.length < 2) return;
    highlight = L().polyline(points, { color: '#22d3ee', weight: 5, opacity: 0.95 }).addTo(map);
    fitTo(highlight.getBounds(), { padding: [30, 30] });
  }

  function clearRouteHighlight() {
    if (!map) return;
    if (highlight) map.removeLayer(highlight);
    highlight = null;
    for (const p of polylines) p.setStyle({ opacity: 0.8 });
    fitRoute();
  }

  function startLiveRoute(routeMetric = metric) {
    clearRoute();
    previous = null;
    metric = routeMetric;
    recording = true;
  }

  // A live sample needs both coordinates and neither may be 0: a receiver without a fix sends
  // 0, and the report leaves such points out as well.
  function addLiveRoutePoint(sample) {
    if (!recording || !map) return;
    const point = samplePoint(sample);
    if (!point || point[0] === 0 || point[1] === 0) return;
    if (!previous) {
      startMarker = startAt(point, sample);
      currentMarker = circle(point, 6, '#06b6d4', t('location.current'), sample);
      map.setView(point, 15);
    } else {
      if (sample.timestamp - previous.sample.timestamp > GAP_MS) {
        lostAt(previous.point, previous.sample);
        restoredAt(point, sample);
      } else {
        line([previous.point, point], { color: routeColour(previous.sample, metric), weight: 4, opacity: 0.8 }, previous.sample);
      }
      currentMarker?.setLatLng(point);
      if (!map.getBounds().contains(point)) map.panTo(point);
    }
    previous = { point, sample };
  }

  function stopLiveRoute() {
    if (!recording) return;
    recording = false;
    if (!map || !previous) return;
    if (currentMarker) {
      map.removeLayer(currentMarker);
      markers = markers.filter((m) => m !== currentMarker);
      currentMarker = null;
    }
    endAt(previous.point, previous.sample);
    const points = routePoints();
    if (points.length > 0) fitTo(L().latLngBounds(points), { padding: [20, 20], maxZoom: 16 });
  }

  return {
    createRouteMap,
    drawRoute,
    highlightRouteRange,
    clearRouteHighlight,
    resetRouteMap: () => { clearRoute(); map?.setView([0, 0], 2); },
    refreshRouteMapSize: () => map?.invalidateSize(),
    fitRoute,
    hasRouteMap: () => map !== null,
    clearRoute,
    startLiveRoute,
    addLiveRoutePoint,
    stopLiveRoute,
    isRecordingRoute: () => recording,
    setRouteMetric: (m) => { metric = m; if (samples.length > 0) drawRoute(samples, m); },
    // For the location module: a GPS position recentres an idle, zoomed-out route map.
    onPosition: (position) => {
      if (map && !recording && samples.length === 0 && map.getZoom() <= 2) map.setView([position.lat, position.lon], 10);
    },
    getMapEntry: () => (map ? { map, layer } : null),
  };
}
