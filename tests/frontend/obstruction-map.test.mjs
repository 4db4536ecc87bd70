// The obstruction map: colour scale, cell classes, grading, bearings, the report summary,
// boot timings and the grid's pixels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  bootTileText, bootTimings, colourScale, deltaDeg, grade, gridPixels, obstructionSummary, snrStats,
} from '../../frontend/js/live/obstruction-map.js';
import { deltaLevel } from '../../frontend/js/live/obstruction-map-modal.js';

test('the colour scale at its stops and the first segment\'s end', () => {
  const cases = [[0, [239, 68, 68]], [0.25, [245, 158, 11]], [0.5, [234, 179, 8]], [0.75, [34, 197, 94]], [1, [0, 211, 238]],
    [0.2499999, [239, 163, 68]], [-3, [239, 68, 68]], [7, [0, 211, 238]]];
  for (const [t, [r, g, b]] of cases) assert.deepEqual(colourScale(t), { r, g, b }, `t=${t}`);
});

test('cells are clear from 0.7, partial from 0.3, unmapped below 0', () => {
  assert.deepEqual(snrStats([0.7, 0.3, -1, 0, undefined, 1]), { clear: 2, partial: 1, obstructed: 1, unmapped: 2, mean: 0.5, min: 0, max: 1 });
  assert.deepEqual(snrStats([-1, -1]), { clear: 0, partial: 0, obstructed: 0, unmapped: 2, mean: -1, min: -1, max: -1 });
});

test('grading of the obstructed percentage', () => {
  const cases = [[0.99, 'clear', 'excellent'], [1, 'minor', 'good'], [5, 'minor', 'good'], [10, 'significant', 'moderate'], [10.01, 'severe', 'poor']];
  for (const [p, status, quality] of cases) {
    const g = grade(p);
    assert.equal(g.status, `utils.obstructionStatus.${status}`, `${p}`);
    assert.equal(g.quality, `obstruction.${quality}`, `${p}`);
  }
});

test('bearings differ by the shorter way round, graded by size', () => {
  const cases = [[359, 1, 2, 'success'], [10, 14, 4, 'warning'], [90, 270, 180, 'error'], [null, 1, null, null]];
  for (const [a, b, d, level] of cases) {
    assert.equal(deltaDeg(a, b), d);
    assert.equal(deltaLevel(d), level);
  }
});

test('the summary is null without a map, and carries coverage and alignment with one', () => {
  assert.equal(obstructionSummary({ obstruction: { snrData: [] } }), null);
  const summary = obstructionSummary({
    obstruction: { snrData: [1, 0.5, -1], fractionObstructed: 1.5, validS: 100, timeObstructed: 2, patchesValid: 7 },
    alignment: { boresightAzimuthDeg: 359, desiredBoresightAzimuthDeg: 1, tiltAngleDeg: 20 },
  });
  assert.deepEqual(summary.coverage, { clear: 1, partial: 1, obstructed: 0, unmapped: 1 });
  assert.deepEqual(summary.alignment.azimuth, { actual: 359, intended: 1, deltaDeg: 2 });
  assert.deepEqual(summary.alignment.elevation, { actual: null, intended: null, deltaDeg: null });
  assert.equal(summary.gps, null);
  assert.equal(summary.fractionPct, 1.5);
});

test('boot timings in ascending order, tile texts in minutes and seconds', () => {
  const steps = bootTimings({ stableConnection: 95, rf_ready: 12.7, gpsValid: 0, custom: 'x' });
  assert.deepEqual(steps, [{ key: 'rfReady', seconds: 12.7 }, { key: 'stableConnection', seconds: 95 }]);
  assert.deepEqual(steps.map((s) => bootTileText(s.seconds)), ['12s', '1m 35s']);
});

test('a 2 × 3 grid gives one pixel per cell, row-major, unmapped cells transparent', () => {
  const pixels = gridPixels([-1, 1, 0.5, 1, -1, 0], 2, 3);
  const at = (r, c) => [...pixels.slice((r * 3 + c) * 4, (r * 3 + c) * 4 + 4)];
  assert.deepEqual(at(0, 0), [0, 0, 0, 0]);
  assert.deepEqual(at(0, 1), [0, 211, 238, 255]);
  assert.deepEqual(at(1, 2), [239, 68, 68, 255]);
});
