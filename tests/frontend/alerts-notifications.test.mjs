// The page's own desktop notifications: texts, the weather level rule and the delivery rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EventBus } from '../../frontend/js/core/event-bus.js';
import { createPageNotifications, riskText, sessionFinishedBody, weatherNotice } from '../../frontend/js/live/alerts-notifications.js';

const EN = {
  'notifications.duration': 'Duration {{value}}', 'notifications.dataPoints': '{{n}} points', 'notifications.autoStop': 'Auto-stop',
  'notifications.recordingComplete': 'Recording complete', 'notifications.sessionFinished': 'Session finished',
  'notifications.impactCleared': 'Performance impact cleared', 'notifications.potentialImpact': 'Potential performance impact',
  'notifications.weatherNormal': 'Weather conditions are back to normal', 'notifications.weatherMayImpact': 'Weather conditions may impact performance',
  'utils.time.s': '{{n}}s', 'utils.time.m': '{{n}}m', 'utils.time.h': '{{n}}h',
  'notifications.weatherRisk.rain': 'Rain', 'notifications.weatherRisk.wind': 'Wind', 'notifications.weatherRisk.cloud': 'Cloud',
};
const t = (key, v = {}) => (EN[key] ?? key).replace(/\{\{(\w+)\}\}/g, (_, n) => String(v[n]));

test('a finished session names its parts joined by bullets', () => {
  assert.equal(sessionFinishedBody({ name: 'Roof', durationSeconds: 3725, dataPoints: 3700, autoStopped: true }, t),
    'Roof \u2022 Duration 1h 2m \u2022 3700 points \u2022 Auto-stop');
  assert.equal(sessionFinishedBody({ durationSeconds: 59.6 }, t), 'Duration 1m 0s');
  assert.equal(sessionFinishedBody({}, t), 'Recording complete');
});

test('weather texts: description capitalised, risks with their units, defaults', () => {
  const risks = [{ type: 'rain', value: 2.345 }, { type: 'cloud', value: 87.6 }, { type: 'fog', value: 1, unit: 'km' }, { type: 'wind' }];
  assert.deepEqual(weatherNotice({ level: 'high', description: 'heavy rain', risks }, t),
    { title: 'Potential performance impact', body: 'Heavy rain \u2022 Rain 2.3 mm/h, Cloud 88%, fog 1.0 km' });
  assert.deepEqual(weatherNotice({ level: 'normal' }, t), { title: 'Performance impact cleared', body: 'Weather conditions are back to normal' });
  assert.equal(weatherNotice({ level: 'moderate' }, t).body, 'Weather conditions may impact performance');
  assert.equal(riskText({ type: 'wind', value: 12 }, t), 'Wind 12.0 m/s');
});

test('only a change of weather level notifies, never the first report, and only while inactive', async () => {
  const bus = new EventBus();
  const sent = [];
  const invoke = async (name, args) => {
    if (name === 'plugin:notification|is_permission_granted') return true;
    if (name === 'plugin:notification|notify') sent.push(args.options.title);
    return null;
  };
  let active = false;
  const settings = { enabled: true, onlyWhenInactive: true, weather: { impact: true }, session: { finished: true } };
  const n = createPageNotifications({ invoke, t, bus, settings: () => settings, isActive: () => active });
  assert.equal(await n.weatherRisk({ level: 'high' }), false);
  assert.equal(await n.weatherRisk({ level: 'high' }), false);
  assert.equal(await n.weatherRisk({ level: 'normal' }), true);
  active = true;
  assert.equal(await n.sessionFinished({ name: 'x' }), false);
  active = false;
  settings.session.finished = false;
  assert.equal(await n.sessionFinished({ name: 'x' }), false);
  settings.session.finished = true;
  assert.equal(await n.sessionFinished({ name: 'x' }), true);
  assert.deepEqual(sent, ['Performance impact cleared', 'Session finished']);
});

test('a refused permission suppresses the page\'s notifications', async () => {
  const sent = [];
  const invoke = async (name) => {
    if (name === 'plugin:notification|is_permission_granted') return false;
    if (name === 'plugin:notification|request_permission') return 'denied';
    sent.push(name);
    return null;
  };
  const n = createPageNotifications({ invoke, t, settings: () => ({}), isActive: () => false });
  assert.equal(await n.show('k', 'a', 'b'), false);
  assert.deepEqual(sent, []);
});
