// The ping dashboard (view `network`): summary bar, sortable and filterable table, pinned side
// card with a mini chart, and the charts tab with regional and pinned latency over a range.
// It only draws what the ping module holds; the 6 h and 24 h ranges come from bucketed queries.

import { REGIONS, classifyPingRegion } from './ping-region.js';
import { serviceText } from './ping-module.js';
import { html, raw } from '../core/html.js';
import { hourMinute, timeOfDay } from '../core/time-text.js';
import { numberText, percentText } from '../core/number-text.js';
import { invokeJson } from '../commands.js';

export const REGION_COLOURS = { EU: '#3b82f6', 'US-East': '#22c55e', 'US-West': '#f97316', 'Asia-Pacific': '#a855f7', Other: '#6b7280' };
export const PINNED_COLOURS = ['#06b6d4', '#10b981', '#f59e0b', '#ec4899', '#8b5cf6', '#14b8a6'];
export const CUSTOM_COLOUR = '#22d3ee';
const REGION_KEYS = { EU: 'ping.region.eu', 'US-East': 'ping.region.usEast', 'US-West': 'ping.region.usWest', 'Asia-Pacific': 'ping.region.asiaPacific', Other: 'ping.region.other' };
const LEGEND_CAPTIONS = { EU: 'EU', 'US-East': 'US-E', 'US-West': 'US-W', 'Asia-Pacific': 'APAC' };
const SNAPSHOT = { 360: { bucket: 60_000, every: 30_000 }, 1440: { bucket: 300_000, every: 120_000 } };
const RANGES = [15, 30, 60, 360, 1440];
const LIVE_GAP_MS = 90_000;

export const pinnedColour = (index) => PINNED_COLOURS[index % PINNED_COLOURS.length];
const pinIcon = (filled) => raw(`<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M5 1h6l-1 5 3 3H9v6l-1 1-1-1V9H3l3-3z" fill="${filled ? 'currentColor' : 'none'}" stroke="currentColor" stroke-width="1.2" stroke-linejoin="round"/></svg>`);
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

// The class's accessible label is the table's `ping.latencyClass.<name>`.
export function latencyClass(latency) {
  if (!isNum(latency)) return { name: 'none', colour: 'var(--fg-muted, #9ca3af)', icon: '✕' };
  if (latency < 50) return { name: 'good', colour: 'var(--color-success, #22c55e)', icon: '●' };
  if (latency < 100) return { name: 'fair', colour: 'var(--color-warning, #eab308)', icon: '▬' };
  if (latency < 200) return { name: 'slow', colour: '#f97316', icon: '▲' };
  return { name: 'poor', colour: 'var(--color-error, #ef4444)', icon: '◆' };
}

export function trendOf(history) {
  const answered = (history ?? []).filter((h) => isNum(h.latencyMs));
  if ((history ?? []).length < 2 || answered.length < 2) return 'stable';
  const d = answered[answered.length - 1].latencyMs - answered[answered.length - 2].latencyMs;
  if (d > 5) return 'rising';
  if (d < -5) return 'falling';
  return 'stable';
}

export function sortRows(rows, column, ascending, locale) {
  const dir = ascending ? 1 : -1;
  return [...rows].sort((a, b) => {
    const x = a[column];
    const y = b[column];
    if (column === 'latencyMs') {
      const xm = !isNum(x);
      const ym = !isNum(y);
      if (xm || ym) return xm && ym ? 0 : xm ? 1 : -1;
      return (x - y) * dir;
    }
    if (typeof x === 'string' && typeof y === 'string') return x.localeCompare(y, locale) * dir;
    return ((Number(x) || 0) - (Number(y) || 0)) * dir;
  });
}

// Inserts a point without value 1 ms after the first of two points further apart than the threshold.
export function gapBreak(points, threshold) {
  if (points.length < 2) return points;
  const out = [points[0]];
  for (let i = 1; i < points.length; i++) {
    if (points[i].x - points[i - 1].x > threshold) out.push({ x: points[i - 1].x + 1, y: null });
    out.push(points[i]);
  }
  return out;
}

export function summaryOf(results) {
  const all = [...results.values()];
  const reachable = all.filter((r) => isNum(r.latencyMs));
  let best = null;
  for (const r of reachable) {
    const service = String(r.service ?? '').toLowerCase();
    if (service.includes('your starlink') || service.includes('starlink router')) continue;
    if (!best || r.latencyMs < best.latencyMs) best = r;
  }
  const avg = reachable.length ? reachable.reduce((a, r) => a + r.latencyMs, 0) / reachable.length : null;
  return { best, avg, reachable: reachable.length, total: all.length };
}

// deps: ping (the ping module), config { getCustomPingTargets, getPinnedPingTargets, togglePinnedPingTarget },
// invoke, t, locale(), live { terminalId() }, Chart (the charting library or null), document, now(),
// setInterval/clearInterval, requestAnimationFrame, isVisible().
export function createPingDashboard(deps) {
  const { ping, config, t } = deps;
  const doc = deps.document ?? globalThis.document;
  const now = deps.now ?? (() => Date.now());
  const setI = deps.setInterval ?? globalThis.setInterval.bind(globalThis);
  const clearI = deps.clearInterval ?? globalThis.clearInterval.bind(globalThis);
  const frame = deps.requestAnimationFrame ?? ((fn) => (globalThis.requestAnimationFrame ? globalThis.requestAnimationFrame(fn) : setTimeout(fn, 0)));
  const ChartLib = () => deps.Chart ?? globalThis.Chart ?? null;
  const locale = () => deps.locale?.() ?? 'en-GB';
  const v = { sort: 'latencyMs', ascending: true, filter: '', range: 15, snapshot: false, snapshotTimer: null, summaryTimer: null, regional: null, pinned: null, mini: null, wired: false };
  const byId = (id) => doc?.getElementById(id) ?? null;

  const pinnedKeys = () => config.getPinnedPingTargets() ?? [];
  const customAddresses = () => new Set((config.getCustomPingTargets() ?? []).map((c) => c.address));
  const targetLabel = (r) => (r.location ? `${serviceText(r, t)} (${r.location})` : serviceText(r, t));

  // ---- Summary ----

  function drawSummary() {
    const best = byId('ping-best');
    if (!best) return;
    const sum = summaryOf(ping.getPingResults());
    best.innerHTML = sum.best
      ? html`<span style="color:var(--color-success, #22c55e)">${serviceText(sum.best, t)}</span> ${numberText(sum.best.latencyMs, 0)}${t('utils.units.ms')}` : '—';
    byId('ping-avg').textContent = sum.avg === null ? '—' : `${numberText(sum.avg, 0)}${t('utils.units.ms')}`;
    byId('ping-reachable').textContent = `${numberText(sum.reachable)}/${numberText(sum.total)}`;
    const updated = byId('ping-updated');
    if (ping.isRoundRunning()) updated.textContent = t('ping.pinging');
    else if (ping.lastUpdate() !== null) {
      const seconds = Math.floor((now() - ping.lastUpdate()) / 1000);
      updated.textContent = seconds < 5 ? t('common.justNow') : t('common.nSecondsAgo', { n: seconds });
    }
  }

  function startSummaryTimer() {
    stopSummaryTimer();
    drawSummary();
    v.summaryTimer = setI(drawSummary, 1000);
  }

  function stopSummaryTimer() {
    if (v.summaryTimer !== null) clearI(v.summaryTimer);
    v.summaryTimer = null;
  }

  // ---- Table ----

  function drawTable() {
    const body = byId('ping-table-body');
    if (!body) return;
    const banner = byId('ping-error-banner');
    const error = ping.lastError();
    if (banner) {
      banner.classList.toggle('hidden', !error);
      if (error) {
        banner.textContent = error.includes('Connection failed') ? t('ping.errorConnectionFailed')
          : error.includes('timed out') ? t('ping.errorTimedOut') : error;
      }
    }
    const all = [...ping.getPingResults().values()];
    const rows = sortRows(all.filter((r) => !v.filter || `${serviceText(r, t)} ${r.location} ${r.address}`.toLowerCase().includes(v.filter)), v.sort, v.ascending, locale());
    if (!rows.length) {
      const key = v.filter ? 'ping.noTargetsMatch' : error ? 'ping.unableToFetch' : 'ping.emptyState';
      body.innerHTML = html`<tr><td colspan="7" class="ping-table-note">${t(key)}</td></tr>`;
      drawPinnedList();
      return;
    }
    const pinned = pinnedKeys();
    const customs = customAddresses();
    body.innerHTML = html`${rows.map((r) => {
      const isPinned = pinned.includes(r.key);
      const isCustom = customs.has(r.key);
      const cls = latencyClass(r.latencyMs);
      const classLabel = t(`ping.latencyClass.${cls.name}`);
      const trend = trendOf(ping.histories().get(r.key));
      const trendCell = trend === 'rising' ? html`<span style="color:var(--color-error, #ef4444)">↑</span>`
        : trend === 'falling' ? html`<span style="color:var(--color-success, #22c55e)">↓</span>` : html`<span class="text-muted">━</span>`;
      const pinTitle = t(isPinned ? 'ping.unpinFromChart' : 'ping.pinToChart');
      const drop = percentText(isNum(r.dropRate) ? r.dropRate * 100 : 0, 1);
      const service = isCustom
        ? html`<td data-privacy="sensitive">${serviceText(r, t)} <span class="ping-custom-dot">●</span></td>` : html`<td>${serviceText(r, t)}</td>`;
      return html`<tr class="ping-row${isCustom ? ' is-custom' : ''}${isPinned ? ' is-pinned' : ''}" data-key="${r.key}">${[
        html`<td><button type="button" class="ping-pin${isPinned ? ' pinned' : ''}" title="${pinTitle}" aria-label="${pinTitle}">${pinIcon(isPinned)}</button></td>`,
        service,
        html`<td>${r.location || '—'}</td>`,
        html`<td class="ping-latency" style="color:${cls.colour}">${isNum(r.latencyMs) ? numberText(r.latencyMs, 1) : '—'}</td>`,
        html`<td>${drop}</td>`,
        html`<td><span style="color:${cls.colour}" aria-label="${classLabel}" title="${classLabel}">${cls.icon}</span></td>`,
        html`<td>${trendCell}</td>`,
      ]}</tr>`;
    })}`;
    drawPinnedList();
  }

  function toggleSort(column) {
    if (v.sort === column) v.ascending = !v.ascending;
    else {
      v.sort = column;
      v.ascending = true;
    }
    for (const th of doc.querySelectorAll('#ping-table th[data-sort]')) {
      if (th.dataset.caption === undefined) th.dataset.caption = th.textContent;
      const current = th.dataset.sort === v.sort;
      th.classList.toggle('sorted', current);
      th.textContent = current ? `${th.dataset.caption} ${v.ascending ? '▲' : '▼'}` : th.dataset.caption;
    }
    drawTable();
  }

  function setFilter(text) {
    v.filter = String(text ?? '').toLowerCase();
    drawTable();
  }

  async function onTableClick(event) {
    const button = event.target.closest('.ping-pin');
    if (!button) return;
    const key = button.closest('tr')?.dataset.key;
    if (!key) return;
    try {
      await config.togglePinnedPingTarget(key);
    } catch (error) {
      console.warn('[Ping] Pinning failed:', error);
    }
    drawTable();
    updateCharts();
  }

  // ---- Pinned card ----

  function drawPinnedList() {
    const list = byId('ping-pinned-list');
    if (!list) return;
    const keys = pinnedKeys();
    const note = byId('ping-pinned-note');
    note?.classList.toggle('hidden', keys.length > 0);
    const results = ping.getPingResults();
    list.innerHTML = html`${keys.map((key, i) => {
      const r = results.get(key);
      if (!r) return '';
      const cls = latencyClass(r.latencyMs);
      const value = isNum(r.latencyMs) ? html`<span style="color:${cls.colour}">${numberText(r.latencyMs, 0)}${t('utils.units.ms')}</span>` : html`<span class="text-muted">—</span>`;
      const dot = html`<span class="ping-dot" style="background:${pinnedColour(i)}"></span>`;
      return html`<li class="ping-pinned-item${isNum(r.latencyMs) ? '' : ' dimmed'}" data-key="${key}">${dot}<span class="ping-pinned-name">${targetLabel(r)}</span>${value}</li>`;
    })}`;
    createMiniChart();
  }

  function timeScale(min, max, ticks) {
    return { type: 'time', min, max, ticks: { maxTicksLimit: ticks, maxRotation: 0, color: '#9ca3af', font: { size: 9 } }, time: { displayFormats: { minute: 'HH:mm', hour: 'HH:mm' } }, grid: { color: '#374151', lineWidth: 0.5 }, adapters: { date: { locale: locale() } } };
  }

  function createMiniChart() {
    const Chart = ChartLib();
    const canvas = byId('ping-mini-chart');
    if (!Chart || !canvas) return;
    v.mini?.destroy?.();
    const results = ping.getPingResults();
    const datasets = pinnedKeys().map((key, i) => {
      const history = ping.histories().get(key);
      if (!results.has(key) || !history?.length) return null;
      return {
        label: targetLabel(results.get(key)), borderColor: pinnedColour(i), backgroundColor: `${pinnedColour(i)}20`,
        data: history.filter((h) => isNum(h.latencyMs)).map((h) => ({ x: h.timestamp, y: h.latencyMs })),
        borderWidth: 1.5, tension: 0.3, pointRadius: 0,
      };
    }).filter(Boolean);
    try {
      v.mini = new Chart(canvas, {
        type: 'line', data: { datasets },
        options: {
          animation: false, responsive: true, maintainAspectRatio: false,
          scales: {
            x: { type: 'time', ticks: { maxTicksLimit: 3, color: '#9ca3af', font: { size: 9 } }, time: { displayFormats: { minute: 'HH:mm', hour: 'HH:mm' } }, grid: { display: false } },
            y: { position: 'right', beginAtZero: true, suggestedMax: 200, ticks: { maxTicksLimit: 3, color: '#9ca3af', font: { size: 9 } } },
          },
          plugins: {
            legend: { display: false },
            tooltip: { callbacks: {
              title: (items) => hourMinute(items[0]?.parsed?.x ?? 0, locale()),
              label: (item) => ` ${numberText(item.parsed.y, 0)}${t('utils.units.ms')}`,
            } },
          },
        },
      });
    } catch (error) {
      console.warn('[Ping] Mini chart failed:', error);
    }
  }

  // ---- Charts ----

  function chartOptions(min, max) {
    return {
      animation: false, responsive: true, maintainAspectRatio: false, interaction: { mode: 'index', intersect: false },
      elements: { point: { radius: 0, hoverRadius: 4 } },
      scales: {
        x: timeScale(min, max, 6),
        y: { beginAtZero: true, suggestedMax: 200, grace: '10%', ticks: { maxTicksLimit: 8, color: '#9ca3af', font: { size: 9 }, callback: (value) => `${numberText(value, Number.isInteger(value) ? 0 : 1)}${t('utils.units.ms')}` }, grid: { color: '#374151', lineWidth: 0.5 } },
      },
      plugins: {
        legend: { display: false },
        tooltip: {
          itemSort: (a, b) => (b.parsed.y ?? 0) - (a.parsed.y ?? 0),
          callbacks: {
            title: (items) => timeOfDay(items[0]?.parsed?.x ?? 0, locale()),
            label: (item) => `${item.dataset.label}: ${numberText(Number(item.parsed.y), 1)}${t('utils.units.ms')}`,
          },
        },
      },
    };
  }

  function createPingCharts() {
    const Chart = ChartLib();
    if (!Chart) return false;
    let created = false;
    const start = now() - v.range * 60_000;
    const regionalCanvas = byId('ping-chart-regional');
    if (!v.regional && regionalCanvas) {
      v.regional = new Chart(regionalCanvas, {
        type: 'line',
        data: { datasets: REGIONS.map((region) => ({ label: t(REGION_KEYS[region]), borderColor: REGION_COLOURS[region], backgroundColor: `${REGION_COLOURS[region]}20`, borderWidth: 2, tension: 0.3, fill: false, pointRadius: 0, spanGaps: false, data: [] })) },
        options: chartOptions(start, now()),
      });
      created = true;
    }
    const pinnedCanvas = byId('ping-chart-pinned');
    if (!v.pinned && pinnedCanvas) {
      v.pinned = new Chart(pinnedCanvas, { type: 'line', data: { datasets: [] }, options: chartOptions(start, now()) });
      created = true;
    }
    if (created) Promise.resolve(ping.oneTimeCatchUp?.()).catch(() => {});
    return created;
  }

  function setAxis(chart, from, to) {
    if (!chart) return;
    chart.options.scales.x.min = from;
    chart.options.scales.x.max = to;
  }

  function drawLegend(id, entries) {
    const box = byId(id);
    if (!box) return;
    box.innerHTML = html`${entries.map(({ caption, colour, value }) => html`<span class="ping-legend-entry"><span class="ping-dot" style="background:${colour}"></span>${caption} <b>${value}</b></span>`)}`;
  }

  function pinnedLines(pointsFor) {
    const results = ping.getPingResults();
    const lines = [];
    pinnedKeys().forEach((key, i) => {
      const r = results.get(key);
      if (!r) return;
      lines.push({ label: targetLabel(r), colour: pinnedColour(i), points: pointsFor(key) });
    });
    for (const custom of config.getCustomPingTargets() ?? []) {
      lines.push({ label: t('ping.customLine', { name: custom.label || custom.address }), colour: CUSTOM_COLOUR, points: pointsFor(custom.address) });
    }
    return lines;
  }

  function drawPinnedChart(lines, gap, from, to) {
    const latest = (points) => {
      const last = [...points].reverse().find((p) => isNum(p.y));
      return last ? `${numberText(last.y, 0)}${t('utils.units.ms')}` : '—';
    };
    drawLegend('ping-pinned-legend', lines.map((l) => ({ caption: l.label, colour: l.colour, value: latest(l.points) })));
    byId('ping-pinned-empty')?.classList.toggle('hidden', lines.length > 0);
    if (!v.pinned) return;
    v.pinned.data.datasets = lines.map((l) => ({ label: l.label, borderColor: l.colour, backgroundColor: `${l.colour}20`, borderWidth: 1.5, tension: 0.3, pointRadius: 0, spanGaps: false, data: gapBreak(l.points, gap) }));
    setAxis(v.pinned, from, to);
    v.pinned.update('none');
  }

  function updateCharts() {
    const to = now();
    const regional = ping.regional();
    // The regions' names follow the language (the tooltip shows them).
    if (v.regional) REGIONS.forEach((region, i) => { v.regional.data.datasets[i].label = t(REGION_KEYS[region]); });
    if (!v.snapshot) {
      const from = to - v.range * 60_000;
      if (v.regional) {
        REGIONS.forEach((region, i) => {
          const points = regional[region].filter((e) => e.timestamp >= from).map((e) => ({ x: e.timestamp, y: e.avgLatency }));
          v.regional.data.datasets[i].data = gapBreak(points, LIVE_GAP_MS);
        });
        setAxis(v.regional, from, to);
        v.regional.update('none');
      }
      const histories = ping.histories();
      drawPinnedChart(pinnedLines((key) => (histories.get(key) ?? []).filter((h) => isNum(h.latencyMs) && h.timestamp >= from).map((h) => ({ x: h.timestamp, y: h.latencyMs }))), LIVE_GAP_MS, from, to);
    }
    drawLegend('ping-regional-legend', REGIONS.map((region) => {
      const last = regional[region][regional[region].length - 1];
      return { caption: LEGEND_CAPTIONS[region] ?? t('ping.regionOther'), colour: REGION_COLOURS[region], value: last ? `${numberText(last.avgLatency, 0)}${t('utils.units.ms')}` : '—' };
    }));
    createMiniChart();
    drawPinnedList();
  }

  async function refreshPingSnapshotCharts() {
    const id = deps.live?.terminalId?.();
    const snap = SNAPSHOT[v.range];
    if (!id || !snap) return;
    const to = now();
    const from = to - v.range * 60_000;
    try {
      const rows = await invokeJson('query_ping_samples_bucketed_cmd', { deviceId: id, fromTs: from, toTs: to, bucketMs: snap.bucket }, deps.invoke);
      const gap = snap.bucket * 2.5;
      const buckets = new Map();
      for (const row of rows ?? []) {
        if (!buckets.has(row.bucketTs)) buckets.set(row.bucketTs, []);
        buckets.get(row.bucketTs).push(row);
      }
      const regionPoints = Object.fromEntries(REGIONS.map((r) => [r, []]));
      for (const [bucketTs, group] of buckets) {
        const per = new Map();
        for (const row of group) {
          if (!isNum(row.avgLatencyMs)) continue;
          const region = classifyPingRegion({ location: row.location, service: row.service, address: row.targetKey });
          if (!per.has(region)) per.set(region, []);
          per.get(region).push(row.avgLatencyMs);
        }
        for (const [region, values] of per) regionPoints[region].push({ x: bucketTs, y: values.reduce((a, b) => a + b, 0) / values.length });
      }
      if (v.regional) {
        REGIONS.forEach((region, i) => { v.regional.data.datasets[i].data = gapBreak(regionPoints[region], gap); });
        setAxis(v.regional, from, to);
        v.regional.update('none');
      }
      const byKey = new Map();
      for (const row of rows ?? []) {
        if (!isNum(row.avgLatencyMs)) continue;
        if (!byKey.has(row.targetKey)) byKey.set(row.targetKey, []);
        byKey.get(row.targetKey).push({ x: row.bucketTs, y: row.avgLatencyMs });
      }
      drawPinnedChart(pinnedLines((key) => byKey.get(key) ?? []), gap, from, to);
    } catch (error) {
      ping.reportError?.('refreshPingSnapshotCharts', error);
    }
  }

  function setTimeRange(range) {
    if (!RANGES.includes(range) || range === v.range) return;
    v.range = range;
    for (const b of doc.querySelectorAll('.ping-range')) b.classList.toggle('active', Number(b.dataset.range) === range);
    if (v.snapshotTimer !== null) clearI(v.snapshotTimer);
    v.snapshotTimer = null;
    if (SNAPSHOT[range]) {
      v.snapshot = true;
      refreshPingSnapshotCharts();
      v.snapshotTimer = setI(refreshPingSnapshotCharts, SNAPSHOT[range].every);
    } else {
      v.snapshot = false;
      updateCharts();
    }
  }

  function switchTab(tab) {
    for (const b of doc.querySelectorAll('.ping-tab')) b.classList.toggle('active', b.dataset.tab === tab);
    for (const name of ['table', 'charts']) {
      const pane = byId(`ping-pane-${name}`);
      pane?.classList.toggle('active', name === tab);
      pane?.classList.toggle('hidden', name !== tab);
    }
    if (tab === 'charts') frame(() => { createPingCharts(); updateCharts(); });
  }

  // Data changes from the ping module.
  function redraw(parts = {}) {
    if (parts.table) drawTable();
    if (parts.summary) drawSummary();
    if (parts.pinned) drawPinnedList();
    if (parts.charts) updateCharts();
  }

  function wirePingView() {
    if (v.wired) return;
    v.wired = true;
    for (const b of doc.querySelectorAll('.ping-tab')) b.addEventListener('click', () => switchTab(b.dataset.tab));
    createPingCharts();
    for (const b of doc.querySelectorAll('.ping-range')) b.addEventListener('click', () => setTimeRange(Number(b.dataset.range)));
    createMiniChart();
    if (ping.getPingResults().size === 0) ping.runPingRound();
    else redraw({ table: true, summary: true, charts: true });
    byId('ping-filter')?.addEventListener('input', (event) => setFilter(event.target.value));
    byId('btn-ping-refresh')?.addEventListener('click', () => ping.runPingRound());
    for (const th of doc.querySelectorAll('#ping-table th[data-sort]')) th.addEventListener('click', () => toggleSort(th.dataset.sort));
    byId('ping-table-body')?.addEventListener('click', onTableClick);
  }

  function onEntered() {
    frame(() => { if (!v.regional || !v.pinned) createPingCharts(); });
    startSummaryTimer();
  }

  return {
    wirePingView, onEntered, startPingRefresh: startSummaryTimer, stopPingRefresh: stopSummaryTimer, redraw,
    drawTable, drawSummary, drawPinnedList, toggleSort, setFilter, setTimeRange, switchTab, updateCharts,
    refreshPingSnapshotCharts, createPingCharts, state: v,
  };
}
