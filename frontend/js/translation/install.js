// Wires the translation mode into the main window's page: the floating bar, the suggestion
// dialog, the live hooks the settings page calls, and the marking of views as they load.

import { createTranslationMode } from './translation-mode.js';
import { createSuggestionDialog, submitSuggestion } from './suggestion.js';
import { accountServiceBase } from '../config/account-service.js';

// deps: { doc, bus, config, i18n (t, tEnglish, getCurrentLanguage, LANGUAGE_NAMES, translatePage),
//   invoke, hooks (live hooks), fetch, log }
export function installTranslationMode({ doc = globalThis.document, bus, config, i18n, invoke, hooks, fetch: fetchFn, log = console }) {
  const mode = createTranslationMode({ doc, log });
  const dialog = createSuggestionDialog({
    doc,
    i18n,
    log,
    submit: (record) => submitSuggestion(record, {
      fetch: fetchFn ?? ((...args) => globalThis.fetch(...args)),
      baseUrl: () => accountServiceBase(config.getConfig?.()),
      version: () => invoke('plugin:app|version', {}),
    }),
  });

  const english = () => i18n.getCurrentLanguage() === 'en';

  function setMode(on) {
    if (on) mode.enableTranslationMode(i18n.t);
    else mode.disableTranslationMode();
  }

  async function saveMode(on) {
    config.setConfig('translationMode', on);
    try {
      await config.saveConfig();
    } catch (error) {
      log.error?.('[TranslationMode] Could not save the setting:', error);
    }
  }

  hooks.setTranslationMode = (on) => setMode(on === true);
  hooks.markTranslations = () => {
    if (mode.isActive()) mode.markTranslatableElements(doc.body);
  };

  doc.getElementById('translation-bar-disable')?.addEventListener('click', async () => {
    await saveMode(false);
    mode.disableTranslationMode();
    const box = doc.getElementById('setting-translation-mode');
    if (box) box.checked = false;
    doc.getElementById('settings-translation-info')?.classList.add('hidden');
  });

  doc.body?.addEventListener('translation:suggest', (event) => {
    const key = event.detail?.key;
    if (key) dialog.openSuggestionModal(key);
  });

  // After the page has translated the new panel (its own listener runs first).
  bus?.on?.('view-panel:ready', ({ viewId } = {}) => {
    if (!mode.isActive() || !viewId) return;
    setTimeout(() => {
      const panel = doc.getElementById(`panel-${viewId}`) ?? doc.getElementById(`view-${viewId}`);
      if (panel && mode.isActive()) mode.markTranslatableElements(panel);
    }, 0);
  });

  return {
    mode,
    dialog,
    // The end of the start-up: the stored wish counts only outside English.
    startIfWanted() {
      if (config.getTranslationMode?.() === true && !english()) mode.enableTranslationMode(i18n.t);
    },
  };
}
