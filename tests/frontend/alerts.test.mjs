// The dish alerts: active alerts, the entries of the alerts view on one wall clock, the status
// line, the banner, and the view's table and filters.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import {
  activeAlerts, bannerText, buildEntries, createAlerts, formatDuration, formatTimeAgo, severityLabel, statusSummary,
} from '../../frontend/js/live/alerts.js';

const EN = {
  'utils.dishAlerts.motorsStuck': 'Motors stuck', 'utils.dishAlerts.roaming': 'Roaming',
  'utils.time.s': '{{n}}s', 'utils.time.m': '{{n}}m', 'utils.time.h': '{{n}}h',
  'utils.timeAgo.seconds': '{{n}}s ago', 'utils.timeAgo.minutes': '{{n}}m ago', 'utils.timeAgo.hours': '{{n}}h ago', 'utils.timeAgo.days': '{{n}}d ago',
  'alerts.noRecentAlerts': 'No recent alerts', 'alerts.totalDowntime': '{{duration}} total downtime', 'alerts.noEventsRecorded': 'No events recorded',
  'alerts.summary': '{{events}} events, {{outages}} outages', 'alerts.badges.outage': 'Outage', 'alerts.switched': 'Switched',
  'live.events_one': '{{count}} event', 'live.events_other': '{{count}} events', 'live.alerts_one': '{{count}} alert', 'live.alerts_other': '{{count}} alerts',
  'a11y.outageDetected': 'Outage detected: {{cause}}',
};
function t(key, values = {}) {
  let k = key;
  if (values.count !== undefined) k = `${key}_${values.count === 1 ? 'one' : 'other'}`;
  return (EN[k] ?? key).replace(/\{\{(\w+)\}\}/g, (_, name) => String(values[name]));
}

const NOW = Date.UTC(2026, 0, 10, 12, 0, 0);
const S = 1_000_000_000n;
const GPS_EPOCH_MS = 315_964_800_000;

test('active alerts: both key styles once, unknown flags prettified, only true counts', () => {
  assert.deepEqual(activeAlerts({ motorsStuck: true, motors_stuck: true, someNewFlag: true, roaming: 'true', isHeating: false }, t), [
    { label: 'Motors stuck', severity: 'error' },
    { label: 'Some New Flag', severity: 'warning' },
  ]);
  assert.deepEqual(activeAlerts(null, t), []);
});

test('event-log, outage and program entries are ordered by wall time, newest first', () => {
  // The dish clock reads 1,000 s at "now"; its event started 100 s ago. The outage ended an
  // hour ago on the Unix clock; the program's event is 10 minutes old.
  const dishNowNs = 1000n * S;
  const eventLog = { currentTimestampNs: String(dishNowNs), events: [{ severity: 'EVENT_SEVERITY_WARNING', reason: 'EVENT_REASON_OUTAGE_NO_PINGS', startTimestampNs: String(dishNowNs - 100n * S), durationNs: '5000000000' }] };
  const outageStartUnixMs = NOW - 3_600_000;
  const outages = [{ cause: 'NO_SCHEDULE', startTimestampNs: String(BigInt(outageStartUnixMs - GPS_EPOCH_MS) * 1_000_000n), durationNs: String(20n * S), didSwitch: true }];
  const appEvents = [{ severity: 'EVENT_SEVERITY_INFO', message: 'Recovered', wallDate: new Date(NOW - 600_000) }];
  const entries = buildEntries({ eventLog, outages, appEvents, now: NOW });
  assert.deepEqual(entries.map((e) => e.source), ['event_log', 'app', 'outages']);
  assert.deepEqual(entries.map((e) => e.wallMs), [NOW - 100_000, NOW - 600_000, outageStartUnixMs]);
  // The newest ended 95 s ago: a warning with its age.
  assert.deepEqual(statusSummary(entries, NOW, t), { level: 'warning', text: 'Outage No Pings \u2014 1m ago' });
});

test('the status line turns to the downtime once the newest entry is 300 s old', () => {
  const cases = [[299, 'warning'], [300, null]];
  for (const [endedAgo, level] of cases) {
    const eventLog = { currentTimestampNs: String(10_000n * S), events: [{ severity: 'EVENT_SEVERITY_WARNING', reason: 'EVENT_REASON_X', startTimestampNs: String((10_000n - BigInt(endedAgo) - 60n) * S), durationNs: String(60n * S) }] };
    const summary = statusSummary(buildEntries({ eventLog, outages: [], appEvents: [], now: NOW }), NOW, t);
    assert.equal(summary.level, level, `${endedAgo} s`);
    if (level === null) assert.equal(summary.text, 'No recent alerts (1m 0s total downtime)');
    else assert.equal(summary.text, 'X \u2014 4m ago');
  }
});

test('an outage at GPS time 0 is dated 6 January 1980; a log without current time gives no date', () => {
  const [outage] = buildEntries({ eventLog: null, outages: [{ startTimestampNs: 0 }], appEvents: [], now: NOW });
  assert.equal(outage.wallDate.toISOString(), '1980-01-06T00:00:00.000Z');
  const [event] = buildEntries({ eventLog: { events: [{ startTimestampNs: '5' }] }, outages: [], appEvents: [], now: NOW });
  assert.equal(event.wallDate, null);
});

test('formats of durations, ages and severities', () => {
  const durations = [[NaN, '\u2014'], [0.5, '<1s'], [59, '59s'], [61, '1m 1s'], [3725, '1h 2m']];
  for (const [s, want] of durations) assert.equal(formatDuration(s, t), want);
  const ages = [[-1, ''], [59, '59s ago'], [3599, '59m ago'], [86_399, '23h ago'], [86_400, '1d ago']];
  for (const [s, want] of ages) assert.equal(formatTimeAgo(s, t), want);
  const severities = [['', 'INFO'], ['EVENT_SEVERITY_WARNING', 'WARNING'], ['EVENT_SEVERITY_CAUTION', 'CAUTION'], ['EVENT_SEVERITY_ADVISORY', 'ADVISORY']];
  for (const [s, want] of severities) assert.equal(severityLabel(s), want);
});

test('the banner counts recent dish entries after the later of one hour ago and the last view', () => {
  const outage = (agoMs) => ({ cause: 'X', startTimestampNs: String(BigInt(NOW - agoMs - GPS_EPOCH_MS) * 1_000_000n) });
  const entries = buildEntries({ eventLog: null, outages: [outage(60_000), outage(7_200_000)], appEvents: [{ message: 'm', wallDate: new Date(NOW) }], now: NOW });
  const cases = [
    [{ lastViewedAt: 0, active: [] }, '1 event'],
    [{ lastViewedAt: 0, active: [{ label: 'a' }, { label: 'b' }] }, '1 event, 2 alerts'],
    [{ lastViewedAt: NOW - 30_000, active: [] }, null],
  ];
  for (const [{ lastViewedAt, active }, want] of cases) {
    assert.equal(bannerText({ entries, activeAlerts: active, now: NOW, lastViewedAt, t }), want);
  }
});

test('the view lists entries escaped, filters them and announces a new outage only after the first list', () => {
  const { window } = new JSDOM(`<div id="root"><span id="alerts-status-indicator"></span><span id="alerts-status-text"></span><span id="alerts-count"></span>
    <button class="alerts-filter-btn active" data-filter="all"></button><button class="alerts-filter-btn" data-filter="events"></button>
    <button class="alerts-filter-btn" data-filter="outages"></button><table><tbody id="alerts-table-body"></tbody></table></div><button id="banner" class="hidden"></button>`);
  const doc = window.document;
  const announced = [];
  const alerts = createAlerts({ t, now: () => NOW, announce: (text) => announced.push(text), getActiveAlerts: () => [], getLastViewedAt: () => 0 });
  alerts.wire(doc.getElementById('root'));
  assert.equal(doc.getElementById('alerts-table-body').textContent.trim(), '\u2713 No events recorded');
  const outage = { cause: 'NO_<PINGS>', startTimestampNs: String(BigInt(NOW - 60_000 - GPS_EPOCH_MS) * 1_000_000n), durationNs: String(2n * S), didSwitch: true };
  alerts.updateAlerts(null, [outage]);
  assert.deepEqual(announced, []);
  alerts.addAppEvent({ severity: 'EVENT_SEVERITY_WARNING', message: 'Self-test <failed>', wallDate: new Date(NOW - 1000) });
  const rows = () => [...doc.querySelectorAll('#alerts-table-body tr')].map((tr) => [...tr.children].map((td) => td.textContent));
  assert.deepEqual(rows().map((r) => r.slice(0, 3)), [['WARNING', 'Self-test <failed>', '\u2014'], ['Outage', 'NO <PINGS> Switched', '2s']]);
  assert.equal(doc.querySelector('#alerts-table-body').innerHTML.includes('<failed>'), false);
  assert.equal(doc.getElementById('alerts-count').textContent, '1 events, 1 outages');
  doc.querySelector('[data-filter="outages"]').click();
  assert.deepEqual(rows().map((r) => r[0]), ['Outage']);
  assert.equal(doc.getElementById('alerts-count').textContent, '1 events, 1 outages');
  alerts.updateAlerts(null, [outage, { ...outage, cause: 'OBSTRUCTED' }]);
  assert.deepEqual(announced, ['Outage detected: OBSTRUCTED']);
  const banner = doc.getElementById('banner');
  assert.equal(alerts.updateBanner(banner), '2 events');
  assert.equal(banner.classList.contains('hidden'), false);
});

test('an outage cause is named in the interface language in the table and the status line', async () => {
  const { translate } = await import('../../frontend/js/i18n/translate.js');
  const { TABLES } = await import('../../frontend/js/i18n/tables/index.js');
  const { rowHtml } = await import('../../frontend/js/live/alerts.js');
  const uk = (key, values) => translate(TABLES, ['uk', 'en'], key, values);
  const outage = { cause: 'NO_PINGS', startTimestampNs: String(BigInt(NOW - 60_000 - GPS_EPOCH_MS) * 1_000_000n), durationNs: String(2n * S) };
  const entries = buildEntries({ eventLog: null, outages: [outage], appEvents: [], now: NOW });
  const words = TABLES.uk.alerts.cause.noPings;
  assert.ok(rowHtml(entries[0], uk).includes(`<td>${words}</td>`), rowHtml(entries[0], uk));
  assert.ok(statusSummary(entries, NOW, uk).text.startsWith(`${words} \u2014`));
  // A cause the table does not know keeps its name.
  const other = buildEntries({ eventLog: null, outages: [{ ...outage, cause: 'NEW_CAUSE' }], appEvents: [], now: NOW });
  assert.ok(rowHtml(other[0], uk).includes('<td>NEW CAUSE</td>'));
});
