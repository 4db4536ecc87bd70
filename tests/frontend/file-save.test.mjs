// The page's file saver: in the desktop window a save ends only with the shell's word on it (the
// name the file got, or the failure), matched by the requested name; in a browser the link's
// click is all there is.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createFileSaver, DOWNLOAD_FINISHED_EVENT } from '../../frontend/js/core/file-save.js';

function harness({ reported }) {
  const clicks = [];
  const revoked = [];
  const timers = [];
  let handler = null;
  let listens = 0;
  const doc = {
    body: { appendChild() {} },
    createElement: () => {
      const link = { style: {}, remove() {}, click: () => clicks.push({ href: link.href, name: link.download }) };
      return link;
    },
  };
  let next = 0;
  const saver = createFileSaver({
    reported: () => reported,
    listenTo: async (event, fn) => {
      assert.equal(event, DOWNLOAD_FINISHED_EVENT);
      listens += 1;
      handler = fn;
      return () => {};
    },
    doc,
    urls: { createObjectURL: () => `blob:u${++next}`, revokeObjectURL: (u) => revoked.push(u) },
    setTimer: (fn) => { timers.push(fn); return timers.length; },
    clearTimer: () => {},
  });
  const tell = (payload) => handler({ event: DOWNLOAD_FINISHED_EVENT, payload });
  return { saver, clicks, revoked, timers, tell, listens: () => listens };
}

const settled = async (promise) => {
  let state = 'pending';
  promise.then((v) => { state = ['ok', v]; }, (e) => { state = ['failed', e]; });
  await new Promise((r) => setTimeout(r, 0));
  return state;
};

test('in the desktop window a save waits for the shell and answers the name the file got', async () => {
  const h = harness({ reported: true });
  const first = h.saver.save('a.csv', 'blob');
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(h.clicks, [{ href: 'blob:u1', name: 'a.csv' }]);
  assert.equal(await settled(first), 'pending', 'no answer before the shell tells');
  h.tell({ requested: 'other.csv', file: 'other.csv' });
  assert.equal(await settled(first), 'pending', 'another file\'s end is not this one\'s');
  h.tell({ requested: 'a.csv', file: 'a-2.csv' });
  assert.deepEqual(await settled(first), ['ok', 'a-2.csv']);
  assert.deepEqual(h.revoked, ['blob:u1']);

  const second = h.saver.save('b.json', 'blob');
  await new Promise((r) => setTimeout(r, 0));
  h.tell({ requested: 'b.json', error: 'No space left on device' });
  assert.deepEqual(await settled(second), ['failed', 'No space left on device']);
  assert.equal(h.listens(), 1, 'one listener serves every save');
});

test('two saves of one name end in order; a save the shell never answers fails', async () => {
  const h = harness({ reported: true });
  const one = h.saver.save('x.csv', 'blob');
  await new Promise((r) => setTimeout(r, 0));
  const two = h.saver.save('x.csv', 'blob');
  await new Promise((r) => setTimeout(r, 0));
  h.tell({ requested: 'x.csv', file: 'x.csv' });
  h.tell({ requested: 'x.csv', file: 'x-2.csv' });
  assert.deepEqual(await settled(one), ['ok', 'x.csv']);
  assert.deepEqual(await settled(two), ['ok', 'x-2.csv']);

  const lost = h.saver.save('y.csv', 'blob');
  await new Promise((r) => setTimeout(r, 0));
  h.timers.at(-1)();
  const [state, text] = await settled(lost);
  assert.equal(state, 'failed');
  assert.match(text, /did not say/);
});

test('in a browser the click is the save', async () => {
  const h = harness({ reported: false });
  assert.equal(await h.saver.save('c.csv', 'blob'), 'c.csv');
  assert.deepEqual(h.clicks, [{ href: 'blob:u1', name: 'c.csv' }]);
  assert.equal(h.listens(), 0);
  h.timers[0]();
  assert.deepEqual(h.revoked, ['blob:u1']);
});
