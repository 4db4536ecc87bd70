// Drag-to-select a time range across a set of charts: a press starts the selection, moving
// extends it (clamped to the plot area) and shows it on every chart through the brush plugin,
// the release hands the rounded times of both ends on. Shared by the archive and the session charts.

export const MIN_BRUSH_PX = 5;

// charts: the charts to brush together; onSelect(from, to). Answers the function that removes
// the handlers again. A chart destroyed while a drag runs ends that drag without a selection.
export function attachBrush(charts, { onSelect, doc = globalThis.document }) {
  const win = doc?.defaultView;
  const live = (chart) => Boolean(chart?.canvas && chart.scales?.x);
  const paint = (range) => {
    for (const other of charts) {
      if (!live(other)) continue;
      other.$brush = range;
      other.draw();
    }
  };
  const offs = [];
  for (const chart of charts) {
    const canvas = chart.canvas;
    if (!canvas) continue;
    canvas.style.cursor = 'crosshair';
    let startX = null;
    const clamp = (x) => Math.max(chart.chartArea.left, Math.min(x, chart.chartArea.right));
    const localX = (event) => {
      const zoom = Number(doc.documentElement.style.zoom) || 1;
      return event.clientX / zoom - canvas.getBoundingClientRect().left;
    };
    const down = (event) => {
      if (!live(chart) || !chart.chartArea) return;
      startX = clamp(localX(event));
    };
    const move = (event) => {
      if (startX === null) return;
      if (!live(chart)) {
        startX = null;
        return;
      }
      const x = clamp(localX(event));
      paint({ from: chart.scales.x.getValueForPixel(Math.min(startX, x)), to: chart.scales.x.getValueForPixel(Math.max(startX, x)) });
    };
    const up = (event) => {
      if (startX === null) return;
      const x0 = startX;
      startX = null;
      if (!live(chart)) return;
      const x = clamp(localX(event));
      paint(null);
      if (Math.abs(x - x0) < MIN_BRUSH_PX) return;
      onSelect(Math.round(chart.scales.x.getValueForPixel(Math.min(x0, x))), Math.round(chart.scales.x.getValueForPixel(Math.max(x0, x))));
    };
    canvas.addEventListener('mousedown', down);
    canvas.addEventListener('mousemove', move);
    win?.addEventListener('mouseup', up);
    offs.push(() => {
      canvas.removeEventListener('mousedown', down);
      canvas.removeEventListener('mousemove', move);
      win?.removeEventListener('mouseup', up);
      canvas.style.cursor = '';
    });
  }
  return () => {
    for (const off of offs.splice(0)) off();
  };
}
