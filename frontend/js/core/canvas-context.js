// The 2D context of a chart's canvas, asked for before Chart.js asks: a canvas's first request
// fixes its settings and later ones get the same context. Marked as read back often, it is drawn
// in main memory; WebKitGTK otherwise draws it through GL, and with a software GL driver its web
// process grew by hundreds of MiB while the streaming charts redrew.
export const CHART_CONTEXT_OPTIONS = Object.freeze({ willReadFrequently: true });

// Null where the page has no 2D canvas (a test document without one).
export function chartContext(canvas) {
  if (!canvas?.ownerDocument?.defaultView?.CanvasRenderingContext2D || typeof canvas.getContext !== 'function') return null;
  return canvas.getContext('2d', CHART_CONTEXT_OPTIONS);
}
