// Screen-reader announcements through two live regions, driven directly or by `a11y:announce`.

import { eventBus } from './event-bus.js';

let initialised = false;

function createRegion(id, role, live) {
  const region = document.createElement('div');
  region.id = id;
  region.className = 'sr-only';
  region.setAttribute('role', role);
  region.setAttribute('aria-live', live);
  region.setAttribute('aria-atomic', 'true');
  document.body.appendChild(region);
}

export function initAnnouncer() {
  if (initialised) return;
  initialised = true;
  createRegion('a11y-announcer', 'status', 'polite');
  createRegion('a11y-alert', 'alert', 'assertive');
  eventBus.on('a11y:announce', (payload) => {
    if (!payload || !payload.message) return;
    announce(payload.message, payload.priority);
  });
}

export function announce(message, priority = 'polite') {
  const region = document.getElementById(priority === 'assertive' ? 'a11y-alert' : 'a11y-announcer');
  if (!region) return;
  // Emptying first and writing on the next frame makes a repeated message be read again.
  region.textContent = '';
  requestAnimationFrame(() => {
    region.textContent = String(message);
  });
}
