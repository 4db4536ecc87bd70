// Main module of index.html: registers the components, then runs the start-up sequence.

import { BaseComponent } from './core/base-component.js';
import { eventBus } from './core/event-bus.js';
import { state } from './core/state.js';
import { initAnnouncer, announce } from './core/announcer.js';
import { t } from './core/text.js';
import { loadConfig, getTheme, getPrivacyEnabled } from './config/config.js';
import { initTheme, storePreference } from './ui/theme.js';
import { AppModal } from './components/app-modal.js';
import { DataTable } from './components/data-table.js';
import { MetricCard } from './components/metric-card.js';
import { StripFooter } from './components/strip-footer.js';
import { ViewHeader } from './components/view-header.js';
import { RailNav } from './components/rail-nav.js';
import { ViewPanel } from './components/view-panel.js';

const COMPONENTS = [AppModal, DataTable, MetricCard, StripFooter, ViewHeader, RailNav, ViewPanel];

const page = { currentView: 'live', lastNonSettingsView: 'live' };

export function registerComponents() {
  BaseComponent.state = state;
  for (const component of COMPONENTS) component.register();
  document.documentElement.classList.add('ready');
}

export function switchView(view) {
  // Leaving hooks of the views go here.
  page.currentView = view;
  if (view !== 'settings') page.lastNonSettingsView = view;
  document.getElementById('app-rail')?.setActive?.(view);
  eventBus.emit('view:change', { view });
  announce(t(`nav.${view}`));
  // Entering hooks of the views go here.
}

function applyPrivacy() {
  if (!getPrivacyEnabled()) return;
  document.documentElement.classList.add('privacy-mode');
  state.set('ui.privacyMode', true);
  document.getElementById('app-rail')?.setPrivacyActive?.(true);
}

export async function startApp() {
  await loadConfig();
  // Language and translations go here.
  const theme = getTheme();
  storePreference(theme);
  initTheme(theme);
  // Zoom goes here.
  applyPrivacy();
  // Notification seeding, splash and device settings go here.
  initAnnouncer();
  // The other modules are initialised here, in their order.
  eventBus.on('rail-nav:change', ({ view }) => switchView(view));
  switchView('live');
  // Telemetry, ping targets, chart backfill and the update check start here.
}

registerComponents();
startApp().catch((error) => console.error('[Index] Start-up failed:', error));
