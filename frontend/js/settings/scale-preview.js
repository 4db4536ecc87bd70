// The small picture of the application drawn in each scale card: 200 x 100 units in the
// current palette; elements that would pass the 93-unit line are left out.

const PALETTES = {
  dark: { background: '#0c1825', side: '#111f30', card: '#162640', accent: '#2dd4bf' },
  light: { background: '#f0f4f8', side: '#e2e8f0', card: '#ffffff', accent: '#0d9488' },
};
const LIMIT = 93;

export function previewFactor(scale) {
  return scale === 150 ? 1.45 : scale / 100;
}

const rect = (x, y, w, h, fill, rx = 0) => `<rect x="${x.toFixed(2)}" y="${y.toFixed(2)}" width="${w.toFixed(2)}" height="${h.toFixed(2)}" rx="${rx}" fill="${fill}"/>`;

export function scalePreviewSvg(scale, theme = 'dark') {
  const p = PALETTES[theme] ?? PALETTES.dark;
  const f = previewFactor(scale);
  const bar = 8 * f;
  const column = 36 * f;
  const parts = [rect(0, 0, 200, 100, p.background)];
  parts.push(rect(0, 0, 200, bar, p.side));
  parts.push(rect(0, bar, column, 95 - bar, p.side));
  // Cards in the left column.
  const cardHeight = 12 * f;
  for (let i = 0; i < 4; i += 1) {
    const y = bar + 4 + i * (cardHeight + 3);
    if (y + cardHeight > LIMIT) break;
    parts.push(rect(3, y, column - 6, cardHeight, p.card, 2));
  }
  // Chart areas with one curve each.
  const chartHeight = 22 * f;
  const left = column + 4;
  const width = 200 - left - 4;
  for (let i = 0; i < 3; i += 1) {
    const y = bar + 4 + i * (chartHeight + 4);
    if (y + chartHeight > LIMIT) break;
    parts.push(rect(left, y, width, chartHeight, p.card, 2));
    const mid = y + chartHeight / 2;
    const points = Array.from({ length: 9 }, (_, k) => {
      const x = left + 4 + (k * (width - 8)) / 8;
      const dy = Math.sin(k * 1.3 + i) * chartHeight * 0.25;
      return `${x.toFixed(1)},${(mid + dy).toFixed(1)}`;
    }).join(' ');
    parts.push(`<polyline points="${points}" fill="none" stroke="${p.accent}" stroke-width="1.2"/>`);
  }
  parts.push(rect(0, 95, 200, 5, p.side));
  return `<svg viewBox="0 0 200 100" width="100%" role="img" aria-hidden="true" xmlns="http://www.w3.org/2000/svg">${parts.join('')}</svg>`;
}
