import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, installTemplates, realTemplates, settle, key, captureConsole } from './dom-env.mjs';

installDom();
const server = installTemplates({
  ...(await realTemplates(['components/rail-nav'])),
  'templates/views/devices.html': '<section data-ref="devicesTable">devices</section>',
  'templates/views/live.html': '<section>live</section>',
});
const { eventBus } = await import('../../../frontend/js/core/event-bus.js');
const { configureI18n, changeLanguage } = await import('../../../frontend/js/i18n/i18n.js');
const { TABLES } = await import('../../../frontend/js/i18n/tables/index.js');
const { RailNav } = await import('../../../frontend/js/components/rail-nav.js');
const { ViewPanel } = await import('../../../frontend/js/components/view-panel.js');
RailNav.register();
ViewPanel.register();

const events = [];
for (const name of ['rail-nav:change', 'privacy:toggle', 'screenshot:capture', 'view-panel:ready', 'view-panel:show', 'view-panel:hide']) {
  eventBus.on(name, (payload) => events.push([name, payload]));
}
const take = (name) => {
  const found = events.filter(([n]) => n === name).map(([, p]) => p);
  events.length = 0;
  return found;
};

document.body.innerHTML = `
  <input id="text-box" type="text"><input id="check" type="checkbox">
  <rail-nav id="app-rail" active="live"></rail-nav>
  <view-panel id="view-live" view-id="live" template="views/live" active></view-panel>
  <view-panel id="view-devices" view-id="devices" template="views/devices"></view-panel>
  <view-panel id="view-tools" view-id="tools" template="views/tools"></view-panel>
  <view-panel id="view-export" view-id="export"></view-panel>`;
await settle();
await settle();
const rail = document.getElementById('app-rail');
const tab = (id) => document.getElementById(`tab-${id}`);

test('the rail draws its three lists with ids, keys, tooltips and tab roles', () => {
  assert.equal(rail.ref('navArea').querySelectorAll('[role="tab"]').length, 9);
  assert.equal(tab('live').title, 'Live Vozedudoz (1)');
  assert.equal(tab('live').getAttribute('aria-label'), 'Live Vozedudoz');
  assert.equal(tab('screenshot').title, 'Screenshot');
  assert.equal(tab('settings').title, 'Settings (,)');
  assert.equal(tab('settings').getAttribute('role'), null);
  assert.equal(tab('devices').getAttribute('aria-controls'), 'panel-devices');
  assert.equal(tab('live').getAttribute('aria-selected'), 'true');
  assert.equal(tab('live').tabIndex, 0);
  assert.equal(tab('router').tabIndex, -1);
  assert.equal(tab('blur').dataset.railAction, 'toggle-privacy');
  assert.ok(tab('live').querySelector('svg'));
});

test('"5" on the body switches to devices; typed in a text box it does nothing', () => {
  document.body.focus();
  events.length = 0;
  document.getElementById('text-box').focus();
  const typed = key(document.getElementById('text-box'), '5');
  assert.equal(typed.defaultPrevented, false);
  assert.deepEqual(take('rail-nav:change'), []);
  document.getElementById('text-box').blur();
  const pressed = key(document.body, '5');
  assert.equal(pressed.defaultPrevented, true);
  assert.deepEqual(take('rail-nav:change'), [{ view: 'devices' }]);
  assert.equal(rail.getActive(), 'devices');
  assert.ok(tab('devices').classList.contains('active'));
  assert.ok(!tab('live').classList.contains('active'));
  document.getElementById('check').focus();
  key(document.getElementById('check'), '1');
  assert.deepEqual(take('rail-nav:change'), [{ view: 'live' }], 'a checkbox is not a text input');
});

test('keys after the page took the focus from a text field stay out of the rail until the user moves on', async () => {
  const cases = [
    ['the field is removed', (field) => field.remove()],
    ['the field is redrawn in place', (field) => field.replaceWith(Object.assign(document.createElement('input'), { id: field.id }))],
    ['its section is hidden', (field) => { field.parentElement.style.display = 'none'; field.blur(); }],
    ['the field is disabled', (field) => { field.blur(); field.disabled = true; }],
    ['a window opens over it and focuses its button', (field) => {
      const button = Object.assign(document.createElement('button'), { id: 'opened-button' });
      field.parentElement.after(button);
      button.focus();
    }],
  ];
  for (const [label, takeFocus] of cases) {
    const section = document.createElement('div');
    section.innerHTML = '<input id="typed-field" type="text">';
    document.body.prepend(section);
    const field = section.firstChild;
    field.focus();
    rail.setActive('settings');
    events.length = 0;
    takeFocus(field);
    await settle();
    for (const k of ['1', '9', '0', ',']) key(document.activeElement ?? document.body, k);
    assert.deepEqual(take('rail-nav:change'), [], label);
    assert.deepEqual(take('privacy:toggle'), [], label);
    assert.equal(rail.getActive(), 'settings', label);
    // A click is the user choosing where the keys go.
    document.body.dispatchEvent(new window.MouseEvent('mousedown', { bubbles: true }));
    await settle();
    key(document.activeElement ?? document.body, '5');
    assert.deepEqual(take('rail-nav:change'), [{ view: 'devices' }], `${label}: after a click`);
    document.getElementById('opened-button')?.remove();
    section.remove();
  }
});

test('a page loaded again under the user\'s typing holds the keys from the rail until the user moves on', async () => {
  document.body.focus();
  rail.setActive('settings');
  rail.holdKeys();
  events.length = 0;
  for (const k of ['1', '0']) key(document.body, k);
  assert.deepEqual(take('rail-nav:change'), []);
  assert.deepEqual(take('privacy:toggle'), []);
  key(document.body, 'Tab');
  await settle();
  key(document.body, '5');
  assert.deepEqual(take('rail-nav:change'), [{ view: 'devices' }]);
});

test('a key aimed at a field stays out of the rail even when the field gives the focus away while it handles the key', async () => {
  const box = document.getElementById('text-box');
  const drops = (event) => { if (/^\d$/.test(event.key)) box.blur(); };
  box.addEventListener('keydown', drops);
  try {
    await rail.setActive('live');
    box.focus();
    events.length = 0;
    const typed = key(box, '5');
    assert.equal(document.activeElement, document.body, 'the field gave the focus away');
    assert.equal(typed.defaultPrevented, false);
    assert.deepEqual(take('rail-nav:change'), []);
    // Inside a field's own markup (a shadow root's input reached through its host) as well.
    const host = document.createElement('div');
    document.body.append(host);
    const inner = host.attachShadow({ mode: 'open' });
    inner.innerHTML = '<input type="text">';
    key(inner.querySelector('input'), '0', { composed: true });
    assert.deepEqual(take('privacy:toggle'), []);
    host.remove();
  } finally {
    box.removeEventListener('keydown', drops);
    box.blur();
    document.body.click();
  }
});

test('a key typed into any kind of text field or list stays there', async () => {
  const kinds = ['<input type="number">', '<input type="search">', '<input>', '<textarea></textarea>',
    '<select><option>5 s</option></select>', '<div contenteditable="true">x</div>'];
  for (const markup of kinds) {
    const holder = document.createElement('div');
    holder.innerHTML = markup;
    document.body.prepend(holder);
    const field = holder.firstChild;
    // jsdom has no editing host of its own: the property stands in for the browser's.
    if (field.hasAttribute('contenteditable')) Object.defineProperty(field, 'isContentEditable', { value: true });
    field.tabIndex = 0;
    field.focus();
    events.length = 0;
    const pressed = key(field, '5');
    assert.equal(pressed.defaultPrevented, false, markup);
    assert.deepEqual(take('rail-nav:change'), [], markup);
    field.blur();
    await settle();
    holder.remove();
  }
});

test('"0" toggles privacy; the screenshot item has no key and emits on click', () => {
  document.body.focus();
  key(document.body, '0');
  assert.deepEqual(take('privacy:toggle'), [{ enabled: true }]);
  assert.ok(tab('blur').classList.contains('active'));
  tab('blur').click();
  assert.deepEqual(take('privacy:toggle'), [{ enabled: false }]);
  assert.equal(tab('screenshot').dataset.key, undefined);
  tab('screenshot').click();
  assert.equal(take('screenshot:capture').length, 1);
  rail.setPrivacyActive(true);
  assert.ok(tab('blur').classList.contains('active'));
  assert.deepEqual(take('privacy:toggle'), []);
  rail.setPrivacyActive(false);
});

test('arrow keys: Up on the first tab and End both reach debug; Down wraps to the first', () => {
  tab('live').focus();
  key(tab('live'), 'ArrowUp');
  assert.equal(document.activeElement, tab('debug'));
  assert.deepEqual(take('rail-nav:change'), [{ view: 'debug' }]);
  key(tab('debug'), 'ArrowDown');
  assert.equal(document.activeElement, tab('live'));
  key(tab('live'), 'End');
  assert.equal(document.activeElement, tab('debug'));
  key(tab('debug'), 'Home');
  assert.equal(document.activeElement, tab('live'));
  key(tab('live'), 'ArrowRight');
  assert.equal(document.activeElement, tab('session'));
  assert.equal(rail.getActive(), 'session');
  assert.equal(tab('session').tabIndex, 0);
});

test('after a language change the tooltips show the new labels and the active item keeps its mark', async () => {
  rail.setActive('router');
  rail.setPrivacyActive(true);
  configureI18n({ bus: eventBus, tables: { ...TABLES, fr: { nav: { router: 'Routeur' } } } });
  await changeLanguage('fr');
  assert.equal(tab('router').title, 'Routeur (6)');
  assert.ok(tab('router').classList.contains('active'));
  assert.ok(tab('blur').classList.contains('active'));
  await changeLanguage('en');
  configureI18n({ tables: TABLES });
  rail.setPrivacyActive(false);
  rail.setAttribute('active', 'alerts');
  assert.equal(rail.getActive(), 'alerts');
});

test('panels take their ids and classes; the active one loads and shows', () => {
  const live = document.getElementById('panel-live');
  assert.ok(live);
  assert.equal(live.getAttribute('role'), 'tabpanel');
  assert.equal(live.getAttribute('aria-labelledby'), 'tab-live');
  for (const c of ['view', 'flex-1', 'flex', 'flex-col', 'overflow-hidden']) assert.ok(live.classList.contains(c), c);
  assert.equal(live.isVisible(), true);
  assert.equal(live.isLoaded(), true);
  assert.equal(live.textContent.trim(), 'live');
  assert.equal(document.getElementById('panel-devices').isVisible(), false);
});

test('two view changes to one view load its template once and emit ready once', async () => {
  events.length = 0;
  const before = server.requests.filter((r) => r.includes('devices')).length;
  eventBus.emit('view:change', { view: 'devices' });
  eventBus.emit('view:change', { view: 'devices' });
  await settle();
  await settle();
  const devices = document.getElementById('panel-devices');
  assert.equal(server.requests.filter((r) => r.includes('devices')).length - before, 1);
  assert.deepEqual(events.filter(([n]) => n === 'view-panel:ready').map(([, p]) => p), [{ viewId: 'devices' }]);
  assert.equal(devices.isVisible(), true);
  assert.equal(devices.ref('devicesTable').textContent, 'devices');
  assert.equal(document.getElementById('panel-live').isVisible(), false);
  assert.ok(events.some(([n, p]) => n === 'view-panel:hide' && p.viewId === 'export'));
});

test('a failed template still shows the panel, empty, and the next show tries again', async () => {
  const tools = document.getElementById('panel-tools');
  const lines = await captureConsole(async () => {
    await tools.show();
  });
  assert.equal(tools.isVisible(), true);
  assert.equal(tools.isLoaded(), false);
  assert.equal(tools.childNodes.length, 0);
  assert.ok(lines.some(([, text]) => text.startsWith('[ViewPanel] Failed to load template "views/tools":')));
  server.files['templates/views/tools.html'] = '<p>tools</p>';
  await tools.show();
  assert.equal(tools.isLoaded(), true);
  assert.equal(tools.textContent, 'tools');
  await tools.reload();
  assert.equal(tools.textContent, 'tools');
});

test('a panel hidden while its template loads stays hidden; no template counts as loaded', async () => {
  server.files['templates/views/slow.html'] = '<p>slow</p>';
  const panel = document.createElement('view-panel');
  panel.setAttribute('view-id', 'slow');
  panel.setAttribute('template', 'views/slow');
  document.body.appendChild(panel);
  const shown = panel.show();
  panel.hide();
  await shown;
  assert.equal(panel.isVisible(), false);
  assert.equal(panel.isLoaded(), true);
  const plain = document.getElementById('panel-export');
  await plain.show();
  assert.equal(plain.isLoaded(), true);
  plain.removeAttribute('active');
  plain.setAttribute('active', '');
  await settle();
  assert.equal(plain.isVisible(), true);
  plain.removeAttribute('active');
  assert.equal(plain.isVisible(), false);
});
