// Puts the metrics endpoint's panel into Settings → Other Tools.

import { registerSettingsSection } from '../settings/section-registry.js';
import { mountMetricsSection } from './metrics-settings.js';

registerSettingsSection('metrics', (container, ctx) => mountMetricsSection(container, ctx));
