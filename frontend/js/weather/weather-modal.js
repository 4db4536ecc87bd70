// The weather modal opened from the strip's card: current conditions, a wind compass, one risk
// bar per factor with its effect on the link, and charts of the 24-hour history. Everything
// comes from the weather module; only the dew point and the compass direction are worked out here.
//
// deps: bus, t, weather (weather-module), translate(el), countUsage(name), Chart() -> Chart.js,
//   mount() -> Promise<element> (the modal's template), document, setInterval, clearInterval

import { mountTemplate } from '../core/template-loader.js';
import { createFloatingTip } from '../ui/floating-tip.js';
import { createFocusTrap } from '../ui/focus-trap.js';
import { withAlpha } from '../live/charts/chart-kit.js';
import {
  COMPASS, NONE, THRESHOLDS, compassIndex, convertTemp, convertWind, dewPoint, formatTemp, formatVisibility,
  formatWind, historySpan, hoursMinutes, iconFor, riskBar, riskValues, windLabel,
} from './weather-data.js';
import { numberText, percentText } from '../core/number-text.js';

export const REFRESH_MS = 2000;
const R = 65;
const FACTORS = ['rain', 'snow', 'wind', 'cloud'];
const TIP_KEYS = { rain: 'weather.tips.rain', snow: 'weather.tips.snow', wind: 'weather.tips.windRisk', cloud: 'weather.tips.cloudRisk' };
const NAME_KEYS = { rain: 'notifications.weatherRisk.rain', snow: 'notifications.weatherRisk.snow', wind: 'notifications.weatherRisk.wind', cloud: 'notifications.weatherRisk.cloud' };

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

// The modal's texts for a document.
export function modalTexts(doc, { tempUnit, windUnit }, t) {
  const main = doc?.main ?? {};
  const condition = doc?.weather?.[0];
  const deg = doc?.wind?.deg;
  const dew = dewPoint(main.temp, main.humidity);
  return {
    icon: iconFor(condition?.icon),
    temp: formatTemp(main.temp, tempUnit),
    feelsLike: formatTemp(main.feels_like, tempUnit),
    sunrise: isNum(doc?.sys?.sunrise) ? hoursMinutes(doc.sys.sunrise * 1000) : null,
    sunset: isNum(doc?.sys?.sunset) ? hoursMinutes(doc.sys.sunset * 1000) : null,
    range: isNum(main.temp_min) && isNum(main.temp_max)
      ? `${formatTemp(main.temp_min, tempUnit)} \u2013 ${formatTemp(main.temp_max, tempUnit)}` : null,
    place: doc?.name || t('weatherModal.currentConditions'),
    humidity: isNum(main.humidity) ? percentText(main.humidity, 0) : NONE,
    pressure: isNum(main.pressure) ? `${numberText(main.pressure, 0)} hPa` : NONE,
    visibility: formatVisibility(doc?.visibility, t),
    clouds: isNum(doc?.clouds?.all) ? percentText(doc.clouds.all, 0) : NONE,
    dewPoint: dew === null ? NONE : formatTemp(dew, tempUnit),
    windSpeed: formatWind(doc?.wind?.speed, windUnit),
    windDirection: isNum(deg) ? `${t(`weather.compass.${COMPASS[compassIndex(deg)]}`)} (${Math.round(deg)}\u00B0)` : NONE,
    windGust: isNum(doc?.wind?.gust) ? formatWind(doc.wind.gust, windUnit) : NONE,
    windDeg: isNum(deg) ? deg : null,
  };
}

// The bars of the risk panel: label, width, colour, markers with their tips, impact caption.
export function riskRows(doc, windUnit, t) {
  const values = riskValues(doc);
  return FACTORS.map((type) => {
    const value = values[type];
    const bar = riskBar(type, value);
    const label = type === 'wind' ? formatWind(value, windUnit)
      : type === 'cloud' ? percentText(value, 0) : `${numberText(value, 1)} mm/h`;
    const { warning, danger } = THRESHOLDS[type];
    const tipValue = (v) => (type === 'wind' ? convertWind(v, windUnit) : v);
    const markers = bar.markers.map((m) => ({
      ...m,
      tip: t(`weatherModal.tips.${type}${m.level === 'warning' ? 'Warning' : 'Danger'}`, {
        value: tipValue(m.level === 'warning' ? warning : danger), unit: windLabel(windUnit),
      }),
    }));
    const impact = type !== 'cloud' && bar.level !== 'normal' ? t(`weatherModal.impact.${type}.${bar.level}`) : '';
    return { type, label, ...bar, markers, impact };
  });
}

// The first theme variable that is set, else the fallback.
function themeColour(doc, names, fallback) {
  const style = doc?.defaultView?.getComputedStyle?.(doc.documentElement);
  for (const name of [names].flat()) {
    const value = style?.getPropertyValue?.(name)?.trim();
    if (value) return value;
  }
  return fallback;
}

export function drawCompass(canvas, deg, doc = globalThis.document) {
  const ctx = canvas?.getContext?.('2d');
  if (!ctx) return;
  const colours = {
    tick: themeColour(doc, ['--color-border', '--border'], '#cbd5e1'),
    ring: themeColour(doc, ['--color-text-secondary', '--fg-muted'], '#64748b'),
    north: themeColour(doc, ['--color-text-primary', '--fg'], '#1e293b'),
    arrow: themeColour(doc, ['--color-accent', '--accent'], '#2ba4a4'),
  };
  const cx = canvas.width / 2;
  const cy = canvas.height / 2;
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.lineWidth = 1.5;
  ctx.strokeStyle = colours.ring;
  for (const radius of [R, 0.6 * R]) {
    ctx.beginPath();
    ctx.arc(cx, cy, radius, 0, Math.PI * 2);
    ctx.stroke();
  }
  ctx.font = '500 16px sans-serif';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  [['N', 0], ['E', 90], ['S', 180], ['W', 270]].forEach(([letter, angle]) => {
    const a = (angle * Math.PI) / 180;
    const sx = Math.sin(a);
    const sy = -Math.cos(a);
    ctx.fillStyle = letter === 'N' ? colours.north : colours.ring;
    ctx.fillText(letter, cx + sx * 79, cy + sy * 79);
    ctx.strokeStyle = colours.tick;
    ctx.beginPath();
    ctx.moveTo(cx + sx * 61, cy + sy * 61);
    ctx.lineTo(cx + sx * 67, cy + sy * 67);
    ctx.stroke();
  });
  if (isNum(deg)) {
    const a = (deg * Math.PI) / 180;
    const len = 0.75 * R;
    const tx = cx + Math.sin(a) * len;
    const ty = cy - Math.cos(a) * len;
    ctx.strokeStyle = colours.arrow;
    ctx.fillStyle = colours.arrow;
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.moveTo(cx, cy);
    ctx.lineTo(tx, ty);
    ctx.stroke();
    const back = Math.atan2(cy - ty, cx - tx);
    ctx.beginPath();
    ctx.moveTo(tx, ty);
    ctx.lineTo(tx + 10 * Math.cos(back + 0.4), ty + 10 * Math.sin(back + 0.4));
    ctx.lineTo(tx + 10 * Math.cos(back - 0.4), ty + 10 * Math.sin(back - 0.4));
    ctx.closePath();
    ctx.fill();
  }
  ctx.fillStyle = colours.arrow;
  ctx.beginPath();
  ctx.arc(cx, cy, 4, 0, Math.PI * 2);
  ctx.fill();
}

const SERIES = {
  temp: ['--color-chart-temperature', '#f97316'],
  humidity: ['--color-chart-humidity', '#60a5fa'],
  wind: ['--color-chart-wind', '#22d3ee'],
  pressure: ['--color-chart-pressure', '#a78bfa'],
};

function chartColours(doc) {
  return {
    grid: themeColour(doc, '--color-chart-grid', 'rgba(255,255,255,0.06)'),
    axis: themeColour(doc, '--color-chart-axis', '#9ca3af'),
    tooltipBg: themeColour(doc, '--color-chart-tooltip-bg', 'rgba(17,24,39,0.95)'),
    tooltipText: themeColour(doc, '--color-chart-tooltip-text', '#f3f4f6'),
    tooltipBorder: themeColour(doc, '--color-chart-tooltip-border', '#374151'),
    series: (kind) => themeColour(doc, SERIES[kind][0], SERIES[kind][1]),
  };
}

function chartConfig(kind, colours, labelOf) {
  const colour = colours.series(kind);
  const y = { ticks: { maxTicksLimit: 4, color: colours.axis }, grid: { color: colours.grid } };
  if (kind === 'humidity') Object.assign(y, { min: 0, max: 100, beginAtZero: true });
  if (kind === 'wind') y.beginAtZero = true;
  return {
    type: 'line',
    data: { datasets: [{ data: [], borderColor: colour, backgroundColor: withAlpha(colour, 0.1), fill: true, tension: 0.3, pointRadius: 0, pointHoverRadius: 6, borderWidth: 1.5 }] },
    options: {
      animation: false, responsive: true, maintainAspectRatio: false, parsing: false,
      interaction: { mode: 'index', intersect: false },
      plugins: {
        legend: { display: false },
        tooltip: {
          backgroundColor: colours.tooltipBg, titleColor: colours.tooltipText, bodyColor: colours.tooltipText,
          borderColor: colours.tooltipBorder, borderWidth: 1,
          callbacks: { title: (items) => hoursMinutes(items[0]?.parsed?.x), label: (item) => labelOf(item.parsed.y) },
        },
      },
      scales: {
        x: { type: 'time', time: { unit: 'hour', displayFormats: { hour: 'HH:mm' } }, ticks: { maxTicksLimit: 6, color: colours.axis }, grid: { color: colours.grid } },
        y,
      },
    },
  };
}

export function createWeatherModal({
  bus, t, weather, translate = () => {}, countUsage = () => {}, Chart = () => globalThis.Chart,
  mount = () => mountTemplate('modals/weather-modal'), document: doc = globalThis.document,
  setInterval: every = globalThis.setInterval, clearInterval: stopEvery = globalThis.clearInterval,
}) {
  let element = null;
  let wired = false;
  let timer = null;
  let charts = null;
  let open = false;
  let trap = null;
  const ref = (name) => element?.querySelector(`[data-ref="${name}"]`) ?? null;
  const tips = createFloatingTip({
    tip: () => ref('tooltip'),
    textOf: (target) => target.dataset.tip || (target.dataset.tipKey ? t(target.dataset.tipKey) : ''),
    view: doc.defaultView,
  });
  const setText = (name, text) => { const el = ref(name); if (el) el.textContent = text; };

  const onKey = (event) => { if (event.key === 'Escape') close(); };

  function close() {
    if (!open) return;
    open = false;
    element?.classList.add('hidden');
    if (timer !== null) stopEvery(timer);
    timer = null;
    destroyCharts();
    doc.removeEventListener('keydown', onKey);
    trap?.deactivate();
    tips.hide();
  }

  function destroyCharts() {
    for (const chart of Object.values(charts ?? {})) {
      try { chart.destroy(); } catch { /* already gone */ }
    }
    charts = null;
  }

  function createCharts() {
    const C = Chart();
    if (!C) return;
    const { windUnit } = weather.units();
    const colours = chartColours(doc);
    const make = (kind, canvas, labelOf) => new C(ref(canvas), chartConfig(kind, colours, labelOf));
    try {
      charts = {
        temp: make('temp', 'chartTemp', (v) => `${numberText(v, 1)}\u00B0`),
        humidity: make('humidity', 'chartHumidity', (v) => percentText(v, 0)),
        wind: make('wind', 'chartWind', (v) => `${numberText(v, 1)} ${windLabel(weather.units().windUnit)}`),
        pressure: make('pressure', 'chartPressure', (v) => `${numberText(v, 0)} hPa`),
      };
    } catch (error) {
      globalThis.console?.warn?.('[WeatherModal] Charts unavailable:', error);
      destroyCharts();
    }
    return windUnit;
  }

  function renderHistory() {
    const list = weather.history();
    const empty = list.length === 0;
    ref('historyEmpty')?.classList.toggle('hidden', !empty);
    ref('historyGrid')?.classList.toggle('hidden', empty);
    const { tempUnit, windUnit } = weather.units();
    const doc0 = weather.current();
    setText('nowTemp', formatTemp(doc0?.main?.temp, tempUnit));
    setText('nowHumidity', isNum(doc0?.main?.humidity) ? percentText(doc0.main.humidity, 0) : NONE);
    setText('nowWind', formatWind(doc0?.wind?.speed, windUnit));
    setText('nowPressure', isNum(doc0?.main?.pressure) ? `${numberText(doc0.main.pressure, 0)} hPa` : NONE);
    if (!charts) return;
    const series = {
      temp: list.filter((e) => isNum(e.temp)).map((e) => ({ x: e.ts, y: convertTemp(e.temp, tempUnit) })),
      humidity: list.filter((e) => isNum(e.humidity)).map((e) => ({ x: e.ts, y: e.humidity })),
      wind: list.map((e) => ({ x: e.ts, y: convertWind(e.windSpeed, windUnit) })),
      pressure: list.filter((e) => isNum(e.pressure)).map((e) => ({ x: e.ts, y: e.pressure })),
    };
    const top = Math.max(0, ...series.wind.map((p) => p.y));
    charts.wind.options.scales.y.suggestedMax = top === 0 ? 10 : Math.ceil(top * 1.15);
    for (const [kind, chart] of Object.entries(charts)) {
      chart.data.datasets[0].data = series[kind];
      chart.update('none');
    }
  }

  function renderRisk() {
    const doc0 = weather.current();
    const { windUnit } = weather.units();
    const level = weather.riskAssessment().level;
    const badge = ref('riskBadge');
    if (badge) {
      badge.textContent = t(`weatherModal.riskBadge.${level}`);
      badge.dataset.level = level;
    }
    const host = ref('bars');
    if (!host) return;
    host.replaceChildren();
    for (const row of riskRows(doc0, windUnit, t)) {
      const item = doc.createElement('div');
      item.className = 'weather-risk-row';
      item.dataset.type = row.type;
      const head = doc.createElement('div');
      head.className = 'weather-risk-head weather-tip-target';
      head.dataset.tipKey = TIP_KEYS[row.type];
      const name = doc.createElement('span');
      name.textContent = t(NAME_KEYS[row.type]);
      const value = doc.createElement('span');
      value.className = 'weather-risk-value';
      value.textContent = row.label;
      head.append(name, value);
      const track = doc.createElement('div');
      track.className = 'weather-risk-track';
      const fill = doc.createElement('div');
      fill.className = `weather-risk-fill is-${row.colour}`;
      fill.style.width = row.width;
      track.append(fill);
      for (const marker of row.markers) {
        const m = doc.createElement('span');
        m.className = `weather-risk-marker is-${marker.level} weather-tip-target`;
        m.style.left = marker.at;
        m.dataset.tip = marker.tip;
        track.append(m);
      }
      const impact = doc.createElement('div');
      impact.className = `weather-risk-impact is-${row.level === 'danger' ? 'error' : 'warning'}`;
      impact.textContent = row.impact;
      impact.classList.toggle('hidden', !row.impact);
      item.append(head, track, impact);
      host.append(item);
    }
  }

  function render() {
    const current = weather.current();
    if (!element || !current) return;
    const texts = modalTexts(current, weather.units(), t);
    for (const key of ['icon', 'temp', 'feelsLike', 'place', 'humidity', 'pressure', 'visibility', 'clouds', 'dewPoint', 'windSpeed', 'windDirection', 'windGust']) {
      setText(key, texts[key]);
    }
    setText('condition', weather.conditionText(current.weather?.[0]));
    for (const key of ['sunrise', 'sunset', 'range']) {
      setText(key, texts[key] ?? '');
      ref(`${key}Line`)?.classList.toggle('hidden', texts[key] === null);
    }
    drawCompass(ref('compass'), texts.windDeg, doc);
    renderRisk();
    renderHistory();
    setText('lastUpdated', t('weatherModal.lastUpdated', { time: hoursMinutes(Date.now()) }));
    const { count, span } = historySpan(weather.history(), t);
    setText('count', count);
    setText('span', span);
    wireTips();
  }

  function wireTips() {
    tips.wire(element.querySelectorAll('.weather-tip-target'));
  }

  async function show() {
    if (!weather.current()) return;
    if (!element) {
      element = await mount();
      if (!element) return;
      translate(element);
    }
    if (!wired) {
      wired = true;
      ref('backdrop')?.addEventListener('click', close);
      ref('close')?.addEventListener('click', close);
      trap = createFocusTrap(element);
    }
    element.classList.remove('hidden');
    open = true;
    trap.activate();
    countUsage('weather_modal_opened');
    destroyCharts();
    createCharts();
    render();
    if (timer !== null) stopEvery(timer);
    timer = every(() => render(), REFRESH_MS);
    doc.addEventListener('keydown', onKey);
  }

  bus?.on?.('weather-card:detail-click', () => { show(); });
  bus?.on?.('theme:change', () => {
    if (!open) return;
    destroyCharts();
    createCharts();
    render();
  });

  return { show, close, isOpen: () => open, render };
}
