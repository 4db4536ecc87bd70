// The strip's weather card: its texts, the rain line, the risk glow, the invalid-key state,
// the click and refresh events and the GPS hint.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, installTemplates, realTemplates, settle } from './frame/dom-env.mjs';

installDom();
installTemplates(await realTemplates(['components/weather-card']));
const { eventBus } = await import('../../frontend/js/core/event-bus.js');
const { WeatherCard } = await import('../../frontend/js/weather/weather-card.js');
WeatherCard.register();

async function mountCard() {
  const card = document.createElement('weather-card');
  card.setAttribute('label', 'Weather');
  document.body.appendChild(card);
  await settle();
  await settle();
  return card;
}

function recorder(names) {
  const seen = [];
  const offs = names.map((n) => eventBus.on(n, () => seen.push(n)));
  return { seen, off: () => offs.forEach((o) => o()) };
}

test('texts, rain line and risk level; the invalid-key state until the next update', async () => {
  const card = await mountCard();
  const fields = { temp: '12°C', desc: 'Light rain', wind: '4.2 m/s', humidity: '81%', rain: 'Rain 0.6mm', icon: 'x', updated: '10:05' };
  const levels = [['normal', 'No weather impact', /^none$/], ['warning', 'Moderate weather risk', /245, 158, 11/],
    ['danger', 'Severe weather risk', /239, 68, 68/]];
  for (const [risk, text, glow] of levels) {
    card.update({ ...fields, risk });
    assert.equal(card.ref('riskText').textContent, text);
    assert.equal(card.ref('riskDot').dataset.level, risk);
    assert.equal(card.ref('card').dataset.level, risk);
    assert.match(card.ref('card').style.boxShadow, glow, risk);
  }
  assert.equal(card.ref('temp').textContent, '12°C');
  assert.equal(card.ref('wind').textContent, '4.2 m/s');
  for (const [rain, hidden] of [['Rain 0.6mm', false], ['', true], ['\u2014', true]]) {
    card.update({ ...fields, rain, risk: 'normal' });
    assert.equal(card.ref('rain').classList.contains('hidden'), hidden, JSON.stringify(rain));
  }
  card.showInvalidKey('Invalid API key');
  assert.deepEqual([card.ref('temp').textContent, card.ref('desc').textContent, card.ref('card').dataset.level], ['Error', 'Invalid API key', 'danger']);
  card.update({ ...fields, risk: 'normal' });
  assert.deepEqual([card.ref('temp').textContent, card.ref('card').dataset.level], ['12°C', 'normal']);
  const unreadable = 'The weather service sent an answer that could not be read.';
  card.update({ ...fields, risk: 'warning' });
  card.showFailure(unreadable);
  assert.deepEqual([card.ref('temp').textContent, card.ref('desc').textContent, card.ref('card').dataset.level], ['Error', unreadable, 'danger']);
  // No figure of the older answer stays beside the failure.
  assert.deepEqual(['wind', 'humidity', 'updated', 'icon'].map((r) => card.ref(r).textContent), ['\u2014', '\u2014', '\u2014', '']);
  assert.equal(card.ref('rain').classList.contains('hidden'), true);
  assert.equal(card.ref('riskText').textContent, '');
  assert.equal(card.ref('riskDot').dataset.level, 'unknown');
  card.update({ ...fields, risk: 'normal' });
  assert.deepEqual([card.ref('temp').textContent, card.ref('card').dataset.level], ['12°C', 'normal']);
  card.remove();
});

test('a click opens the modal; the refresh button only asks for a fetch', async () => {
  const card = await mountCard();
  const r = recorder(['weather-card:detail-click', 'weather-card:refresh']);
  card.ref('temp').click();
  card.ref('refresh').click();
  r.off();
  assert.deepEqual(r.seen, ['weather-card:detail-click', 'weather-card:refresh']);
  card.remove();
});

test('the GPS hint shows the weather text; its link opens the Geolocation settings or the address', async () => {
  const card = await mountCard();
  const opened = [];
  WeatherCard.openUrl = (url) => opened.push(url);
  const r = recorder(['settings:open-geolocation', 'weather-card:detail-click']);
  eventBus.emit('gps:hint-show', { message: 'No GPS location available', weatherMessage: 'Weather requires GPS location.', linkText: 'Set your location', isLocationPrompt: true });
  assert.equal(card.ref('hint').classList.contains('hidden'), false);
  assert.equal(card.ref('hintText').textContent, 'Weather requires GPS location.');
  card.ref('hintLink').click();
  eventBus.emit('gps:hint-show', { weatherMessage: 'Weather requires GPS location.', linkText: 'Need help?', url: 'http://127.0.0.1/help' });
  card.ref('hintLink').click();
  eventBus.emit('gps:hint-hide', {});
  r.off();
  assert.deepEqual(r.seen, ['settings:open-geolocation']);
  assert.deepEqual(opened, ['http://127.0.0.1/help']);
  assert.equal(card.ref('hint').classList.contains('hidden'), true);
  card.remove();
});
