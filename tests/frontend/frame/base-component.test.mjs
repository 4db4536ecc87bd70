import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, installTemplates, captureConsole, settle } from './dom-env.mjs';

installDom();
installTemplates({
  'templates/components/test-widget.html': `
    <span data-ref="label" data-bind="label">placeholder</span>
    <button data-ref="go" data-action="click:handleGo ; mouseover : handleHover;click:missingMethod;broken"></button>
    <i data-ref="dup">1</i><i data-ref="dup">2</i>`,
  'templates/components/late-widget.html': '<button data-ref="go" data-action="click:handleGo">go</button>',
});
const { BaseComponent } = await import('../../../frontend/js/core/base-component.js');
const { eventBus } = await import('../../../frontend/js/core/event-bus.js');
const { State } = await import('../../../frontend/js/core/state.js');

class TestWidget extends BaseComponent {
  static tagName = 'test-widget';
  static templateName = 'components/test-widget';
  static observedAttributes = ['label'];
  constructor() {
    super();
    this.log = [];
  }
  onMount() { this.log.push(['mount', this.ref('label')?.textContent]); }
  onUnmount() { this.log.push(['unmount']); }
  onAttributeChanged(name, oldValue, newValue) { this.log.push(['attr', name, oldValue, newValue]); }
  handleGo(event) { this.log.push(['go', event.type, this === event.currentTarget ? 'el' : 'component']); }
  handleHover() { this.log.push(['hover']); }
}
TestWidget.register();
TestWidget.register();

class BareWidget extends BaseComponent {
  static tagName = 'bare-widget';
  static templateName = 'components/absent';
}
BareWidget.register();

async function mount(html) {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  document.body.appendChild(holder);
  await settle();
  await settle();
  return holder.firstElementChild;
}

test('attaching renders the template after existing children, records refs and applies attributes', async () => {
  const el = await mount('<test-widget label="Hello"><em>own</em></test-widget>');
  assert.equal(el.firstElementChild.tagName, 'EM');
  assert.equal(el.mounted, true);
  assert.equal(el.ref('label').textContent, 'Hello');
  assert.equal(el.ref('dup').textContent, '2');
  assert.equal(el.ref('nothing'), null);
  assert.deepEqual(el.log.at(-1), ['mount', 'Hello']);
});

test('actions call the named methods; pairs naming no method attach nothing and log nothing', async () => {
  let lines;
  const el = await mount('<test-widget></test-widget>');
  lines = await captureConsole(async () => {
    el.ref('go').dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
    el.ref('go').dispatchEvent(new window.MouseEvent('mouseover', { bubbles: true }));
  });
  assert.deepEqual(el.log.filter(([k]) => k === 'go' || k === 'hover'), [['go', 'click', 'component'], ['hover']]);
  assert.deepEqual(lines, []);
});

test('attribute changes rebind and reach the hook only when the value changes', async () => {
  const el = await mount('<test-widget label="a"></test-widget>');
  el.log.length = 0;
  el.setAttribute('label', 'b');
  el.setAttribute('label', 'b');
  el.removeAttribute('label');
  assert.equal(el.ref('label').textContent, '');
  assert.deepEqual(el.log, [['attr', 'label', 'a', 'b'], ['attr', 'label', 'b', null]]);
  el.bind('label', null);
  assert.equal(el.ref('label').textContent, '');
  el.bind('label', 42);
  assert.equal(el.ref('label').textContent, '42');
});

test('a detached element gets neither its DOM events nor its bus events, and drops store subscriptions', async () => {
  const el = await mount('<test-widget></test-widget>');
  const busCalls = [];
  const storeCalls = [];
  el.on('test:ping', (p) => busCalls.push(p));
  el.subscribe('ui.privacyMode', (v) => storeCalls.push(v));
  let ownClicks = 0;
  el.listen('click', () => { ownClicks += 1; });
  const button = el.ref('go');
  eventBus.emit('test:ping', 1);
  el.remove();
  assert.equal(el.mounted, false);
  assert.deepEqual(el.log.at(-1), ['unmount']);
  button.dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  el.dispatchEvent(new window.MouseEvent('click'));
  eventBus.emit('test:ping', 2);
  BaseComponent.state.set('ui.privacyMode', true);
  assert.deepEqual(busCalls, [1]);
  assert.deepEqual(storeCalls, []);
  assert.equal(ownClicks, 0);
  assert.equal(el.log.filter(([k]) => k === 'go').length, 0);
  assert.equal(el.ref('label'), null);
  BaseComponent.state.set('ui.privacyMode', false);
});

test('a failing template is logged and the element still mounts without markup', async () => {
  let el;
  const lines = await captureConsole(async () => {
    el = await mount('<bare-widget></bare-widget>');
  });
  assert.equal(el.mounted, true);
  assert.equal(el.childNodes.length, 0);
  assert.ok(lines.some(([level, text]) => level === 'error' && text.startsWith('[bare-widget] Failed to render template:')));
});

test('store access goes through the class store; without one it logs and falls back', async () => {
  const el = await mount('<test-widget></test-widget>');
  el.setState('ui.currentView', 'router');
  assert.equal(el.getState('ui.currentView'), 'router');
  const saved = BaseComponent.state;
  BaseComponent.state = null;
  try {
    const lines = await captureConsole(async () => {
      assert.equal(el.getState('x', 'fb'), 'fb');
      el.setState('x', 1);
      assert.equal(typeof el.subscribe('x', () => {}), 'function');
    });
    assert.deepEqual(lines.map(([, t]) => t), [
      '[BaseComponent] State not initialised.',
      '[BaseComponent] State not initialised.',
      '[BaseComponent] State not initialised. Set BaseComponent.state before mounting components.',
    ]);
  } finally {
    BaseComponent.state = saved;
  }
  assert.ok(new State() instanceof State);
});

test('an element removed while its template loads is not wired', async () => {
  class SlowWidget extends BaseComponent {
    static tagName = 'slow-widget';
    static templateName = 'components/test-widget-slow';
    onMount() { this.mountedOnce = true; }
  }
  SlowWidget.register();
  const el = document.createElement('slow-widget');
  await captureConsole(async () => {
    document.body.appendChild(el);
    el.remove();
    await settle();
    await settle();
  });
  assert.equal(el.mountedOnce, undefined);
  assert.equal(el.mounted, false);
});

test('a moved element keeps its one rendering and its actions and listeners work again', async () => {
  const el = await mount('<test-widget label="Moved"></test-widget>');
  const button = el.ref('go');
  const other = document.createElement('section');
  document.body.appendChild(other);
  other.appendChild(el);
  assert.equal(el.mounted, true);
  assert.equal(el.querySelectorAll('[data-ref="go"]').length, 1);
  assert.equal(el.ref('go'), button);
  assert.equal(el.ref('label').textContent, 'Moved');
  assert.deepEqual(el.log.filter(([k]) => k === 'mount' || k === 'unmount'), [['mount', 'Moved'], ['unmount'], ['mount', 'Moved']]);
  let ownClicks = 0;
  el.listen('click', () => { ownClicks += 1; });
  button.dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  assert.deepEqual(el.log.filter(([k]) => k === 'go'), [['go', 'click', 'component']]);
  assert.equal(ownClicks, 1);
});

test('an element detached while its template loads and attached again renders once and is wired once', async () => {
  class LateWidget extends BaseComponent {
    static tagName = 'late-widget';
    static templateName = 'components/late-widget';
    constructor() {
      super();
      this.log = [];
    }
    onMount() { this.log.push('mount'); }
    handleGo() { this.log.push('go'); }
  }
  LateWidget.register();
  const el = document.createElement('late-widget');
  document.body.appendChild(el);
  el.remove();
  document.body.appendChild(el);
  await settle();
  await settle();
  assert.equal(el.mounted, true);
  assert.equal(el.querySelectorAll('button').length, 1);
  assert.deepEqual(el.log, ['mount']);
  el.ref('go').click();
  assert.deepEqual(el.log, ['mount', 'go']);
});
