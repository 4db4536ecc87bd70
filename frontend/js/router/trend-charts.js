// The router view's three trend charts (latency, drop rate, radio temperature) with their window
// buttons and legend toggles. Chart.js is loaded on first use; without it (tests) nothing is drawn
// but the states still follow the buffer.

import { chartSeries } from './history.js';
import { hourMinute, timeOfDay } from '../core/time-text.js';
import { unitText } from '../live/charts/series.js';

const CHART_SRC = 'js/vendor/chart.min.js';
const HOUR = 3_600_000;

export const TREND_CHARTS = {
  latency: {
    canvas: 'trendLatencyCanvas', legend: 'legendLatency', unit: 'ms', unitKey: 'utils.units.ms', factor: 1, label: 'router.trends.latency',
    series: [
      ['dish_latency', 'router.waterfall.dish', '--color-chart-router-dish', '#22d3ee'],
      ['pop_latency', 'router.waterfall.pop', '--color-chart-router-pop', '#a78bfa'],
      ['pop_ipv6_latency', 'router.waterfall.pop', '--color-chart-router-pop-ipv6', '#f472b6', ' IPv6'],
      ['internet_latency', 'router.waterfall.total', '--color-chart-router-internet', '#fbbf24'],
    ],
  },
  drop: {
    canvas: 'trendDropCanvas', legend: 'legendDrop', unit: '%', factor: 100, suggestedMax: 5, label: 'router.trends.dropRate',
    series: [
      ['dish_drop', 'router.waterfall.dish', '--color-chart-router-dish', '#22d3ee'],
      ['pop_drop', 'router.waterfall.pop', '--color-chart-router-pop', '#a78bfa'],
      ['pop_ipv6_drop', 'router.waterfall.pop', '--color-chart-router-pop-ipv6', '#f472b6', ' IPv6'],
      ['internet_drop', 'router.waterfall.total', '--color-chart-router-internet', '#fbbf24'],
    ],
  },
  temp: {
    canvas: 'trendTempCanvas', legend: 'legendTemp', unit: '°C', factor: 1, min: 30, max: 80, label: 'router.trends.radioTemp',
    series: [
      ['radio_2ghz_temp', 'router.wifi.band2g', '--color-chart-router-2ghz', '#34d399'],
      ['radio_5ghz_temp', 'router.wifi.band5g', '--color-chart-router-5ghz', '#60a5fa'],
    ],
  },
};

let loading = null;

// Loads Chart.js once; resolves with it, or null when it cannot be had.
export function loadChartJs(doc = globalThis.document) {
  if (globalThis.Chart) return Promise.resolve(globalThis.Chart);
  if (loading) return loading;
  loading = new Promise((resolve) => {
    if (!doc?.createElement) {
      resolve(null);
      return;
    }
    const existing = [...doc.querySelectorAll('script')].find((s) => (s.getAttribute('src') ?? '').endsWith(CHART_SRC));
    const script = existing ?? doc.createElement('script');
    script.addEventListener('load', () => resolve(globalThis.Chart ?? null));
    script.addEventListener('error', () => resolve(null));
    if (!existing) {
      script.src = CHART_SRC;
      doc.head.appendChild(script);
    } else if (globalThis.Chart) {
      resolve(globalThis.Chart);
    }
  });
  return loading;
}

const clockText = (ms, seconds = false) => (seconds ? timeOfDay(ms) : hourMinute(ms));

export function hasTemperatures(samples) {
  return samples.some((s) => typeof s.radio_2ghz_temp === 'number' || typeof s.radio_5ghz_temp === 'number');
}

// deps: t, document, console, now(), loadChart()
export function createTrendCharts(deps) {
  const { t } = deps;
  const doc = deps.document ?? globalThis.document;
  const log = deps.console ?? console;
  const now = deps.now ?? (() => Date.now());
  const loadChart = deps.loadChart ?? (() => loadChartJs(doc));
  const s = { refs: null, hours: 1, hidden: { latency: new Set(), drop: new Set(), temp: new Set() }, charts: {}, lastRefresh: 0, getSamples: () => [], drawing: 0 };

  const cssColour = (name, fallback) => {
    const value = doc?.defaultView?.getComputedStyle?.(doc.documentElement)?.getPropertyValue(name)?.trim();
    return value || fallback;
  };

  const windowSamples = (samples) => {
    const from = now() - s.hours * HOUR;
    return samples.filter((x) => x.t >= from);
  };

  function datasetsFor(key, samples) {
    const spec = TREND_CHARTS[key];
    return spec.series.map(([field, label, colour, fallback, suffix = ''], index) => ({
      label: `${t(label)}${suffix}`,
      data: chartSeries(samples, field, spec.factor),
      borderColor: cssColour(colour, fallback),
      backgroundColor: cssColour(colour, fallback),
      borderWidth: 1.5,
      pointRadius: 0,
      pointHoverRadius: 3,
      tension: 0.3,
      spanGaps: false,
      hidden: s.hidden[key].has(index),
    }));
  }

  function bandsPlugin() {
    return {
      id: 'routerTempBands',
      beforeDatasetsDraw(chart) {
        const { ctx, chartArea, scales } = chart;
        if (!chartArea || !scales.y) return;
        const bands = [[0, 55, '--color-temp-zone-good', 'rgba(52,211,153,0.08)'], [55, 70, '--color-temp-zone-warn', 'rgba(251,191,36,0.10)'],
          [70, 100, '--color-temp-zone-bad', 'rgba(239,68,68,0.10)']];
        ctx.save();
        for (const [lo, hi, name, fallback] of bands) {
          const top = scales.y.getPixelForValue(Math.min(hi, scales.y.max));
          const bottom = scales.y.getPixelForValue(Math.max(lo, scales.y.min));
          if (bottom <= top) continue;
          ctx.fillStyle = cssColour(name, fallback);
          ctx.fillRect(chartArea.left, top, chartArea.right - chartArea.left, bottom - top);
        }
        ctx.restore();
      },
    };
  }

  function options(key) {
    const spec = TREND_CHARTS[key];
    const end = now();
    return {
      animation: false,
      responsive: true,
      maintainAspectRatio: false,
      parsing: false,
      normalized: true,
      interaction: { mode: 'nearest', axis: 'x', intersect: false },
      plugins: {
        legend: { display: false },
        // Not drawn: it names the chart in its accessible description.
        title: { display: false, text: t(spec.label) },
        tooltip: { callbacks: { title: (items) => (items.length > 0 ? clockText(items[0].parsed.x, true) : '') } },
      },
      scales: {
        x: { type: 'linear', min: end - s.hours * HOUR, max: end, ticks: { maxTicksLimit: 7, callback: (v) => clockText(v) } },
        y: key === 'temp'
          ? { min: spec.min, max: spec.max, ticks: { stepSize: 10 }, title: { display: true, text: unitText(spec, t) } }
          : { beginAtZero: true, suggestedMax: spec.suggestedMax, title: { display: true, text: unitText(spec, t) } },
      },
    };
  }

  function drawLegend(key) {
    const host = s.refs?.[TREND_CHARTS[key].legend];
    if (!host) return;
    const items = TREND_CHARTS[key].series.map(([, label, colour, fallback, suffix = ''], index) => {
      const item = doc.createElement('button');
      item.type = 'button';
      item.className = 'trend-legend-item';
      item.dataset.chart = key;
      item.dataset.index = String(index);
      const swatch = doc.createElement('span');
      swatch.className = 'trend-swatch';
      swatch.style.background = cssColour(colour, fallback);
      item.append(swatch, doc.createTextNode(`${t(label)}${suffix}`));
      const off = s.hidden[key].has(index);
      item.style.opacity = off ? '0.3' : '1';
      item.style.textDecoration = off ? 'line-through' : 'none';
      return item;
    });
    host.replaceChildren(...items);
  }

  function showTemperature(samples) {
    const shown = hasTemperatures(samples);
    const canvas = s.refs?.trendTempCanvas;
    canvas?.closest?.('.trend-chart')?.classList.toggle('hidden', !shown);
    s.refs?.legendTemp?.classList.toggle('hidden', !shown);
    s.refs?.trendTempNote?.classList.toggle('hidden', shown);
    return shown;
  }

  async function draw(allSamples) {
    if (!s.refs) return;
    const samples = windowSamples(allSamples);
    const withTemps = showTemperature(samples);
    for (const key of Object.keys(TREND_CHARTS)) drawLegend(key);
    const run = ++s.drawing;
    const Chart = await loadChart();
    // A later draw or a destroy while the library loaded wins.
    if (!Chart || !s.refs || run !== s.drawing) return;
    destroyCharts();
    for (const key of Object.keys(TREND_CHARTS)) {
      if (key === 'temp' && !withTemps) continue;
      const canvas = s.refs[TREND_CHARTS[key].canvas];
      if (!canvas) continue;
      try {
        s.charts[key] = new Chart(canvas, {
          type: 'line',
          data: { datasets: datasetsFor(key, samples) },
          options: options(key),
          plugins: key === 'temp' ? [bandsPlugin()] : [],
        });
      } catch (error) {
        log.error('[Router] Chart failed:', error);
      }
    }
    s.lastRefresh = now();
  }

  // After each new sample: at most every 10 s (1 h window) or 30 s (longer windows).
  function refresh(allSamples) {
    const every = s.hours === 1 ? 10_000 : 30_000;
    if (now() - s.lastRefresh < every) return;
    const samples = windowSamples(allSamples);
    // The first refresh with enough samples draws the charts that are not there yet.
    if (Object.keys(s.charts).length === 0) {
      if (allSamples.length >= 2) draw(allSamples);
      return;
    }
    if (!s.charts.temp && hasTemperatures(samples)) {
      draw(allSamples);
      return;
    }
    s.lastRefresh = now();
    const end = now();
    for (const [key, chart] of Object.entries(s.charts)) {
      chart.data.datasets = datasetsFor(key, samples);
      chart.options.scales.x.min = end - s.hours * HOUR;
      chart.options.scales.x.max = end;
      chart.update('none');
    }
  }

  function destroy() {
    s.drawing += 1;
    destroyCharts();
  }

  function destroyCharts() {
    for (const chart of Object.values(s.charts)) {
      try {
        chart.destroy();
      } catch {
        // Already gone with its canvas.
      }
    }
    s.charts = {};
  }

  function bind(refs, getSamples) {
    s.refs = refs;
    s.getSamples = getSamples;
    for (const button of refs.trendTimePills?.querySelectorAll('[data-hours]') ?? []) {
      button.classList.toggle('active', Number(button.dataset.hours) === s.hours);
      button.addEventListener('click', () => {
        s.hours = Number(button.dataset.hours) || 1;
        for (const other of refs.trendTimePills.querySelectorAll('[data-hours]')) other.classList.toggle('active', other === button);
        draw(s.getSamples());
      });
    }
    for (const key of Object.keys(TREND_CHARTS)) {
      refs[TREND_CHARTS[key].legend]?.addEventListener('click', (event) => {
        const item = event.target.closest?.('[data-index]');
        if (!item) return;
        const index = Number(item.dataset.index);
        if (s.hidden[key].has(index)) s.hidden[key].delete(index);
        else s.hidden[key].add(index);
        drawLegend(key);
        const chart = s.charts[key];
        if (chart) {
          chart.data.datasets[index].hidden = s.hidden[key].has(index);
          chart.update('none');
        }
      });
    }
  }

  return { bind, draw, refresh, destroy, bandsPlugin, hours: () => s.hours, hidden: () => s.hidden, charts: () => s.charts };
}
