// Puts the updates into the page: the update card in the About section of the settings view,
// and the hooks that the start-up's hourly check and the update banner call.

import { eventBus } from '../core/event-bus.js';
import { invoke, listen, hasShell } from '../core/bridge.js';
import * as config from '../config/config.js';
import { t } from '../i18n/i18n.js';
import { liveHooks } from '../live/hooks.js';
import { registerSettingsSection } from '../settings/section-registry.js';
import { SITE_LINKS } from '../settings/site.js';
import { createUpdater } from './updater.js';
import { createUpdateCard } from './update-card.js';

function addLog(level, message) {
  if (typeof liveHooks.addLog === 'function') liveHooks.addLog(level, message);
  else console.log(`[Updater] ${level}: ${message}`);
}

let permission = null;

// The collector's notification module sends it when present; else the same rules here: only
// with notifications on and, when asked, only while the window is hidden or without focus.
async function notify(kind, title, body) {
  if (typeof liveHooks.showDesktopNotification === 'function') return liveHooks.showDesktopNotification(kind, title, body);
  const settings = config.getNotificationSettings?.() ?? {};
  if (settings.enabled === false) return undefined;
  const active = document.visibilityState === 'visible' && document.hasFocus();
  if (settings.onlyWhenInactive !== false && active) return undefined;
  try {
    permission ??= (await invoke('plugin:notification|is_permission_granted', {}))
      ? 'granted'
      : await invoke('plugin:notification|request_permission', {});
    if (permission !== 'granted') return undefined;
    await invoke('plugin:notification|notify', { options: { title, body } });
  } catch (error) {
    console.warn('[Updater] Notification failed:', error);
  }
  return undefined;
}

export const updater = createUpdater({ invoke, listen, hasShell });
export const updateCard = createUpdateCard({ updater, t, bus: eventBus, addLog, notify, releaseNotesUrl: SITE_LINKS.releaseNotes });

registerSettingsSection('update', (container) => updateCard.mount(container));

liveHooks.runBackgroundUpdateCheck = () => updateCard.runBackgroundUpdateCheck();
liveHooks.checkForUpdate = async () => {
  const result = await updater.checkForUpdate();
  if (result.available) updateCard.remember(result);
  return result;
};
liveHooks.notifyUpdate = (update) => updateCard.notifyAvailable(update.version);
liveHooks.requestUpdateDetails = () => updateCard.requestShowOnOpen();
