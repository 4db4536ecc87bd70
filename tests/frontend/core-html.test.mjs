// The escaping template for markup with outside values: values are text, the program's own
// markup passes only through raw() or a nested template.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { escapeHtml, html, raw } from '../../frontend/js/core/html.js';

test('values become text, whatever they hold', () => {
  const cases = [
    ['<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
    ['"><script>x()</script>', '&quot;&gt;&lt;script&gt;x()&lt;/script&gt;'],
    ["O'Neil & Sons", 'O&#39;Neil &amp; Sons'],
    [42, '42'], [null, ''], [undefined, ''], [['<a>', raw('<b>'), 1], '&lt;a&gt;<b>1'],
  ];
  for (const [value, want] of cases) assert.equal(String(html`<td title="${value}">`), `<td title="${want}">`);
  const escapes = [['<&>', '&lt;&amp;&gt;'], ['<a href="x">\'&', '&lt;a href=&quot;x&quot;&gt;&#39;&amp;'],
    [null, ''], [undefined, ''], [5, '5'], [0, '0'], [false, 'false']];
  for (const [value, want] of escapes) assert.equal(escapeHtml(value), want, String(value));
});

test('nested templates and raw markup pass unescaped, and the result reads as its text', () => {
  const name = '<i>ssid</i>';
  const cell = html`<b>${name}</b>`;
  const row = html`<tr>${[cell, cell]}${raw('<td>&#10003;</td>')}</tr>`;
  assert.equal(`${row}`, '<tr><b>&lt;i&gt;ssid&lt;/i&gt;</b><b>&lt;i&gt;ssid&lt;/i&gt;</b><td>&#10003;</td></tr>');
  const holder = { innerHTML: '' };
  holder.innerHTML = html`<p>${name}</p>`;
  assert.equal(String(holder.innerHTML), '<p>&lt;i&gt;ssid&lt;/i&gt;</p>');
});
