// The strip's location card: coordinates, source row and its state dot, the hint and the click.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, installTemplates, realTemplates, settle } from './frame/dom-env.mjs';

installDom();
installTemplates(await realTemplates(['components/location-card']));
const { eventBus } = await import('../../frontend/js/core/event-bus.js');
const { LocationCard } = await import('../../frontend/js/geo/location-card.js');
LocationCard.register();

async function mountCard() {
  const card = document.createElement('location-card');
  card.setAttribute('label', 'Location');
  document.body.appendChild(card);
  await settle();
  await settle();
  return card;
}

test('coordinates, source and state follow the bus', async () => {
  const card = await mountCard();
  assert.equal(card.ref('coords').textContent, '\u2014');
  card.update({ lat: 51.50735, lon: -0.12776, alt: 0 });
  assert.equal(card.ref('coords').textContent, '51.5074\u00B0, -0.1278\u00B0');
  assert.equal(card.ref('source').classList.contains('hidden'), true);

  const states = [['gps:stale', 'stale'], ['gps:source-disconnected', 'disconnected'], ['gps:source-started', 'connected']];
  card.setSource('nmea_tcp', 'Boat');
  assert.equal(card.ref('sourceName').textContent, 'Boat');
  assert.equal(card.ref('sourceIcon').textContent, '\u{1F310}');
  assert.equal(card.ref('sourceType').textContent, 'TCP', 'a named source shows its type beside the name');
  assert.equal(card.ref('sourceType').classList.contains('hidden'), false);
  for (const [event, state] of states) {
    eventBus.emit(event, { sourceType: 'nmea_tcp' });
    assert.equal(card.ref('sourceDot').dataset.state, state, event);
  }
  card.setSource('starlink');
  assert.equal(card.ref('sourceName').textContent, 'Starlink');
  assert.equal(card.ref('sourceType').classList.contains('hidden'), true, 'an unnamed source reads as its type once');
  eventBus.emit('gps:source-stopped', {});
  assert.equal(card.ref('source').classList.contains('hidden'), true);

  const clicks = [];
  const off = eventBus.on('location-card:map-click', (p) => clicks.push(p));
  card.ref('coords').click();
  off();
  assert.deepEqual(clicks, [{ lat: '51.50735', lon: '-0.12776', alt: '0' }]);
  card.remove();
});

test('the location prompt opens the settings; the help hint opens its address', async () => {
  const card = await mountCard();
  const opened = [];
  const settings = [];
  LocationCard.openUrl = (url) => opened.push(url);
  const off = eventBus.on('settings:open-geolocation', () => settings.push(true));
  const clicks = [];
  const offClick = eventBus.on('location-card:map-click', (p) => clicks.push(p));

  eventBus.emit('gps:hint-show', { message: 'No GPS location available', linkText: 'Set your location', isLocationPrompt: true });
  assert.equal(card.ref('hint').classList.contains('hidden'), false);
  assert.equal(card.ref('hintText').textContent, 'No GPS location available');
  card.ref('hintLink').click();
  eventBus.emit('gps:hint-show', { message: 'Location requires GPS location.', linkText: 'Need help?', url: 'https://docs.example/en/x/' });
  card.ref('hintLink').click();
  eventBus.emit('gps:hint-hide', {});
  assert.equal(card.ref('hint').classList.contains('hidden'), true);

  off();
  offClick();
  assert.deepEqual(settings, [true]);
  assert.deepEqual(opened, ['https://docs.example/en/x/']);
  assert.deepEqual(clicks, []);  // a hint link is not a click on the map
  card.remove();
});
