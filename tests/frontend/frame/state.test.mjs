import { test } from 'node:test';
import assert from 'node:assert/strict';
import { State, state as shared } from '../../../frontend/js/core/state.js';

function recorder(store, paths) {
  const calls = [];
  for (const path of paths) store.subscribe(path, (value, p) => calls.push([p, structuredClone(value)]));
  return calls;
}

test('reading paths: fallbacks, falsy values and the root', () => {
  const store = new State({ a: 5, b: { c: null, z: 0, f: false, e: '' } });
  const cases = [
    ['a.b', 'fb', 'fb'],
    ['b.c', 'fb', null],
    ['b.z', 'fb', 0],
    ['b.f', 'fb', false],
    ['b.e', 'fb', ''],
    ['b.missing', 'fb', 'fb'],
    ['b.c.d', 'fb', 'fb'],
  ];
  for (const [path, fallback, expected] of cases) assert.equal(store.get(path, fallback), expected, path);
  assert.equal(store.get(''), store.getState());
  assert.equal(store.get(), store.getState());
});

test('writing a deep path creates objects and notifies path, ancestors, then "*"', () => {
  const store = new State({ a: 7 });
  const calls = recorder(store, ['*', 'a', 'a.b', 'a.b.c']);
  store.set('a.b.c', 1);
  assert.deepEqual(store.getState(), { a: { b: { c: 1 } } });
  assert.deepEqual(calls.map(([p]) => p), ['a.b.c', 'a.b', 'a', '*']);
  assert.deepEqual(calls[1], ['a.b', { c: 1 }]);
});

test('the object given is stored itself and a repeated write notifies again', () => {
  const store = new State();
  const value = { x: 1 };
  let count = 0;
  store.subscribe('p', () => { count += 1; });
  store.set('p', value);
  store.set('p', value);
  assert.equal(store.get('p'), value);
  assert.equal(count, 2);
});

test('writing an object does not notify subscribers of its descendants', () => {
  const store = new State();
  let called = false;
  store.subscribe('vozedudoz.download', () => { called = true; });
  store.set('vozedudoz', { download: 5 });
  assert.equal(called, false);
});

test('batch: one notification per distinct path with its last value; ancestors per path', () => {
  const store = new State();
  const calls = recorder(store, ['p.q', 'p.r', 'p', '*']);
  store.batch(() => {
    store.set('p.q', 1);
    store.set('p.q', 2);
    store.set('p.r', 3);
    assert.equal(calls.length, 0);
  });
  const count = (path) => calls.filter(([p]) => p === path).length;
  assert.deepEqual(calls.filter(([p]) => p === 'p.q'), [['p.q', 2]]);
  assert.deepEqual(calls.filter(([p]) => p === 'p.r'), [['p.r', 3]]);
  assert.equal(count('p'), 2);
  assert.equal(count('*'), 2);
  assert.deepEqual(calls.map(([p]) => p), ['p.q', 'p', '*', 'p.r', 'p', '*']);
});

test('nested batches flush at the outermost end, also when the function throws', () => {
  const store = new State();
  const calls = recorder(store, ['x']);
  assert.throws(() => store.batch(() => {
    store.batch(() => store.set('x', 1));
    assert.equal(calls.length, 0);
    throw new Error('boom');
  }), /boom/);
  assert.deepEqual(calls, [['x', 1]]);
  store.set('x', 2);
  assert.equal(calls.length, 2, 'depth is back to zero after the throw');
});

test('update merges own keys into a new object', () => {
  const store = new State({ s: { a: 1, b: 2 } });
  const before = store.get('s');
  store.update('s', { b: 3, c: 4 });
  assert.deepEqual(store.get('s'), { a: 1, b: 3, c: 4 });
  assert.notEqual(store.get('s'), before);
  store.update('fresh', { k: 1 });
  assert.deepEqual(store.get('fresh'), { k: 1 });
});

test('reset notifies "*" only', () => {
  const store = new State({ a: 1 });
  const calls = recorder(store, ['a', '*']);
  store.reset({ b: 2 });
  assert.deepEqual(calls, [['*', { b: 2 }]]);
  store.reset();
  assert.deepEqual(store.getState(), {});
});

test('removers are idempotent and a throwing subscriber does not stop the others', () => {
  const store = new State();
  const seen = [];
  const errors = [];
  const savedError = console.error;
  console.error = (...args) => errors.push(args.map(String).join(' '));
  try {
    store.subscribe('k', () => { throw new Error('bad'); });
    const remove = store.subscribe('k', (v) => seen.push(v));
    store.set('k', 1);
    remove();
    remove();
    store.set('k', 2);
  } finally {
    console.error = savedError;
  }
  assert.deepEqual(seen, [1]);
  assert.match(errors[0], /^\[State\] Error in subscriber for "k": Error: bad/);
});

test('the shared store starts with the frame root', () => {
  assert.equal(shared.get('ui.currentView'), 'live');
  assert.equal(shared.get('ui.privacyMode'), false);
  assert.equal(shared.get('vozedudoz.satellites'), 0);
  assert.equal(shared.get('session.recording'), false);
});
