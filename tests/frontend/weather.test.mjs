// The weather module: units, risk, history, the card texts, the polling with the key from the
// secret store, the settings section's key test and save, and the modal's own figures.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import en from '../../frontend/js/i18n/tables/en/index.js';
import uk from '../../frontend/js/i18n/tables/uk/index.js';
import de from '../../frontend/js/i18n/tables/de/index.js';
import { translate } from '../../frontend/js/i18n/translate.js';
import { installDom } from './frame/dom-env.mjs';
import { EventBus } from '../../frontend/js/core/event-bus.js';
import {
  HISTORY_KEY, addToHistory, assessRisk, cardFields, compassIndex, conditionText, dewPoint, formatTemp, formatWind,
  historySpan, parseHistory, riskBar,
} from '../../frontend/js/weather/weather-data.js';
import { createWeather } from '../../frontend/js/weather/weather-module.js';
import { mountWeatherSection } from '../../frontend/js/weather/weather-settings.js';
import { modalTexts, riskRows, createWeatherModal } from '../../frontend/js/weather/weather-modal.js';

const t = (key, options) => translate({ en }, ['en'], key, options);
const KEY = 'k3y-s3cr3t-0123';
const doc = (extra = {}) => ({
  main: { temp: 11.6, feels_like: 9.2, temp_min: 10, temp_max: 13, humidity: 81, pressure: 1008 },
  wind: { speed: 4.2, deg: 230 }, clouds: { all: 75 }, visibility: 10000,
  weather: [{ id: 803, icon: '04d', description: 'broken clouds' }], name: 'Testford', ...extra,
});

test('wind, temperature and the risk level follow the thresholds and units', () => {
  const cases = [
    // [document changes, wind unit, level, risks as type:level:value unit]
    [{ wind: { speed: 12 } }, 'kmh', 'warning', ['wind:warning:43.2 km/h']],
    [{ rain: { '1h': 4 } }, 'ms', 'warning', ['rain:warning:4 mm/h']],
    [{ rain: { '1h': 4.1 } }, 'ms', 'danger', ['rain:danger:4.1 mm/h']],
    [{ rain: { '3h': 1.5 }, snow: { '1h': 2.5 }, wind: { speed: 16 } }, 'mph', 'danger',
      ['rain:warning:1.5 mm/h', 'snow:danger:2.5 mm/h', 'wind:danger:35.8 mph']],
    [{ clouds: { all: 100 } }, 'ms', 'normal', []],
  ];
  for (const [extra, unit, level, risks] of cases) {
    const r = assessRisk(doc(extra), unit);
    assert.equal(r.level, level, JSON.stringify(extra));
    assert.deepEqual(r.risks.map((x) => `${x.type}:${x.level}:${x.value} ${x.unit}`), risks);
  }
  assert.deepEqual(assessRisk(null, 'ms'), { level: 'normal', risks: [] });
  const winds = [['ms', '10.0 m/s'], ['mph', '22.4 mph'], ['kmh', '36.0 km/h'], ['knots', '19.4 kn'], ['bogus', '10.0 m/s']];
  for (const [unit, want] of winds) assert.equal(formatWind(10, unit), want, unit);
  assert.equal(formatTemp(11.6, 'C'), '12°C');
  assert.equal(formatTemp(11.6, 'F'), '53°F');
  assert.equal(formatTemp(undefined, 'C'), '—');
});

test('the card texts: condition by id, rain line only with rain', () => {
  const plain = cardFields(doc(), { tempUnit: 'C', windUnit: 'ms', fetchedAt: null, t });
  assert.deepEqual(plain, { temp: '12°C', desc: 'Broken clouds', wind: '4.2 m/s', humidity: '81%', rain: '', icon: '☁️', updated: '—' });
  const wet = cardFields(doc({ rain: { '1h': 2.25 }, weather: [{ id: 999, description: 'odd rain', icon: 'zz' }] }),
    { tempUnit: 'C', windUnit: 'ms', fetchedAt: null, t });
  assert.equal(wet.rain, 'Rain 2.3mm');
  assert.equal(wet.desc, 'odd rain');
  assert.equal(wet.icon, '☁️');
  assert.equal(conditionText({}, t), 'Unknown');
  assert.equal(cardFields({ main: {} }, { tempUnit: 'C', windUnit: 'ms', fetchedAt: null, t }).humidity, '0%');
});

test('history: one entry per 10 minutes, at most 96, nothing older than 24 hours', () => {
  const now = 1_700_000_000_000;
  let list = addToHistory([], doc(), now);
  assert.equal(list.length, 1);
  assert.equal(addToHistory(list, doc(), now + 5 * 60_000), list, 'five minutes later adds nothing');
  list = addToHistory(list, doc(), now + 10 * 60_000);
  assert.equal(list.length, 2);
  assert.equal(addToHistory(list, { name: 'no main' }, now + 3_600_000), list);
  let long = [];
  for (let i = 0; i < 120; i++) long = addToHistory(long, doc(), now + i * 600_000);
  assert.equal(long.length, 96);
  assert.equal(long[95].ts, now + 119 * 600_000);
  const stored = JSON.stringify([{ ts: now - 86_400_000 }, { ts: now - 1000 }]);
  assert.deepEqual(parseHistory(stored, now).map((e) => e.ts), [now - 1000]);
  assert.throws(() => parseHistory('{broken', now));
});

test('the modal\'s figures: compass, dew point, bars and the reading span', () => {
  const compass = [[348.75, 0], [-10, 0], [0, 0], [11.24, 0], [11.25, 1], [90, 4], [230, 10], [720, 0]];
  for (const [deg, index] of compass) assert.equal(compassIndex(deg), index, String(deg));
  assert.ok(Math.abs(dewPoint(20, 50) - 9.26) < 0.05);
  assert.ok(Math.abs(dewPoint(20, undefined) - 9.26) < 0.05, 'humidity absent counts as 50 %');
  assert.equal(dewPoint(undefined, 50), null);
  const bar = riskBar('rain', 10);
  assert.deepEqual([bar.width, bar.colour, bar.level], ['100.0%', 'error', 'danger']);
  assert.deepEqual(riskBar('cloud', 100).markers, []);
  assert.equal(riskBar('cloud', 100).colour, 'success');
  const rows = riskRows(doc({ rain: { '1h': 10 } }), 'ms', t);
  assert.equal(rows[0].impact, 'Heavy rain fade likely — expect throughput drops, latency spikes, and brief outages');
  assert.equal(rows[3].impact, '');
  assert.match(rows[2].markers[1].tip, /^Critical \(15 m\/s\)/);
  const base = 1_700_000_000_000;
  const eight = Array.from({ length: 8 }, (_, i) => ({ ts: base + Math.round((i * 75 * 60_000) / 7) }));
  assert.deepEqual(historySpan(eight, t), { count: '8 readings', span: 'over 1h 15m' });
  assert.deepEqual(historySpan([{ ts: base }], t), { count: '1 reading', span: '' });
  assert.deepEqual(historySpan([{ ts: base }, { ts: base + 3_600_000 }], t).span, 'over 1h');
  assert.deepEqual(historySpan([], t), { count: '', span: '' });
  const texts = modalTexts(doc({ wind: { speed: 3 }, visibility: 800 }), { tempUnit: 'C', windUnit: 'ms' }, t);
  assert.deepEqual([texts.windDirection, texts.windGust, texts.visibility, texts.range], ['—', '—', '800 m', '10°C – 13°C']);
  const tuk = (key, options) => translate({ uk, en }, ['uk', 'en'], key, options);
  const visibility = (metres) => modalTexts(doc({ visibility: metres }), { tempUnit: 'C', windUnit: 'ms' }, tuk).visibility;
  assert.deepEqual([visibility(800), visibility(12_345)], ['800 м', '12.3 км']);
});

test('the dialog writes every percentage in the one form of the language, as its cloud bar does', async () => {
  const tde = (key, options) => translate({ de, en }, ['de', 'en'], key, options);
  const { withNumberLocale } = await import('../../frontend/js/core/number-text.js');
  for (const [tag, tr, want] of [['en-GB', t, '75%'], ['de-DE', tde, '75\u00a0%']]) {
    withNumberLocale(tag, () => {
      const texts = modalTexts(doc({ main: { temp: 11.6, humidity: 75 } }), { tempUnit: 'C', windUnit: 'ms' }, tr);
      const cloud = riskRows(doc(), 'ms', tr).find((row) => row.type === 'cloud').label;
      const card = cardFields(doc({ main: { temp: 11.6, humidity: 75 } }), { tempUnit: 'C', windUnit: 'ms', fetchedAt: null, t: tr }).humidity;
      assert.deepEqual([texts.humidity, texts.clouds, cloud, card], [want, want, want, want], tag);
    });
  }
});

// ---- the module with a fake shell ----

function fakeConfig(weather = {}) {
  const record = { weather: { enabled: true, tempUnit: 'C', windUnit: 'ms', lastFetchedAt: null, ...weather } };
  let saves = 0;
  return {
    record, saves: () => saves,
    getWeatherSettings: () => record.weather,
    setWeatherSettings: (patch) => { record.weather = { ...record.weather, ...patch }; },
    getWeatherUnits: () => ({ tempUnit: record.weather.tempUnit || 'C', windUnit: record.weather.windUnit || 'ms' }),
    saveConfig: async () => { saves += 1; return true; },
  };
}

function fakeShell({ key = KEY, answer = () => JSON.stringify(doc()) } = {}) {
  const calls = [];
  const secrets = new Map(key ? [['openweather-api-key', key]] : []);
  const invoke = async (name, args) => {
    calls.push([name, args]);
    if (name === 'read_app_secret') {
      if (!secrets.has(args.key)) throw 'No secret stored';
      return secrets.get(args.key);
    }
    if (name === 'store_app_secret') { secrets.set(args.key, args.value); return null; }
    if (name === 'delete_app_secret') { secrets.delete(args.key); return null; }
    if (name === 'fetch_weather') return answer(args);
    if (name === 'validate_weather_key') return answer(args);
    return null;
  };
  return { invoke, calls, secrets, named: (n) => calls.filter(([c]) => c === n) };
}

function fakeCard() {
  const seen = { updates: [], invalid: [], failures: [], hidden: true };
  return {
    seen,
    update: (fields) => seen.updates.push(fields),
    showInvalidKey: (text) => seen.invalid.push(text),
    showFailure: (text) => seen.failures.push(text),
    classList: { toggle: (name, on) => { if (name === 'hidden') seen.hidden = on; } },
  };
}

function quietConsole() {
  const lines = [];
  const keep = (...args) => lines.push(args.map(String).join(' '));
  return { lines, log: keep, warn: keep, error: keep, info: keep, debug: keep };
}

function memoryStorage() {
  const m = new Map();
  return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)), map: m };
}

function harness({ shell = fakeShell(), config = fakeConfig(), position = { lat: 51.5, lon: -0.12 } } = {}) {
  let now = 1_700_000_000_000;
  const timers = [];
  const card = fakeCard();
  const bus = new EventBus();
  const risks = [];
  bus.on('weather:risk', (r) => risks.push(r));
  const out = quietConsole();
  const storage = memoryStorage();
  const weather = createWeather({
    invoke: shell.invoke, bus, t, config, getPosition: () => position, card: () => card, storage,
    now: () => now, setInterval: (fn, ms) => { timers.push({ fn, ms }); return timers.length; },
    clearInterval: () => {}, console: out,
  });
  return { weather, shell, config, card, bus, risks, out, storage, timers, advance: (ms) => { now += ms; } };
}

test('start: with weather on and a stored key the card shows, the collector gets the key, one fetch', async () => {
  const h = harness();
  await h.weather.start();
  assert.equal(h.card.seen.hidden, false);
  assert.deepEqual(h.shell.named('set_collector_weather_key').map(([, a]) => a.apiKey), [KEY]);
  assert.deepEqual(h.shell.named('fetch_weather').map(([, a]) => a), [{ lat: 51.5, lon: -0.12, apiKey: KEY }]);
  assert.equal(h.timers[0].ms, 900_000);
  assert.equal(h.card.seen.updates.at(-1).temp, '12°C');
  assert.equal(h.risks.at(-1).level, 'normal');
  assert.equal(h.risks.at(-1).description, 'Broken clouds');
  assert.equal(JSON.parse(h.storage.getItem(HISTORY_KEY)).length, 1);
  assert.equal(h.config.record.weather.lastFetchedAt, 1_700_000_000_000);

  // Within 15 minutes the held document answers; the refresh button always asks.
  await h.weather.fetch();
  assert.equal(h.shell.named('fetch_weather').length, 1);
  h.advance(5 * 60_000);
  h.bus.emit('weather-card:refresh', {});
  await new Promise((ok) => setTimeout(ok, 0));
  await h.weather.fetch();
  assert.equal(h.shell.named('fetch_weather').length, 2);
  assert.equal(h.weather.history().length, 1, 'two fetches five minutes apart keep one entry');
});

test('start without a key or with weather off hides the card and clears the collector key', async () => {
  for (const h of [harness({ shell: fakeShell({ key: null }) }), harness({ config: fakeConfig({ enabled: false }) })]) {
    await h.weather.start();
    assert.equal(h.card.seen.hidden, true);
    assert.deepEqual(h.shell.named('set_collector_weather_key').map(([, a]) => a.apiKey), [null]);
    assert.equal(h.shell.named('fetch_weather').length, 0);
    assert.equal(h.timers.length, 0);
  }
});

test('no position: no request and the card keeps its content', async () => {
  const h = harness({ position: null });
  await h.weather.start();
  assert.equal(h.shell.named('fetch_weather').length, 0);
  assert.equal(h.card.seen.updates.length, 0);
  assert.ok(h.out.lines.includes('[Weather] No coordinates available'));
});

// Every failure shows on the card in the interface language, each time with the failure it
// has now (a 500 after an unreadable answer, a reset after a 500); the library's text never
// reaches it.
test('every failure shows its own sentence on the card, in the interface language; the key is never logged', async () => {
  const tUk = (key, options) => translate({ en, uk }, ['uk', 'en'], key, options);
  const cases = [
    // [rejection, card method, key of the sentence, options]
    ['Invalid API key', 'invalid', 'settings.weather.apiKey.invalid'],
    ['Request failed: [failure:unreachable]', 'failures', 'common.serviceFailure.unreachable'],
    ['API error: 500', 'failures', 'common.serviceFailure.status', { status: '500' }],
    ['Request failed: [failure:timed-out]', 'failures', 'common.serviceFailure.timedOut'],
    ['Failed to read response: [failure:cut-off]', 'failures', 'common.serviceFailure.cutOff'],
    ['Failed to read response: [failure:unreadable]', 'failures', 'common.serviceFailure.unreadable'],
    ['API error: 429', 'failures', 'common.serviceFailure.status', { status: '429' }],
    ['Something odd: Recv failure: Connection reset by peer', 'failures', 'common.serviceFailure.failed'],
  ];
  for (const translator of [t, tUk]) {
    let error = null;
    const h = harness({ shell: fakeShell({ answer: () => { throw error; } }) });
    h.weather = createWeather({
      invoke: h.shell.invoke, bus: h.bus, t: translator, config: h.config, getPosition: () => ({ lat: 51.5, lon: -0.12 }),
      card: () => h.card, storage: h.storage, setInterval: () => 1, clearInterval: () => {}, console: h.out,
    });
    for (const [rejection, method, key, options] of cases) {
      error = rejection;
      await h.weather.refresh();
      const want = translator(key, options);
      assert.notEqual(want, key);
      assert.equal(h.card.seen[method].at(-1), want, rejection);
      assert.ok(h.out.lines.some((l) => l.startsWith('[Weather] Weather fetch failed:') && l.includes(rejection)));
    }
    assert.ok(h.out.lines.every((l) => !l.includes(KEY)), h.out.lines.join('\n'));
  }
  assert.match(tUk('common.serviceFailure.unreachable'), /[\u0400-\u04FF]/);
});

test('after a failure a unit change redraws the failure, not the older answer; a good answer clears it', async () => {
  let fail = false;
  const h = harness({ shell: fakeShell({ answer: () => { if (fail) throw 'API error: 500'; return JSON.stringify(doc()); } }) });
  await h.weather.start();
  assert.equal(h.card.seen.updates.length, 1);
  fail = true;
  await h.weather.refresh();
  assert.deepEqual(h.weather.failure(), { kind: 'status', status: '500' });
  const risks = h.risks.length;
  h.weather.render();
  assert.equal(h.card.seen.updates.length, 1, 'no figures of the older answer');
  assert.equal(h.card.seen.failures.length, 2);
  assert.equal(h.risks.length, risks, 'no risk of the older answer');
  fail = false;
  await h.weather.refresh();
  assert.equal(h.weather.failure(), null);
  assert.equal(h.card.seen.updates.length, 2);
});

// ---- the settings section in a page ----

let page;
beforeEach(() => {
  installDom();
  const shell = fakeShell({ key: null });
  const config = fakeConfig({ enabled: false });
  const bus = new EventBus();
  const card = fakeCard();
  const log = [];
  const weather = createWeather({
    invoke: shell.invoke, bus, t, config, getPosition: () => ({ lat: 51.50741, lon: -0.12781, source: 'manual' }),
    card: () => card, storage: memoryStorage(), setInterval: () => 1, clearInterval: () => {}, console: quietConsole(),
  });
  const container = document.createElement('div');
  document.body.append(container);
  const section = mountWeatherSection(container, { invoke: shell.invoke, bus, t, config, weather, getPosition: () => ({ lat: 51.50741, lon: -0.12781, source: 'manual' }), addLog: (...a) => log.push(a) });
  page = { shell, config, bus, card, log, container, section, el: (id) => container.querySelector(`#${id}`) };
});

test('the key test tells a valid, a refused and an unreachable check apart', async () => {
  const cases = [
    ['', null, 'Please enter an API key'],
    ['  good  ', () => true, 'API key is valid'],
    ['bad', () => false, 'Invalid API key'],
    ['good', () => { throw 'Request failed: [failure:unreachable]'; }, `Test failed: ${en.common.serviceFailure.unreachable}`],
    ['good', () => { throw 'API error: 500'; }, 'Test failed: The service answered with an error (500). Try again later.'],
  ];
  for (const [typed, answer, want] of cases) {
    const asked = [];
    const section = mountWeatherSection(page.container, {
      invoke: async (name, args) => { asked.push([name, args]); return answer(args); },
      bus: page.bus, t, config: page.config, weather: { readKey: async () => '', fetchedAt: () => null },
    });
    page.el('weather-api-key').value = typed;
    await section.test();
    assert.equal(page.el('weather-key-status').textContent, want, typed);
    assert.equal(page.el('weather-key-test').textContent, 'Test');
    assert.deepEqual(asked, answer ? [['validate_weather_key', { apiKey: typed.trim() }]] : []);
  }
});

test('a key typed while the stored one is being read is not overwritten', async () => {
  let answer;
  const section = mountWeatherSection(page.container, {
    invoke: async () => null, bus: page.bus, t, config: page.config,
    weather: { readKey: () => new Promise((resolve) => { answer = resolve; }), fetchedAt: () => null },
  });
  page.config.record.weather = { ...(page.config.record.weather ?? {}), enabled: true };
  const refreshing = section.refresh();
  page.el('weather-api-key').value = 'typed-key';
  answer('');
  await refreshing;
  assert.equal(page.el('weather-api-key').value, 'typed-key');
});

test('save stores the key and enables weather; without any key it reports weather disabled', async () => {
  await page.section.refresh();
  assert.equal(page.el('weather-location-text').textContent, '51.5074, -0.1278');
  // With a decimal comma the pair is parted by a sign that is not one.
  const { setNumberLocale } = await import('../../frontend/js/core/number-text.js');
  setNumberLocale('de-DE', null);
  try {
    await page.section.refresh();
    assert.equal(page.el('weather-location-text').textContent, '51,5074; -0,1278');
  } finally {
    setNumberLocale('en-GB', null);
  }
  await page.section.refresh();
  assert.equal(page.el('weather-location-badge').textContent, 'Manual');
  assert.equal(page.el('weather-last-fetched').textContent, 'Last fetched: —');

  await page.section.save();
  assert.equal(page.el('weather-save-status').textContent, 'Weather disabled (no API key)');
  assert.equal(page.config.record.weather.enabled, false);

  page.el('weather-api-key').value = `  ${KEY} `;
  page.container.querySelector('input[name="weather-wind-unit"][value="knots"]').checked = true;
  await page.section.save();
  assert.equal(page.el('weather-save-status').textContent, 'Settings saved');
  assert.equal(page.shell.secrets.get('openweather-api-key'), KEY);
  assert.deepEqual([page.config.record.weather.enabled, page.config.record.weather.windUnit], [true, 'knots']);
  assert.ok(page.shell.named('fetch_weather').length >= 1, 'saving starts the polling');

  // Clearing the field that held the stored key removes it and turns weather off.
  await page.section.refresh();
  assert.equal(page.el('weather-api-key').value, KEY);
  page.el('weather-api-key').value = '';
  await page.section.save();
  assert.equal(page.shell.secrets.has('openweather-api-key'), false);
  assert.equal(page.config.record.weather.enabled, false);
});

test('turning weather off saves it, hides the card and logs "Weather disabled"', async () => {
  page.config.record.weather.enabled = true;
  await page.section.refresh();
  assert.equal(page.el('weather-settings-body').classList.contains('hidden'), false);
  page.card.seen.hidden = false;
  page.el('weather-enabled').checked = false;
  page.el('weather-enabled').dispatchEvent(new window.Event('change'));
  await new Promise((ok) => setTimeout(ok, 0));
  assert.equal(page.config.record.weather.enabled, false);
  assert.equal(page.card.seen.hidden, true);
  assert.deepEqual(page.log, [['info', 'Weather disabled']]);
  assert.equal(page.el('weather-settings-body').classList.contains('hidden'), true);
});

test('the modal does not open without a document; with one and no history it shows the empty note', async () => {
  const html = (await import('node:fs/promises')).readFile(new URL('../../frontend/templates/modals/weather-modal.html', import.meta.url), 'utf8');
  const markup = await html;
  const bus = new EventBus();
  let current = null;
  const counted = [];
  const weather = {
    current: () => current, history: () => [], units: () => ({ tempUnit: 'C', windUnit: 'ms' }),
    riskAssessment: () => assessRisk(current, 'ms'), conditionText: (c) => conditionText(c, t),
  };
  const modal = createWeatherModal({
    bus, t, weather, countUsage: (n) => counted.push(n), Chart: () => null,
    mount: async () => {
      const box = document.createElement('div');
      box.innerHTML = markup;
      const el = box.firstElementChild;
      document.body.append(el);
      return el;
    },
    setInterval: () => 1, clearInterval: () => {},
  });
  await modal.show();
  assert.equal(modal.isOpen(), false);
  assert.equal(document.getElementById('weather-modal'), null);

  current = doc({ rain: { '1h': 10 } });
  await modal.show();
  const q = (r) => document.querySelector(`#weather-modal [data-ref="${r}"]`);
  assert.equal(modal.isOpen(), true);
  assert.deepEqual(counted, ['weather_modal_opened']);
  assert.equal(q('temp').textContent, '12°C');
  assert.equal(q('place').textContent, 'Testford');
  assert.equal(q('windDirection').textContent, 'SW (230°)');
  assert.equal(q('riskBadge').textContent, 'Danger');
  assert.equal(document.querySelector('.weather-risk-row[data-type="rain"] .weather-risk-fill').style.width, '100%');
  assert.equal(q('historyEmpty').classList.contains('hidden'), false);
  assert.equal(q('count').textContent, '');
  document.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape' }));
  assert.equal(modal.isOpen(), false);
  assert.equal(document.getElementById('weather-modal').classList.contains('hidden'), true);
});

test('the history charts get the list in the user\'s units, the wind axis top from the largest value', async () => {
  const markup = await (await import('node:fs/promises')).readFile(new URL('../../frontend/templates/modals/weather-modal.html', import.meta.url), 'utf8');
  const made = [];
  class FakeChart {
    constructor(canvas, config) { Object.assign(this, config); this.updates = []; made.push(this); }
    update(mode) { this.updates.push(mode); }
    destroy() { this.destroyed = true; }
  }
  const base = 1_700_000_000_000;
  const history = [
    { ts: base, temp: 10, humidity: 70, pressure: 1010, windSpeed: 0 },
    { ts: base + 600_000, temp: 20, humidity: 60, pressure: 1012, windSpeed: 10 },
  ];
  for (const [windSpeeds, top] of [[[0, 10], 42], [[0, 0], 10]]) {
    made.length = 0;
    const list = history.map((e, i) => ({ ...e, windSpeed: windSpeeds[i] }));
    const modal = createWeatherModal({
      bus: new EventBus(), t, Chart: () => FakeChart, setInterval: () => 1, clearInterval: () => {},
      weather: {
        current: () => doc(), history: () => list, units: () => ({ tempUnit: 'F', windUnit: 'kmh' }),
        riskAssessment: () => ({ level: 'normal', risks: [] }), conditionText: (c) => conditionText(c, t),
      },
      mount: async () => {
        const box = document.createElement('div');
        box.innerHTML = markup;
        document.body.append(box.firstElementChild);
        return document.body.lastElementChild;
      },
    });
    await modal.show();
    const [temp, humidity, wind] = made;
    assert.deepEqual(temp.data.datasets[0].data, [{ x: base, y: 50 }, { x: base + 600_000, y: 68 }]);
    assert.deepEqual(wind.data.datasets[0].data.map((p) => p.y), windSpeeds.map((v) => v * 3.6));
    assert.equal(wind.options.scales.y.suggestedMax, top);
    assert.deepEqual([humidity.options.scales.y.min, humidity.options.scales.y.max], [0, 100]);
    assert.ok(made.every((c) => c.updates.includes('none')));
    modal.close();
    assert.ok(made.every((c) => c.destroyed), 'closing destroys the charts');
    document.getElementById('weather-modal').remove();
  }
});

test('a change of language draws the last answer again in the new words and figures, without a request', async () => {
  const de = (await import('../../frontend/js/i18n/tables/de/index.js')).default;
  const { LANGUAGE_CHANGED } = await import('../../frontend/js/core/language-change.js');
  const { setNumberLocale } = await import('../../frontend/js/core/number-text.js');
  let chain = ['en'];
  const h = harness({ shell: fakeShell({ answer: () => JSON.stringify(doc({ rain: { '1h': 4.1 }, wind: { speed: 12 } })) }) });
  h.weather = createWeather({
    invoke: h.shell.invoke, bus: h.bus, t: (key, options) => translate({ en, de }, chain, key, options), config: h.config,
    getPosition: () => ({ lat: 51.5, lon: -0.12 }), card: () => h.card, storage: h.storage,
    setInterval: () => 1, clearInterval: () => {}, console: h.out,
  });
  await h.weather.start();
  const english = h.card.seen.updates.at(-1);
  assert.equal(english.rain, 'Rain 4.1mm');
  try {
    chain = ['de', 'en'];
    setNumberLocale('de-DE');
    h.bus.emit(LANGUAGE_CHANGED, { language: 'de' });
    const german = h.card.seen.updates.at(-1);
    assert.equal(h.shell.named('fetch_weather').length, 1);
    assert.equal(german.desc, translate({ en, de }, chain, 'weather.condition.803'));
    assert.notEqual(german.desc, english.desc);
    assert.match(german.rain, /4,1/);
    assert.match(german.wind, /12,0/);
    assert.notEqual(h.risks.at(-1).description, english.desc);
  } finally {
    setNumberLocale('en-GB');
  }
});
