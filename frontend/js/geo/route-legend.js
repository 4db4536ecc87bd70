// The route map's colour legend: for the colour metric chosen, what each of the four route
// colours stands for.

import { COLOURS } from './route-map.js';

const ORDER = [COLOURS.green, COLOURS.yellow, COLOURS.orange, COLOURS.red];
const GRADES = ['session.legendExcellent', 'session.legendGood', 'session.legendDegraded', 'session.legendPoor'];

const LEGENDS = {
  performance: {
    labels: GRADES,
    descriptions: ['session.legendPerformanceExcellent', 'session.legendPerformanceGood', 'session.legendPerformanceDegraded', 'session.legendPerformancePoor'],
  },
  dropRate: {
    labels: ['session.legendDropNone', 'session.legendDropMinor', 'session.legendDropDegraded', 'session.legendDropSevere'],
    descriptions: ['session.legendDropNoneDesc', 'session.legendDropMinorDesc', 'session.legendDropDegradedDesc', 'session.legendDropSevereDesc'],
  },
  latency: {
    labels: GRADES,
    descriptions: ['session.legendLatencyExcellent', 'session.legendLatencyGood', 'session.legendLatencyDegraded', 'session.legendLatencyPoor'],
  },
};

// The four rows of a metric, green to red; an unknown metric has the rows of performance.
export function legendRows(metric) {
  const legend = LEGENDS[metric] ?? LEGENDS.performance;
  return ORDER.map((colour, i) => ({ colour, labelKey: legend.labels[i], descriptionKey: legend.descriptions[i] }));
}

// Fills the legend element with the metric's rows and shows it; nothing without the element.
// The texts carry their keys, so a change of language relabels them.
export function drawRouteLegend(el, metric, t) {
  if (!el) return;
  const doc = el.ownerDocument;
  el.replaceChildren(...legendRows(metric).map(({ colour, labelKey, descriptionKey }) => {
    const row = doc.createElement('div');
    row.className = 'route-legend-row';
    const dot = doc.createElement('span');
    dot.className = 'route-legend-dot';
    dot.style.background = colour;
    const label = doc.createElement('span');
    label.className = 'route-legend-label';
    label.textContent = t(labelKey);
    label.setAttribute('data-i18n', labelKey);
    const description = doc.createElement('span');
    description.className = 'route-legend-desc';
    description.textContent = t(descriptionKey);
    description.setAttribute('data-i18n', descriptionKey);
    row.append(dot, label, description);
    return row;
  }));
  el.classList.remove('hidden');
}
