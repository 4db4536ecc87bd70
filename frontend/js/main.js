// Main module of index.html: registers the components, then runs the start-up sequence.

import { BaseComponent } from './core/base-component.js';
import { state } from './core/state.js';
import { AppModal } from './components/app-modal.js';
import { DataTable } from './components/data-table.js';
import { MetricCard } from './components/metric-card.js';
import { StripFooter } from './components/strip-footer.js';
import { ViewHeader } from './components/view-header.js';
import { RailNav } from './components/rail-nav.js';
import { ViewPanel } from './components/view-panel.js';
import { PowerCard } from './live/power-card.js';
import { ObstructionCard } from './live/obstruction-map-card.js';
import { startApp, switchView } from './startup/startup.js';

const COMPONENTS = [AppModal, DataTable, MetricCard, StripFooter, ViewHeader, RailNav, ViewPanel, PowerCard, ObstructionCard];

export { startApp, switchView };

export function registerComponents() {
  BaseComponent.state = state;
  for (const component of COMPONENTS) component.register();
  document.documentElement.classList.add('ready');
}

registerComponents();
startApp().catch((error) => console.error('[Index] Start-up failed:', error));
