// The update feed's notes as markup for the update card. The feed's text goes in as text; only
// headings, bullets and bold runs are added.

import { html } from '../core/html.js';

// The **bold** runs of a line: split() puts each captured run at an odd index.
const emphasis = (text) => text.split(/\*\*(.+?)\*\*/g).map((part, i) => (i % 2 ? html`<strong>${part}</strong>` : part));

export function formatReleaseNotes(notes) {
  if (typeof notes !== 'string' || notes === '') return '';
  const lines = [];
  for (const line of notes.split('\n')) {
    if (line.startsWith('### ')) lines.push(html`<strong>${line.slice(4)}</strong>`);
    else if (line.startsWith('- ')) lines.push(html`<span>\u2022 ${emphasis(line.slice(2))}</span>`);
    else if (line.trim() === '') continue;
    else lines.push(html`<span>${emphasis(line)}</span>`);
  }
  return html`${lines.map((line, i) => (i ? html`<br>${line}` : line))}`;
}
