import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TABLES } from '../../../frontend/js/i18n/tables/index.js';
import { MARKUP_KEYS, leafText } from '../../../frontend/js/i18n/translate.js';
import { flatten } from '../../../tools/i18n-check/checks.mjs';

const en = TABLES.en;
const leaves = flatten(en);

// Texts per section; beyond the core set, session, log and a11y each hold one key that code looks up
// (session.status, log.loadTimeRangeFailed, a11y.subsystemInfo), and some sections hold texts of mended behaviour or
// quoted by a view: session (4 more, the Summary tab's Start, End and Query and the saved list's start time), modals
// (1, the marker settings' duplicate id), ping (6, the latency classes' accessible labels and the pinned chart's custom lines), live (9,
// the speed test's progress and result, the store banner's four texts, the power footer's average, the LIVE badge), location (1, the
// built-in map's notice), debug (2), export (1), chart (4, the charts' accessible descriptions), router (28, the alert
// flags' names, the QoS card's enum values, the unknown disablement state and hardware index), alerts (14, the outage causes), tools (3, the speed gauges' caption and accessible labels), a11y (3
// more, the constellation view's, the dish selector's and the settings sections' names), settings (12, with the
// connection check's answers, the failed download's heading and the source cards' move arrows and chevron; 18 with the
// storage overview's counted samples and days, the place search's failure and empty result and the update card's
// missing installer), common (13, the
// sentences of a web service's failure and the page shown after its process ended too often), starlink
// (31, with the loading steps, the shipped sample, the panel's row captions, its round-trip badge and the match's
// confidence), reports (16, a session under a minute told in seconds, the hour, minute and second units of its
// durations, the ping loss delta's percentage points, the dish's three service classes, the five attitude states and
// the wind's unit), notifications (2, the slow-download notification), glance (4, its charts' accessible names) and utils
// (11, the units the views write after a figure and the subsystem pills' tooltips); figures (11) holds the byte
// sizes' unit words and the storage maintenance's result texts; savedFile (1) tells of a report written to
// Downloads that no program could open; connections (2) and metrics (31) are the Other Tools section's
// and its metrics endpoint panel's, mqtt (39) the MQTT and Home Assistant panel's.
const SECTION_SIZES = {
  common: 40, nav: 14, strip: 5, sidebar: 11, update: 2, connection: 2, live: 45, session: 189, ping: 52,
  tools: 157, router: 190, devices: 30, alerts: 30, blur: 2, screenshot: 2, debug: 40, export: 6,
  languagePicker: 1, reboot: 11, obstruction: 113, location: 40, chart: 22, modals: 59, settings: 317,
  diagnostics: 17, reports: 264, log: 84, weather: 118, dataTable: 6, utils: 84, notifications: 23,
  weatherModal: 22, a11y: 11, splash: 29, translationMode: 22, analytics: 8, hardwareInsights: 8,
  starlink: 85, history: 3, gps: 5, glance: 24, figures: 11, savedFile: 1,
  connections: 2, metrics: 31, mqtt: 39,
};

test('sections in order with their sizes', () => {
  assert.deepEqual(Object.keys(en), Object.keys(SECTION_SIZES));
  for (const [section, size] of Object.entries(SECTION_SIZES)) {
    assert.equal(flatten(en[section]).size, size, section);
  }
  assert.equal(leaves.size, 2277);
});

test('the twenty-six plural bases have both forms', () => {
  const bases = [...leaves.keys()].filter((k) => k.endsWith('_one')).map((k) => k.slice(0, -4));
  assert.equal(bases.length, 26);
  for (const base of bases) assert.ok(leaves.has(`${base}_other`), base);
});

test('the markup texts exist and are the only texts with markup', () => {
  assert.equal(MARKUP_KEYS.length, 15);
  for (const key of MARKUP_KEYS) assert.match(leafText(en, key), /<(b|strong|span|div|kbd)[ >]/, key);
  const withMarkup = [...leaves].filter(([, v]) => /<[a-z]/i.test(v)).map(([k]) => k).sort();
  assert.deepEqual(withMarkup, [...MARKUP_KEYS].sort());
});

test('export headers and texts handed to the back end', () => {
  const csv = Object.values(en.session.csvHeaders).join(',');
  assert.equal(csv, 'Timestamp,Time,Download (Mbps),Upload (Mbps),Latency (ms),Drop Rate (%),Power (W),Satellites,Latitude,Longitude,Altitude (m),Weather Temp,Weather Desc');
  assert.equal(en.session.excelHeaders.marker, 'Marker');
  assert.equal(en.glance.secondsAgo, '{{n}}s ago');
  assert.equal(en.glance.open, 'Open Palox Vozedudoz');
  assert.equal(en.notifications.latencyAt, 'Latency at {{value}} ms');
  assert.equal(en.reports.pdf.obstruction.delta, 'Δ');
  assert.equal(en.reports.pdf.diagnostics.colDelta, 'Δ device − router');
});
