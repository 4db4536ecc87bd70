// The store banner from the collector's events: samples that cannot be written show the
// reason and the count waiting, each new count replaces the last, and the resume shows the
// count written and goes after a while.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom } from '../frame/dom-env.mjs';
import { createVozedudoz } from '../../../frontend/js/live/vozedudoz.js';
import { liveUnderTest } from './helpers.mjs';

installDom(`<!DOCTYPE html><html><body>
  <div id="store-banner" class="store-banner hidden" hidden><span id="store-banner-text"></span>
  <button id="store-banner-dismiss"></button></div></body></html>`);

async function rig() {
  const h = await liveUnderTest(createVozedudoz);
  const banner = document.getElementById('store-banner');
  banner.classList.add('hidden');
  banner.setAttribute('hidden', '');
  h.live.storeBanner.attach({
    banner, text: document.getElementById('store-banner-text'), dismiss: document.getElementById('store-banner-dismiss'),
  });
  const shown = () => (banner.classList.contains('hidden') ? null
    : [document.getElementById('store-banner-text').textContent, banner.classList.contains('resumed') ? 'resumed' : 'blocked']);
  return { h, shown };
}

test('blocked with the reason and the count waiting, then resumed with the count written', async () => {
  const { h, shown } = await rig();
  await h.live.startLiveVozedudoz();
  const cases = [
    ['collector:store-blocked', { reason: 'locked', waiting: 10 }, ['live.storeBlockedLocked{"count":10}', 'blocked']],
    ['collector:store-blocked', { reason: 'full', waiting: 20 }, ['live.storeBlockedFull{"count":20}', 'blocked']],
    ['collector:store-blocked', { reason: 'failed', waiting: 30 }, ['live.storeBlocked{"count":30}', 'blocked']],
    ['collector:store-resumed', { written: 40 }, ['live.storeResumed{"count":40}', 'resumed']],
  ];
  for (const [name, payload, want] of cases) {
    h.fire(name, JSON.stringify(payload));
    assert.deepEqual(shown(), want, name);
  }
  h.clock.advance(10_000);
  assert.equal(shown(), null, 'the resumed form goes after 10 s');
  // A second resume without a blocked banner in between says nothing.
  h.fire('collector:store-resumed', JSON.stringify({ written: 3 }));
  assert.equal(shown(), null);
});

test('a payload that is not the collector\'s object changes nothing; dismiss hides the banner', async () => {
  const { h, shown } = await rig();
  for (const bad of ['', 'not json', '7', 'null']) h.fire('collector:store-blocked', bad);
  assert.equal(shown(), null);
  h.fire('collector:store-blocked', JSON.stringify({ reason: 'locked', waiting: -1 }));
  assert.deepEqual(shown(), ['live.storeBlockedLocked{"count":0}', 'blocked']);
  document.getElementById('store-banner-dismiss').click();
  assert.equal(shown(), null);
});
