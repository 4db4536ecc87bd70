// A change of interface language writes the strip's cards again from what they hold: the figures
// and peaks in the new language's decimal mark, without a new reading arriving.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, installTemplates, realTemplates, settle } from './frame/dom-env.mjs';

installDom();
installTemplates(await realTemplates(['components/metric-card', 'components/power-card', 'components/location-card', 'components/data-table']));
const { eventBus } = await import('../../frontend/js/core/event-bus.js');
const { BaseComponent } = await import('../../frontend/js/core/base-component.js');
const { MetricCard } = await import('../../frontend/js/components/metric-card.js');
const { PowerCard } = await import('../../frontend/js/live/power-card.js');
const { LocationCard } = await import('../../frontend/js/geo/location-card.js');
const { DataTable } = await import('../../frontend/js/components/data-table.js');
const i18n = await import('../../frontend/js/i18n/i18n.js');
for (const c of [MetricCard, PowerCard, LocationCard, DataTable]) c.register();
i18n.configureI18n({ bus: eventBus, document });
LocationCard.translate = (key, fallback) => i18n.t(key, fallback);

async function mount(html) {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  document.body.appendChild(holder);
  await settle();
  await settle();
  return holder.firstElementChild;
}

async function inLanguage(code) {
  await i18n.changeLanguage(code);
}

test('a strip card writes its figure and peak again in the new language though the value is set again unchanged', async (t) => {
  t.after(() => inLanguage('en'));
  const card = await mount('<metric-card label="Drop" unit="%"></metric-card>');
  card.setValue('187.65');
  card.setPeak('0.40');
  assert.equal(card.ref('value').textContent, '187.65');
  assert.equal(card.ref('peak').textContent, '0.40 %');
  await inLanguage('de');
  card.setValue('187.65');
  assert.equal(card.ref('value').textContent, '187,65');
  assert.equal(card.ref('peak').textContent, '0,40 %');
  assert.equal(card.ref('group').getAttribute('aria-label'), 'Drop: 187,65 %');
  await inLanguage('en');
  assert.equal(card.ref('value').textContent, '187.65');
  assert.equal(card.ref('peak').textContent, '0.40 %');
});

test('the power card and the location card follow a change from the values they hold', async (t) => {
  t.after(() => inLanguage('en'));
  const power = await mount('<power-card label="Power"></power-card>');
  power.update({ value: '1234' });
  const place = await mount('<location-card label="Location"></location-card>');
  place.update({ lat: 48.1351, lon: 11.582 });
  place.setSource('manual');
  place.setSourceState('stale');
  assert.equal(power.ref('value').textContent, '1,234');
  assert.equal(place.ref('coords').textContent, '48.1351°, 11.5820°');
  await inLanguage('de');
  assert.equal(power.ref('value').textContent, '1.234');
  assert.equal(place.ref('coords').textContent, '48,1351°, 11,5820°');
  assert.equal(place.ref('sourceName').textContent, i18n.t('location.source.manual'));
  assert.notEqual(place.ref('sourceName').textContent, 'Manual');
  assert.equal(place.ref('sourceDot').dataset.state, 'stale');
});

test('every mounted component gets the change once; a detached one no longer', async () => {
  class Counting extends BaseComponent {
    static tagName = 'counting-widget';
    constructor() {
      super();
      this.changes = 0;
    }
    onLanguageChange() { this.changes += 1; }
  }
  Counting.register();
  const widget = await mount('<counting-widget></counting-widget>');
  eventBus.emit(i18n.LANGUAGE_CHANGED, { language: 'de' });
  assert.equal(widget.changes, 1);
  widget.remove();
  eventBus.emit(i18n.LANGUAGE_CHANGED, { language: 'en' });
  assert.equal(widget.changes, 1);
});

test('a table words its count, search and empty text again, its rows kept', async (t) => {
  t.after(() => inLanguage('en'));
  const table = await mount('<data-table></data-table>');
  table.setColumns([{ key: 'name', label: 'Name' }]);
  table.setData([{ name: 'first' }, { name: 'second' }]);
  assert.equal(table.ref('count').textContent, '2 items');
  await inLanguage('ja');
  assert.equal(table.ref('count').textContent, i18n.t('dataTable.count', { count: 2 }));
  assert.notEqual(table.ref('count').textContent, '2 items');
  assert.equal(table.ref('search').placeholder, i18n.t('dataTable.search'));
  assert.equal(table.getData().length, 2);
});

test('a figure, alone or as a value of a keyed text, keeps its raw value and is written again by each pass', async (t) => {
  t.after(() => inLanguage('en'));
  const { figure, writeFigure, writeText, writePlainText } = await import('../../frontend/js/i18n/bind.js');
  const holder = document.createElement('div');
  holder.innerHTML = '<span id="alone"></span><span id="share"></span><span id="keyed"></span><span id="plain"></span>';
  document.body.appendChild(holder);
  const [alone, share, keyed, plain] = ['alone', 'share', 'keyed', 'plain'].map((id) => holder.querySelector(`#${id}`));
  writeFigure(alone, figure(1234.5, 1));
  writeFigure(share, figure(12.5, 1, { percent: true }));
  writeText(keyed, 'tools.iperf.durationSeconds', { n: figure(1500, 0) }, i18n.t);
  writeFigure(plain, figure(3.5, 1));
  writePlainText(plain, 'name');
  assert.deepEqual([alone.textContent, share.textContent, keyed.textContent], ['1,234.5', '12.5%', i18n.t('tools.iperf.durationSeconds', { n: '1,500' })]);
  await inLanguage('de');
  assert.deepEqual([alone.textContent, share.textContent], ['1.234,5', '12,5\u00a0%']);
  assert.equal(keyed.textContent, i18n.t('tools.iperf.durationSeconds', { n: '1.500' }));
  assert.equal(plain.textContent, 'name', 'a text written over a figure is not overwritten');
  holder.remove();
});
