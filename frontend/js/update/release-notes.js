// The update feed's notes as markup for the update card. The text is escaped first, so the
// feed brings no markup of its own; only headings, bullets and bold runs are added.

import { escapeHtml as escapeText } from '../core/html.js';

const emphasis = (text) => text.replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>');

export function formatReleaseNotes(notes) {
  if (typeof notes !== 'string' || notes === '') return '';
  const lines = [];
  for (const line of escapeText(notes).split('\n')) {
    if (line.startsWith('### ')) lines.push(`<strong>${line.slice(4)}</strong>`);
    else if (line.startsWith('- ')) lines.push(`<span>\u2022 ${emphasis(line.slice(2))}</span>`);
    else if (line.trim() === '') continue;
    else lines.push(`<span>${emphasis(line)}</span>`);
  }
  return lines.join('<br>');
}
