// Inline icons of the navigation rail (24x24, stroke in the current colour).

const wrap = (body) =>
  `<svg viewBox="0 0 24 24" width="22" height="22" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>`;

export const RAIL_ICONS = {
  live: wrap('<polyline points="3 12 7 12 10 5 14 19 17 12 21 12"/>'),
  session: wrap('<circle cx="12" cy="12" r="8"/><circle cx="12" cy="12" r="3" fill="currentColor"/>'),
  network: wrap('<path d="M4 18v-4M9 18v-8M14 18V8M19 18V4"/>'),
  tools: wrap('<path d="M14 6a4 4 0 0 0-5 5l-5 5 3 3 5-5a4 4 0 0 0 5-5l-2 2-2-2z"/>'),
  devices: wrap('<rect x="3" y="5" width="13" height="10" rx="1"/><rect x="17" y="9" width="4" height="10" rx="1"/><path d="M7 19h6"/>'),
  router: wrap('<rect x="3" y="13" width="18" height="6" rx="1"/><path d="M7 13V9M17 13V9M8 16h.01M12 16h.01"/>'),
  starlink: wrap('<circle cx="12" cy="12" r="3"/><ellipse cx="12" cy="12" rx="10" ry="4" transform="rotate(-30 12 12)"/>'),
  alerts: wrap('<path d="M12 3 2 20h20z"/><path d="M12 10v4M12 17h.01"/>'),
  debug: wrap('<rect x="7" y="7" width="10" height="12" rx="5"/><path d="M12 7V4M4 12h3M17 12h3M5 18l2-2M19 18l-2-2M5 6l2 2M19 6l-2 2"/>'),
  blur: wrap('<path d="M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z"/><path d="M4 20 20 4"/>'),
  screenshot: wrap('<rect x="3" y="7" width="18" height="13" rx="2"/><circle cx="12" cy="13" r="3.5"/><path d="M8 7l2-3h4l2 3"/>'),
  settings: wrap('<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1 7 17M17 7l2.1-2.1"/>'),
};
