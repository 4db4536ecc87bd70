// Paces the globe's render loop by what a frame costs. Where the globe draws in software a frame
// takes a good part of a second; drawn back to back whenever the clock moves, they leave the page
// no time between them, and a click waits behind frame after frame. After each frame the loop
// leaves the page free for at least as long as the frame took; frames that cost less than half a
// display refresh are drawn on every refresh as before.

const WEIGHT = 0.25; // of the newest frame in the running cost
const REFRESH_MS = 1000 / 60;

// The render loop's frame-rate cap for a running frame cost (ms): none while frames are cheap.
export function pacedFrameRate(costMs) {
  const interval = 2 * costMs;
  return Number.isFinite(interval) && interval > REFRESH_MS ? 1000 / interval : undefined;
}

// The next running frame cost from the last one (0 before the first frame) and a frame's cost.
export function nextFrameCost(cost, took) {
  return cost > 0 ? cost + (took - cost) * WEIGHT : took;
}

// Measures each frame of the viewer's scene and sets its frame-rate cap. Returns the detach and
// the frames drawn so far with the time spent in them (ms).
export function attachFramePacing(viewer, now = () => performance.now()) {
  const { scene } = viewer;
  let started = NaN;
  let cost = 0;
  let frames = 0;
  let busyMs = 0;
  const removeStart = scene.preRender.addEventListener(() => { started = now(); });
  const removeEnd = scene.postRender.addEventListener(() => {
    if (!Number.isFinite(started)) return;
    const took = now() - started;
    cost = nextFrameCost(cost, took);
    frames += 1;
    busyMs += took;
    started = NaN;
    viewer.targetFrameRate = pacedFrameRate(cost);
  });
  return { detach: () => { removeStart(); removeEnd(); }, stats: () => ({ frames, busyMs }) };
}
