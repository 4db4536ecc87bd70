// The shared floating help box: above its element, below it near the window's top, kept 8 px
// inside the window's sides, one text at a time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { createFloatingTip } from '../../frontend/js/ui/floating-tip.js';

test('the box is placed above, below near the top, and clamped to the sides', () => {
  const { window } = new JSDOM('<body><div id="tip" class="hidden"></div><span id="a" data-tip="Help A"></span></body>');
  const doc = window.document;
  const box = doc.getElementById('tip');
  Object.defineProperty(box, 'offsetWidth', { value: 100 });
  Object.defineProperty(box, 'offsetHeight', { value: 20 });
  Object.defineProperty(window, 'innerWidth', { value: 400 });
  const target = doc.getElementById('a');
  const tips = createFloatingTip({ tip: () => box, textOf: (el) => el.dataset.tip ?? '', view: window });
  tips.wire([target]);
  const cases = [
    [{ top: 100, bottom: 120, left: 150, width: 50 }, { top: 74, left: 125 }],
    [{ top: 20, bottom: 40, left: 150, width: 50 }, { top: 46, left: 125 }], // 20 − 20 − 6 < 4: below
    [{ top: 100, bottom: 120, left: 0, width: 20 }, { top: 74, left: 8 }],
    [{ top: 100, bottom: 120, left: 380, width: 20 }, { top: 74, left: 292 }],
  ];
  for (const [rect, want] of cases) {
    target.getBoundingClientRect = () => ({ ...rect, height: rect.bottom - rect.top, right: rect.left + rect.width });
    target.dispatchEvent(new window.MouseEvent('mouseenter'));
    assert.equal(box.classList.contains('hidden'), false);
    assert.equal(box.textContent, 'Help A');
    assert.deepEqual({ top: parseFloat(box.style.top), left: parseFloat(box.style.left) }, want, JSON.stringify(rect));
    target.dispatchEvent(new window.MouseEvent('mouseleave'));
    assert.equal(box.classList.contains('hidden'), true);
  }
});
