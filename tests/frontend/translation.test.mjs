// Translation mode and suggestions: marking, popover placement, the record, the request's
// outcomes and the dialog's ownership of late answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom } from './frame/dom-env.mjs';

installDom();
const { createTranslationMode } = await import('../../frontend/js/translation/translation-mode.js');
const {
  buildSuggestionPayload, submitSuggestion, sendSuggestion, createSuggestionDialog, SubmitTimeout, EMAIL_KEY,
} = await import('../../frontend/js/translation/suggestion.js');

const quiet = { info() {}, warn() {}, error() {} };
const t = (key) => `T(${key})`;

function page(html) {
  document.body.innerHTML = html;
}

test('marking: kinds, underline rules, exclusions, and unmarking removes the popover', () => {
  page(`<p id="a" data-i18n="x.a">A</p>
    <div id="h" data-i18n-html="x.h"><b>H</b></div>
    <button id="b" data-i18n="x.b">B</button>
    <button><span id="inner" data-i18n="x.inner">I</span></button>
    <span id="js" data-i18n-js="x.js">J</span>
    <span id="empty" data-i18n="">E</span>
    <div id="translation-bar"><span id="bar" data-i18n="x.bar">bar</span></div>`);
  const mode = createTranslationMode({ doc: document, log: quiet });
  mode.enableTranslationMode(t);
  const el = (id) => document.getElementById(id);
  assert.equal(el('a').dataset.translationAttr, 'text');
  assert.equal(el('h').dataset.translationAttr, 'html');
  assert.equal(el('js').dataset.translationKey, 'x.js');
  assert.ok(el('a').classList.contains('translation-underline'));
  for (const id of ['b', 'inner']) {
    assert.equal(el(id).dataset.translationActive, '1', id);
    assert.ok(!el(id).classList.contains('translation-underline'), id);
  }
  for (const id of ['empty', 'bar']) assert.equal(el(id).hasAttribute('data-translation-active'), false, id);
  assert.ok(!document.getElementById('translation-bar').classList.contains('hidden'));

  // A key recorded at marking stays when the element's key changes before the next pass.
  el('a').setAttribute('data-i18n', 'x.changed');
  mode.markTranslatableElements(document.body);
  assert.equal(el('a').dataset.translationKey, 'x.a');

  mode.showSuggestPopover(el('b'));
  assert.ok(document.querySelector('.translation-popover.visible'));
  mode.disableTranslationMode();
  assert.equal(document.querySelector('[data-translation-active]'), null);
  assert.equal(document.querySelector('.translation-popover'), null);
  assert.ok(!el('a').classList.contains('translation-underline'));
});

test('popover: right of the text, left near the right edge, right again without room on the left', () => {
  page('<span id="s" data-i18n="x.s">S</span>');
  const mode = createTranslationMode({ doc: document, log: quiet });
  mode.enableTranslationMode(t);
  const s = document.getElementById('s');
  window.innerWidth = 1000;
  const place = (left, right) => {
    s.getBoundingClientRect = () => ({ top: 100, left, right, height: 20, width: right - left });
    const range = document.createRange;
    document.createRange = () => { throw new Error('no layout'); };
    mode.showSuggestPopover(s);
    document.createRange = range;
    return mode.popover().style;
  };
  // jsdom measures every box as 0 wide; give the popover a width.
  mode.showSuggestPopover(s);
  mode.popover().getBoundingClientRect = () => ({ width: 80 });
  const cases = [
    [[100, 200], '206px'], // right of the text
    [[700, 950], '614px'], // 956 + 80 passes 992: left of the text
    [[50, 930], '936px'], // no room on the left (50 - 6 - 80 < 8): stays right
  ];
  for (const [[left, right], x] of cases) {
    const style = place(left, right);
    assert.equal(style.left, x, `${left}-${right}`);
    assert.equal(style.top, '110px');
  }
  assert.ok(s.classList.contains('translation-underline--hover'));
  mode.disableTranslationMode();
});

test('popover: leaving the text for the popover within 180 ms keeps it; a click asks for the key', async () => {
  page('<span id="s" data-i18n="x.s">S</span>');
  const mode = createTranslationMode({ doc: document, log: quiet });
  mode.enableTranslationMode(t);
  const s = document.getElementById('s');
  s.dispatchEvent(new window.MouseEvent('mouseenter'));
  const pop = mode.popover();
  s.dispatchEvent(new window.MouseEvent('mouseleave'));
  pop.dispatchEvent(new window.MouseEvent('mouseenter'));
  await new Promise((r) => setTimeout(r, 220));
  assert.ok(pop.classList.contains('visible'));
  const asked = [];
  document.body.addEventListener('translation:suggest', (e) => asked.push(e.detail), { once: true });
  pop.dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  assert.deepEqual(asked, [{ key: 'x.s', attrType: 'text' }]);
  assert.ok(!pop.classList.contains('visible'));
  s.dispatchEvent(new window.MouseEvent('mouseenter'));
  s.dispatchEvent(new window.MouseEvent('mouseleave'));
  await new Promise((r) => setTimeout(r, 220));
  assert.ok(!pop.classList.contains('visible'));
  mode.disableTranslationMode();
});

test('the record keeps its key order, trims, and has an e-mail only when one is given', () => {
  const now = new Date(Date.UTC(2026, 11, 15, 13, 4, 5, 67));
  const record = buildSuggestionPayload('a.b', 'pt-BR', 'Atual', '  Melhor  ', '  ', 'pro', now);
  assert.deepEqual(Object.keys(record), ['key', 'locale', 'currentValue', 'suggestion', 'edition', 'source', 'appVersion', 'timestamp']);
  assert.equal(record.suggestion, 'Melhor');
  assert.equal(record.source, 'app-pro');
  assert.equal(record.timestamp, '2026-12-15T13:04:05.067Z');
  assert.equal(buildSuggestionPayload('a', 'de', '', 's', ' me@x.test ', 'pro', now).email, 'me@x.test');
});

test('submit: a 2xx with a JSON body succeeds; other statuses, answers without JSON and a silent service fail', async () => {
  const requests = [];
  const answer = (status, body) => async (url, init) => {
    requests.push({ url, init });
    return { status, text: async () => body };
  };
  const deps = (fetch, extra = {}) => ({ fetch, baseUrl: () => 'http://127.0.0.1:9', version: async () => '2.3.4', ...extra });
  const record = buildSuggestionPayload('k', 'de', 'c', 's', '', 'pro');

  assert.deepEqual(await submitSuggestion(record, deps(answer(200, '{"ok":true}'))), { ok: true });
  for (const [status, body] of [[204, ''], [201, 'not json'], [200, '<html>ok</html>']]) {
    await assert.rejects(submitSuggestion(record, deps(answer(status, body))), /Translation submit failed: .*not JSON/, `${status} ${body}`);
  }
  const unreadable = async () => ({ status: 200, text: async () => { throw new Error('connection reset'); } });
  await assert.rejects(submitSuggestion(record, deps(unreadable)), /connection reset/);
  const sent = requests[0];
  assert.equal(sent.url, 'http://127.0.0.1:9/translations/suggest');
  assert.equal(sent.init.method, 'POST');
  assert.deepEqual(sent.init.headers, { 'Content-Type': 'application/json' });
  const body = JSON.parse(sent.init.body);
  assert.equal(body.appVersion, '2.3.4');
  assert.equal(Object.keys(body).indexOf('appVersion'), 6);

  await assert.rejects(submitSuggestion(record, deps(answer(500, ''))), /Translation submit failed: 500/);
  const versionFails = await submitSuggestion(record, deps(answer(200, '{}'), { version: async () => { throw new Error('no shell'); } }));
  assert.deepEqual(versionFails, {});
  assert.equal(JSON.parse(requests.at(-1).init.body).appVersion, '1.0.14');

  const hanging = (url, init) => new Promise((_, reject) => {
    init.signal.addEventListener('abort', () => reject(new Error('aborted')));
  });
  await assert.rejects(submitSuggestion(record, deps(hanging, { timeoutMs: 20 })), SubmitTimeout);
});

test('send: a failure re-enables the button and shows one notice under the e-mail field, a timeout the same one', async () => {
  page(`<div id="host"><div class="translation-field"><input id="translation-email"></div><div id="after"></div></div>
    <button id="send">Send</button>`);
  const host = document.getElementById('host');
  const button = document.getElementById('send');
  const fail = async () => { throw new Error('down'); };
  for (let round = 0; round < 2; round++) {
    assert.equal(await sendSuggestion({ button, errorHost: host, payload: {}, t, submit: fail, log: quiet }), false);
  }
  const notices = host.querySelectorAll('[data-translation-error]');
  assert.equal(notices.length, 1);
  assert.equal(notices[0].getAttribute('role'), 'alert');
  assert.equal(notices[0].previousElementSibling.className, 'translation-field');
  assert.match(notices[0].textContent, /translationMode\.sendFailed/);
  assert.equal(button.disabled, false);
  assert.equal(button.textContent, 'Send');

  // A timed-out request shows the same notice as any other failure.
  const timeout = async () => { throw new SubmitTimeout(); };
  assert.equal(await sendSuggestion({ button, errorHost: host, payload: {}, t, submit: timeout, log: quiet }), false);
  assert.equal(host.querySelectorAll('[data-translation-error]').length, 1);
  assert.match(host.querySelector('[data-translation-error]').textContent, /translationMode\.sendFailed/);

  button.disabled = true;
  assert.equal(await sendSuggestion({ button, errorHost: host, payload: {}, t, submit: async () => ({}), log: quiet }), false);
});

// A stand-in for the app-modal element: content area, footer, title, open state.
function fakeModal() {
  page('<div id="translation-modal"><h2 class="app-modal-title"></h2><div class="content"></div><footer></footer></div>');
  const modal = document.getElementById('translation-modal');
  const content = modal.querySelector('.content');
  const footer = modal.querySelector('footer');
  Object.assign(modal, {
    isOpenNow: false,
    getContent: () => content,
    showFooter: (markup) => { footer.innerHTML = markup; },
    setTitle: (text) => { modal.querySelector('.app-modal-title').textContent = text; },
    open: () => { modal.isOpenNow = true; },
    close: () => { modal.isOpenNow = false; },
  });
  return modal;
}

function dialogWith(submit, storage = new Map()) {
  const i18n = {
    t: (key) => (key === 'x.html' ? '<b>Fett</b>' : `T(${key})`),
    tEnglish: (key) => (key === 'x.html' ? '<b>Bold</b>' : `EN(${key})`),
    getCurrentLanguage: () => 'de',
    LANGUAGE_NAMES: { de: 'Deutsch' },
    translatePage() {},
  };
  const store = { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => storage.set(k, v) };
  return createSuggestionDialog({ doc: document, i18n, storage: store, submit, log: quiet });
}

const click = (id) => document.getElementById(id).dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
const settle = () => new Promise((r) => setTimeout(r, 0));

test('dialog: markup shown as text, blank sends nothing, the e-mail is offered again, success thanks', async () => {
  const modal = fakeModal();
  const sent = [];
  const storage = new Map();
  const dialog = dialogWith(async (record) => { sent.push(record); return null; }, storage);
  dialog.openSuggestionModal('x.html');
  const content = modal.getContent();
  assert.equal(content.querySelector('[data-role="original"]').textContent, '<b>Bold</b>');
  assert.equal(content.querySelector('[data-role="current"]').textContent, '<b>Fett</b>');
  assert.match(content.textContent, /\(Deutsch\)/);
  click('translation-send');
  await settle();
  assert.equal(sent.length, 0);

  document.getElementById('translation-suggestion').value = ' <i>Besser</i> ';
  document.getElementById('translation-email').value = ' me@x.test ';
  click('translation-send');
  await settle();
  assert.equal(sent[0].suggestion, '<i>Besser</i>');
  assert.equal(sent[0].email, 'me@x.test');
  assert.equal(storage.get(EMAIL_KEY), 'me@x.test');
  assert.ok(content.querySelector('.translation-thanks'));
  assert.ok(document.getElementById('translation-close'));
  assert.equal(document.getElementById('translation-send'), null);

  dialog.openSuggestionModal('x.other');
  assert.equal(document.getElementById('translation-email').value, 'me@x.test');
});

test('dialog: a late answer for an earlier opening leaves the new form alone', async () => {
  const modal = fakeModal();
  const pending = [];
  const dialog = dialogWith((record) => new Promise((resolve, reject) => pending.push({ resolve, reject, record })));
  for (const outcome of ['resolve', 'reject']) {
    dialog.openSuggestionModal('x.first');
    document.getElementById('translation-suggestion').value = 'first';
    click('translation-send');
    modal.close();
    dialog.openSuggestionModal('x.second');
    document.getElementById('translation-suggestion').value = 'typed after';
    pending.shift()[outcome](new Error('late'));
    await settle();
    const content = modal.getContent();
    assert.equal(content.querySelector('.translation-thanks'), null, outcome);
    assert.equal(content.querySelector('[data-translation-error]'), null, outcome);
    assert.equal(document.getElementById('translation-suggestion').value, 'typed after', outcome);
    assert.equal(document.getElementById('translation-send').disabled, false, outcome);
  }
});
