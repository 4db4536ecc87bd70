// The globe's frame pacing: after a costly frame (software drawing) the render loop leaves the
// page free at least as long as the frame took, so input is taken between frames; cheap frames
// are drawn on every display refresh as before.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { attachFramePacing, nextFrameCost, pacedFrameRate } from '../../frontend/js/constellation/frame-pacing.js';

// A viewer whose scene raises its frame events by hand, on a clock the test moves.
function stage() {
  const clock = { now: 0 };
  const listeners = { preRender: new Set(), postRender: new Set() };
  const event = (name) => ({ addEventListener: (fn) => { listeners[name].add(fn); return () => listeners[name].delete(fn); } });
  const viewer = { scene: { preRender: event('preRender'), postRender: event('postRender') }, targetFrameRate: undefined };
  const frame = (ms) => {
    for (const fn of listeners.preRender) fn();
    clock.now += ms;
    for (const fn of listeners.postRender) fn();
  };
  return { viewer, frame, clock, listeners };
}

test('the frame-rate cap leaves the page free as long as a frame costs, and none for cheap frames', () => {
  for (const [cost, interval] of [[110, 220], [400, 800], [2000, 4000], [9, 18]]) {
    assert.ok(Math.abs(1000 / pacedFrameRate(cost) - interval) < 1e-9, `${cost} ms`);
  }
  for (const cost of [0, 1, 5, 8, NaN, Infinity]) assert.equal(pacedFrameRate(cost), undefined, `${cost} ms`);
});

test('the running cost starts at the first frame and follows later frames a quarter of the way', () => {
  assert.equal(nextFrameCost(0, 120), 120);
  assert.equal(nextFrameCost(120, 40), 100);
  let cost = 0;
  for (let i = 0; i < 40; i += 1) cost = nextFrameCost(cost, 110);
  assert.ok(Math.abs(cost - 110) < 1e-6);
});

test('a viewer drawing in software is paced by its frames, one that draws fast is not, and detaching stops it', () => {
  const { viewer, frame, clock, listeners } = stage();
  const { detach, stats } = attachFramePacing(viewer, () => clock.now);
  for (let i = 0; i < 20; i += 1) frame(110);
  assert.ok(1000 / viewer.targetFrameRate >= 2 * 110 - 1, `interval ${1000 / viewer.targetFrameRate} ms`);
  // The same viewer once frames get cheap (a smaller window, the globe at rest): no cap.
  for (let i = 0; i < 40; i += 1) frame(4);
  assert.equal(viewer.targetFrameRate, undefined);
  // One slow frame among cheap ones does not stall the loop for long.
  frame(300);
  assert.ok(1000 / viewer.targetFrameRate < 200);
  assert.deepEqual(stats(), { frames: 61, busyMs: 20 * 110 + 40 * 4 + 300 });
  detach();
  assert.equal(listeners.preRender.size + listeners.postRender.size, 0);
});
