import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EventBus } from '../../../frontend/js/core/event-bus.js';

test('handlers run in registration order with the single payload; a function is held once', () => {
  const bus = new EventBus();
  const calls = [];
  const first = (...args) => calls.push(['first', args]);
  bus.on('view:change', first);
  bus.on('view:change', first);
  bus.on('view:change', (...args) => calls.push(['second', args]));
  bus.emit('view:change', { view: 'live' }, 'extra');
  assert.deepEqual(calls, [['first', [{ view: 'live' }]], ['second', [{ view: 'live' }]]]);
  assert.equal(bus.listenerCount('view:change'), 2);
});

test('once: called for the first emit only; its remover before any emit prevents the call', () => {
  const bus = new EventBus();
  let a = 0;
  let b = 0;
  bus.once('x:y', () => { a += 1; });
  const remove = bus.once('x:y', () => { b += 1; });
  remove();
  bus.emit('x:y');
  bus.emit('x:y');
  assert.equal(a, 1);
  assert.equal(b, 0);
  assert.equal(bus.listenerCount('x:y'), 0);
});

test('off also removes a handler registered with once', () => {
  const bus = new EventBus();
  let called = false;
  const handler = () => { called = true; };
  bus.once('a:b', handler);
  bus.off('a:b', handler);
  bus.emit('a:b');
  assert.equal(called, false);
});

test('a handler removed during an emit, before its turn, is not called', () => {
  const bus = new EventBus();
  const calls = [];
  let removeSecond;
  bus.on('e:v', () => { calls.push(1); removeSecond(); });
  removeSecond = bus.on('e:v', () => calls.push(2));
  bus.emit('e:v');
  assert.deepEqual(calls, [1]);
});

test('a throwing handler is logged and the others still run', () => {
  const bus = new EventBus();
  const errors = [];
  const saved = console.error;
  console.error = (...args) => errors.push(args.map(String).join(' '));
  let ran = false;
  try {
    bus.on('a:b', () => { throw new Error('nope'); });
    bus.on('a:b', () => { ran = true; });
    bus.emit('a:b');
  } finally {
    console.error = saved;
  }
  assert.equal(ran, true);
  assert.match(errors[0], /^\[EventBus\] Error in handler for "a:b": Error: nope/);
});

test('clear one event or all; removing the last handler drops the entry', () => {
  const bus = new EventBus();
  const remove = bus.on('one:x', () => {});
  bus.on('two:x', () => {});
  remove();
  assert.equal(bus.listenerCount('one:x'), 0);
  assert.equal(bus._handlers.has('one:x'), false);
  bus.on('one:x', () => {});
  bus.clear('one:x');
  assert.equal(bus.listenerCount('one:x'), 0);
  assert.equal(bus.listenerCount('two:x'), 1);
  bus.clear();
  assert.equal(bus.listenerCount('two:x'), 0);
  bus.emit('nothing:here');
});
