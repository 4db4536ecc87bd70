// Without a tile service every 2D map lies on the shipped world imagery, redrawn into the maps'
// Mercator projection, with a notice of how to add a service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createBaseLayer } from '../../frontend/js/geo/tile-layer.js';
import { dimPixels, mercatorRowLatitude, MERCATOR_LIMIT } from '../../frontend/js/geo/world-imagery.js';

test('Mercator rows map to their latitudes: the middle is the equator, the ends the projection limit', () => {
  const rows = 2048;
  assert.ok(Math.abs(mercatorRowLatitude(rows / 2 - 0.5, rows)) < 1e-9);
  assert.ok(Math.abs(mercatorRowLatitude(-0.5, rows) - MERCATOR_LIMIT) < 1e-6);
  // 60° N lies at y = ln(tan(75°)) of π: a quarter of the rows above the middle, less a little.
  const sixty = Math.log(Math.tan((75 * Math.PI) / 180)) / Math.PI;
  assert.ok(Math.abs(mercatorRowLatitude((rows / 2) * (1 - sixty) - 0.5, rows) - 60) < 1e-6);
  assert.ok(mercatorRowLatitude(rows - 1, rows) < -85);
});

test('the dark picture is toned as brightness(.75) saturate(.85) would tone it, alpha kept', () => {
  const cases = [
    // [r, g, b, a] in → out
    [[255, 255, 255, 255], [191, 191, 191, 255]],
    [[128, 128, 128, 200], [96, 96, 96, 200]],
    [[255, 0, 0, 255], [169, 6, 6, 255]],
    [[0, 0, 255, 10], [2, 2, 165, 10]],
    [[0, 0, 0, 0], [0, 0, 0, 0]],
  ];
  const data = new Uint8ClampedArray(cases.flatMap(([from]) => from));
  dimPixels(data);
  assert.deepEqual([...data], cases.flatMap(([, to]) => to));
});

function fakeLeaflet() {
  const added = [];
  class Layer {
    static extend(methods) {
      return class extends Layer { constructor() { super(); Object.assign(this, methods); } };
    }
  }
  return {
    added,
    Layer,
    imageOverlay: (url, bounds, options) => ({ url, bounds, options, addTo(map) { added.push(['image', options.className]); return this; }, setUrl(next) { this.url = next; } }),
    control: () => ({ addTo() { added.push(['notice']); return this; }, remove() { added.push(['notice removed']); } }),
  };
}

test('the base layer is the vector tiles with a service, else the world imagery that keeps its zoom limit', () => {
  const vector = { kind: 'vector' };
  const protomaps = { leafletLayer: () => vector };
  assert.equal(createBaseLayer({ services: { tileBaseUrl: 'http://127.0.0.1:9' }, protomaps, leaflet: fakeLeaflet() }), vector);

  const leaflet = fakeLeaflet();
  const doc = { createElement: () => { throw new Error('no canvas here'); } };
  const layer = createBaseLayer({ services: { tileBaseUrl: '' }, protomaps, leaflet, doc, notice: 'Built-in world map', imageryMaxZoom: 4 });
  assert.equal(layer.isWorldImagery, true);
  const zooms = [];
  const map = { options: { maxZoom: 18 }, setMaxZoom(z) { zooms.push(z); this.options.maxZoom = z; }, removeLayer() {} };
  layer.onAdd(map);
  assert.deepEqual(leaflet.added, [['image', 'world-imagery'], ['notice']]);
  layer.onRemove(map);
  assert.deepEqual(zooms, [4, 18], 'the map gets its own limit back when tiles replace the imagery');
});
