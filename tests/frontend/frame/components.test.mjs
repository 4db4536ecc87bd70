import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, installTemplates, realTemplates, settle, nextFrame, key } from './dom-env.mjs';

installDom();
installTemplates(await realTemplates([
  'components/app-modal', 'components/data-table', 'components/metric-card',
  'components/strip-footer', 'components/view-header',
]));
const { eventBus } = await import('../../../frontend/js/core/event-bus.js');
const { AppModal } = await import('../../../frontend/js/components/app-modal.js');
const { DataTable } = await import('../../../frontend/js/components/data-table.js');
const { MetricCard } = await import('../../../frontend/js/components/metric-card.js');
const { StripFooter } = await import('../../../frontend/js/components/strip-footer.js');
const { ViewHeader } = await import('../../../frontend/js/components/view-header.js');
for (const c of [AppModal, DataTable, MetricCard, StripFooter, ViewHeader]) c.register();

async function mount(html) {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  document.body.appendChild(holder);
  await settle();
  await settle();
  return holder.firstElementChild;
}

function collect(event) {
  const seen = [];
  const remove = eventBus.on(event, (p) => seen.push(p));
  return { seen, remove };
}

test('metric-card: bar against max, meter value, accessible name and colour classes', async () => {
  const card = await mount('<metric-card label="Upload" colour="yellow" unit="Mbps" max="40" value="55"></metric-card>');
  const bar = card.ref('bar');
  assert.equal(bar.style.width, '100%');
  assert.equal(bar.getAttribute('aria-valuenow'), '55');
  assert.equal(bar.getAttribute('aria-valuemax'), '40');
  assert.equal(card.ref('group').getAttribute('aria-label'), 'Upload: 55 Mbps');
  assert.ok(card.ref('value').classList.contains('yellow'));
  card.setAttribute('colour', '');
  assert.deepEqual([...card.ref('bar').classList].filter((c) => c !== 'metric-card-bar'), ['cyan']);
  card.setAttribute('max', 'abc');
  card.setValue('10');
  assert.equal(bar.style.width, '10%');
  card.setAttribute('value', 'n/a');
  assert.equal(bar.style.width, '0%');
});

test('metric-card: update raises the peak, never for 0, lowers it when lower is better', async () => {
  const card = await mount('<metric-card label="Latency" unit="ms" peak-glyph="▼"></metric-card>');
  assert.equal(card.ref('glyph').textContent, '▼');
  card.update(0);
  assert.equal(card.hasAttribute('peak'), false);
  card.update(20, true);
  assert.equal(card.ref('peak').textContent, '20 ms');
  card.update(12, true);
  assert.equal(card.getAttribute('peak'), '12');
  card.update(25, true);
  assert.equal(card.getAttribute('peak'), '12');
  card.setPeak('—');
  assert.equal(card.ref('peak').textContent, '—');
  card.setAttribute('peak-glyph', '');
  assert.equal(card.ref('glyph').textContent, '▲');
  card.setNote('Check cable');
  assert.equal(card.ref('note').classList.contains('hidden'), false);
  card.setNote('');
  assert.equal(card.ref('note').classList.contains('hidden'), true);
  assert.equal(card.ref('note').textContent, '');
});

test('app-modal: open once, Escape closes unless no-escape-close, backdrop and close button', async () => {
  const modal = await mount('<app-modal id="m1" title="Suggest Translation" width="30rem"></app-modal>');
  assert.equal(modal.ref('panel').style.getPropertyValue('--modal-width'), '30rem');
  assert.equal(modal.querySelector('#app-modal-title').textContent, 'Suggest Translation');
  const opened = collect('app-modal:open');
  const closed = collect('app-modal:close');
  modal.open();
  modal.open();
  assert.deepEqual(opened.seen, [{ id: 'm1' }]);
  assert.equal(modal.ref('wrapper').classList.contains('hidden'), false);
  key(document, 'Escape');
  assert.equal(modal.isOpen(), false);
  assert.deepEqual(closed.seen, [{ id: 'm1' }]);
  modal.toggle();
  modal.ref('backdrop').dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  assert.equal(modal.isOpen(), false);
  modal.open();
  modal.ref('closeButton').click();
  assert.equal(modal.isOpen(), false);
  modal.setAttribute('height', '50vh');
  assert.equal(modal.ref('panel').style.getPropertyValue('--modal-height'), '50vh');
  opened.remove();
  closed.remove();

  const sticky = await mount('<app-modal id="m2" no-escape-close no-backdrop-close></app-modal>');
  assert.equal(sticky.querySelector('.app-modal-title').textContent, 'Modal');
  sticky.open();
  key(document, 'Escape');
  sticky.ref('backdrop').dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  assert.equal(sticky.isOpen(), true);
  sticky.showFooter('<button>Send</button>');
  assert.equal(sticky.ref('footer').classList.contains('hidden'), false);
  sticky.hideFooter();
  assert.equal(sticky.ref('footer').childNodes.length, 0);
  assert.equal(sticky.getContent(), sticky.ref('content'));
  await nextFrame();
  sticky.close();
});

test('data-table: search across columns, count texts, empty state', async () => {
  const table = await mount('<data-table></data-table>');
  table.setColumns([{ key: 'name', label: 'Name' }, { key: 'code', label: 'Code' }]);
  table.setData([{ name: 'first', code: 'XABY' }, { name: 'second', code: 'zz' }]);
  assert.equal(table.ref('count').textContent, '2 items');
  const search = table.ref('search');
  const searched = collect('data-table:search');
  search.value = 'AB';
  search.dispatchEvent(new window.Event('input', { bubbles: true }));
  assert.deepEqual(table.getFilteredData(), [{ name: 'first', code: 'XABY' }]);
  // The count picks the plural form, as every counted text does.
  assert.equal(table.ref('count').textContent, '1 of 2 item');
  assert.deepEqual(searched.seen, [{ query: 'ab' }]);
  searched.remove();
  search.value = 'nothing';
  search.dispatchEvent(new window.Event('input', { bubbles: true }));
  assert.equal(table.ref('empty').classList.contains('hidden'), false);
  assert.equal(table.ref('table').classList.contains('hidden'), true);
  assert.equal(table.ref('emptyText').textContent, 'No items to display');
  table.setAttribute('empty-message', 'No devices');
  assert.equal(table.ref('emptyText').textContent, 'No devices');
  table.clear();
  assert.equal(table.ref('count').textContent, '0 items');
  table.setData([{ name: 'only' }]);
  assert.equal(table.ref('count').textContent, '1 item');
});

test('data-table: numbers sort numerically, texts by collation; header arrows and direction', async () => {
  const table = await mount('<data-table></data-table>');
  table.setColumns([{ key: 'n', label: 'N', sortable: true, width: '5rem' }, { key: 's', label: 'S', sortable: true }]);
  table.setData([{ n: 10, s: '10' }, { n: 9, s: '9' }]);
  const sorted = collect('data-table:sort');
  const [nHead, sHead] = table.ref('head').querySelectorAll('th');
  assert.equal(nHead.style.width, '5rem');
  nHead.click();
  assert.deepEqual(table.getFilteredData().map((r) => r.n), [9, 10]);
  assert.equal(table.ref('head').querySelector('th').textContent, 'N ↑');
  table.ref('head').querySelector('th').click();
  assert.deepEqual(table.getFilteredData().map((r) => r.n), [10, 9]);
  assert.equal(table.ref('head').querySelector('th').textContent, 'N ↓');
  table.ref('head').querySelectorAll('th')[1].click();
  assert.deepEqual(table.getFilteredData().map((r) => r.s), ['10', '9']);
  assert.deepEqual(sorted.seen, [
    { column: 'n', direction: 'asc' }, { column: 'n', direction: 'desc' }, { column: 's', direction: 'asc' },
  ]);
  sorted.remove();
  assert.equal(sHead.isConnected, false, 'the header is redrawn');
});

test('data-table: values as text, row clicks and action buttons', async () => {
  const table = await mount('<data-table></data-table>');
  table.setColumns([{ key: 'name', label: 'Name' }, { key: 'mac', label: 'MAC' }]);
  table.setActions([{ key: 'rename', label: 'Rename' }, { key: 'forget', label: 'Forget', danger: true }]);
  table.setData([{ name: '<img src=x onerror=alert(1)>' }]);
  const cells = table.ref('body').querySelectorAll('td');
  assert.equal(cells[0].textContent, '<img src=x onerror=alert(1)>');
  assert.equal(cells[0].querySelector('img'), null);
  assert.equal(cells[1].textContent, '—');
  assert.equal(table.ref('head').querySelector('th:last-child').textContent, 'Actions');
  const clicks = collect('data-table:row-click');
  const actions = collect('data-table:action');
  const buttons = cells[2].querySelectorAll('button');
  assert.equal(buttons[1].classList.contains('danger'), true);
  assert.equal(buttons[0].title, 'Rename');
  buttons[1].click();
  table.ref('body').querySelector('tr').click();
  assert.equal(actions.seen.length, 1);
  assert.equal(actions.seen[0].action, 'forget');
  assert.equal(actions.seen[0].index, 0);
  assert.equal(clicks.seen.length, 1);
  clicks.remove();
  actions.remove();
});

test('strip-footer and view-header bind their attributes', async () => {
  const footer = await mount('<strip-footer></strip-footer>');
  const text = (name) => footer.querySelector(`[data-bind="${name}"]`).textContent;
  assert.equal(text('wan'), '—');
  footer.update({ hardware: 'rev4', publicIp: '<b>203.0.113.9</b>' });
  assert.equal(text('hardware'), 'rev4');
  assert.equal(text('public-ip'), '<b>203.0.113.9</b>');
  assert.equal(text('software'), '—');
  assert.ok(footer.querySelector('[data-bind="wan"]').classList.contains('sensitive'));

  const header = await mount('<view-header title="Devices"></view-header>');
  assert.equal(header.querySelector('.view-header-title').textContent, 'Devices');
  header.setTitle('Router');
  assert.equal(header.querySelector('.view-header-title').textContent, 'Router');
  const button = document.createElement('button');
  header.setRightContent(button);
  header.setLeftContent('<span class="x">left</span>');
  assert.equal(header.ref('right').firstElementChild, button);
  assert.equal(header.ref('left').querySelector('.x').textContent, 'left');
});
