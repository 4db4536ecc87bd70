import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, nextFrame, key } from './dom-env.mjs';

installDom();
const { confirmDialog, alertDialog } = await import('../../../frontend/js/ui/dialogs.js');
const { createFocusTrap } = await import('../../../frontend/js/ui/focus-trap.js');

const overlays = () => [...document.querySelectorAll('.dialog-overlay')];
const buttonIn = (overlay, id) => overlay.querySelector(`[data-dialog-button="${id}"]`);

test('confirm resolves true on confirm, false on cancel, Escape and a backdrop click', async () => {
  const cases = [
    ['confirm', (o) => buttonIn(o, 'dialog-confirm').click(), true],
    ['cancel', (o) => buttonIn(o, 'dialog-cancel').click(), false],
    ['escape', () => key(document, 'Escape'), false],
    ['backdrop', (o) => o.dispatchEvent(new window.MouseEvent('click', { bubbles: true })), false],
  ];
  for (const [name, act, expected] of cases) {
    const answer = confirmDialog('Delete it?');
    const [overlay] = overlays();
    assert.equal(document.activeElement, buttonIn(overlay, 'dialog-cancel'), name);
    act(overlay);
    assert.equal(await answer, expected, name);
    assert.equal(overlays().length, 0, name);
  }
});

test('a click on the panel does not close; danger and labels; defaults are OK and Cancel', async () => {
  const answer = confirmDialog('Reboot?', { title: 'Reboot dish', confirmLabel: 'Reboot', danger: true });
  const [overlay] = overlays();
  overlay.querySelector('.dialog-panel').click();
  assert.equal(overlays().length, 1);
  const confirm = buttonIn(overlay, 'dialog-confirm');
  assert.equal(confirm.textContent, 'Reboot');
  assert.ok(confirm.classList.contains('dialog-button-danger'));
  assert.equal(buttonIn(overlay, 'dialog-cancel').textContent, 'Cancel');
  assert.equal(overlay.querySelector('.dialog-title').textContent, 'Reboot dish');
  assert.ok(overlay.querySelector('.dialog-message-small'));
  confirm.click();
  assert.equal(await answer, true);
});

test('two confirmations each resolve on their own; Escape closes only the newest', async () => {
  const first = confirmDialog('one');
  const second = confirmDialog('two');
  key(document, 'Escape');
  assert.equal(await second, false);
  assert.equal(overlays().length, 1);
  assert.equal(overlays()[0].textContent.includes('one'), true);
  buttonIn(overlays()[0], 'dialog-confirm').click();
  assert.equal(await first, true);
});

test('messages and titles are text: markup is shown, empty lines are kept', async () => {
  const answer = alertDialog('line one\n\nline <b>three</b>', { title: '<img src=x onerror=alert(1)>' });
  const [overlay] = overlays();
  const message = overlay.querySelector('.dialog-message');
  assert.equal(message.textContent, 'line one\n\nline <b>three</b>');
  assert.equal(overlay.querySelector('b'), null);
  assert.equal(overlay.querySelector('img'), null);
  const ok = buttonIn(overlay, 'dialog-ok');
  assert.equal(ok.textContent, 'OK');
  assert.equal(document.activeElement, ok);
  key(document, 'Escape');
  assert.equal(await answer, undefined);
});

function trapFixture(inner) {
  const box = document.createElement('div');
  box.innerHTML = inner;
  document.body.appendChild(box);
  return box;
}

test('focus trap: wraps at both ends, skips hidden and disabled, gives focus back', async () => {
  const opener = document.createElement('button');
  document.body.appendChild(opener);
  opener.focus();
  const box = trapFixture(`
    <button id="a">a</button><button disabled>x</button><input id="b">
    <span hidden><button>h</button></span><div aria-hidden="true"><button>ah</button></div>
    <div style="display:none"><a href="#">n</a></div><a id="c" href="#">c</a>`);
  const trap = createFocusTrap(box);
  trap.activate();
  await nextFrame();
  assert.equal(document.activeElement.id, 'a');
  const shiftTab = key(box.querySelector('#a'), 'Tab', { shiftKey: true });
  assert.equal(shiftTab.defaultPrevented, true);
  assert.equal(document.activeElement.id, 'c');
  const tab = key(document.activeElement, 'Tab');
  assert.equal(tab.defaultPrevented, true);
  assert.equal(document.activeElement.id, 'a');
  const middle = key(document.activeElement, 'Tab');
  assert.equal(middle.defaultPrevented, false);
  trap.deactivate();
  assert.equal(document.activeElement, opener);
  box.remove();
});

test('focus trap: no focusable element suppresses Tab; initialFocus and returnFocusTo are used', async () => {
  const empty = trapFixture('<p tabindex="-1">text</p>');
  const trap = createFocusTrap(empty);
  trap.activate();
  assert.equal(key(empty.firstElementChild, 'Tab').defaultPrevented, true);
  trap.deactivate();

  const box = trapFixture('<button id="p">p</button><button id="q">q</button>');
  const back = document.createElement('input');
  document.body.appendChild(back);
  const other = createFocusTrap(box, { initialFocus: box.querySelector('#q'), returnFocusTo: back });
  other.activate();
  await nextFrame();
  assert.equal(document.activeElement.id, 'q');
  other.deactivate();
  assert.equal(document.activeElement, back);
});

// Every kind of dialog the page builds on the fly: the confirmation, the alert, the choice
// (recovery) dialog and the report's delete confirmation. Each keeps Tab and Shift+Tab inside
// itself, closes on Escape with its cancel answer, and gives the focus back to its opener.
test('every dialog built on the fly keeps Tab and Shift+Tab inside and gives the focus back', async () => {
  const { choiceDialog } = await import('../../../frontend/js/session/session-module.js');
  const { createSavedReports } = await import('../../../frontend/js/report/saved-reports.js');
  const reportDelete = () => {
    const list = document.createElement('div');
    list.innerHTML = '<button class="report-delete-btn" data-report-id="r1">x</button>';
    document.body.appendChild(list);
    const reports = createSavedReports({ invoke: async () => null, t: (k) => k, addLog: () => {}, doc: document });
    reports.bindList(list);
    list.querySelector('.report-delete-btn').click();
    return new Promise((resolve) => setTimeout(() => resolve(list), 0)).then(() => undefined);
  };
  const kinds = [
    ['confirm', () => confirmDialog('Stop?', { title: 'Stop Recording?' }), false],
    ['alert', () => alertDialog('Saved'), undefined],
    ['choice', () => choiceDialog({ title: 'Recover?', html: 'text', rows: [['Session', 'a']], buttons: [['view', 'View'], ['delete', 'Delete'], ['ignore', 'Ignore']] }), null],
    ['report delete', reportDelete, undefined],
  ];
  for (const [name, open, cancelled] of kinds) {
    const opener = document.createElement('button');
    opener.textContent = 'opener';
    document.body.appendChild(opener);
    opener.focus();
    const answer = open();
    const overlay = document.querySelector('[role="dialog"][aria-modal="true"]');
    assert.ok(overlay, name);
    const buttons = [...overlay.querySelectorAll('button')];
    assert.ok(overlay.contains(document.activeElement), `${name}: the focus is inside on opening`);
    buttons.at(-1).focus();
    assert.equal(key(document.activeElement, 'Tab').defaultPrevented, true, `${name}: Tab at the last`);
    assert.equal(document.activeElement, buttons[0], `${name}: Tab at the last goes to the first`);
    assert.equal(key(document.activeElement, 'Tab', { shiftKey: true }).defaultPrevented, true, `${name}: Shift+Tab at the first`);
    assert.equal(document.activeElement, buttons.at(-1), `${name}: Shift+Tab at the first goes to the last`);
    key(document.activeElement, 'Escape');
    const value = await answer;
    if (name !== 'report delete') assert.equal(value, cancelled, `${name}: Escape answers cancel`);
    assert.equal(document.querySelector('[role="dialog"][aria-modal="true"]'), null, `${name}: Escape closes it`);
    assert.equal(document.activeElement, opener, `${name}: the focus goes back to the opener`);
    opener.remove();
  }
});
