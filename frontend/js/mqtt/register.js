// Puts the MQTT panel into the settings view's slot for connections to other tools.

import { invoke } from '../core/bridge.js';
import { getLocaleTag, t } from '../i18n/i18n.js';
import { registerSettingsSection } from '../settings/section-registry.js';
import { mountMqttSection } from './mqtt-section.js';

registerSettingsSection('mqtt', (container, ctx) => mountMqttSection(container, {
  invoke: ctx.invoke ?? invoke,
  t: ctx.t ?? t,
  locale: getLocaleTag,
}));
