// The one GPS hint renderer of the strip cards: the card's message, and a link shown only when
// it has a text and somewhere to go.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { renderGpsHint } from '../../frontend/js/geo/gps-hint.js';

test('the hint link is shown only with a text and a prompt or an address, and goes there', () => {
  const { window } = new JSDOM('<div class="hidden" id="box"><span id="text"></span><a id="link" href="#"></a></div>');
  const $ = (id) => window.document.getElementById(id);
  const refs = { box: $('box'), text: $('text'), link: $('link') };
  const cases = [
    [{ linkText: 'Set your location', isLocationPrompt: true }, false, ['emit', 'settings:open-geolocation']],
    [{ linkText: 'Need help?', url: 'http://127.0.0.1/help' }, false, ['open', 'http://127.0.0.1/help']],
    [{ linkText: 'Need help?' }, true, null],
    [{ isLocationPrompt: true }, true, ['emit', 'settings:open-geolocation']],
  ];
  for (const [hint, linkHidden, went] of cases) {
    const calls = [];
    renderGpsHint(refs, hint, {
      message: 'Weather requires GPS location.',
      emit: (name) => calls.push(['emit', name]),
      openUrl: (url) => calls.push(['open', url]),
    });
    assert.equal(refs.box.classList.contains('hidden'), false);
    assert.equal(refs.text.textContent, 'Weather requires GPS location.');
    assert.equal(refs.link.classList.contains('hidden'), linkHidden, JSON.stringify(hint));
    refs.link.click();
    assert.deepEqual(calls, went ? [went] : [], JSON.stringify(hint));
    refs.box.classList.add('hidden');
  }
});
