// The settings view: its navigation, the refresh at every showing, the General and Display
// sections, and the hosting of the sections other features fill (section-registry.js).

import { settingsSectionMount } from './section-registry.js';
import { SCALE_CARDS, activeScaleCard } from './settings-format.js';
import { scalePreviewSvg } from './scale-preview.js';
import { escapeHtml } from '../core/html.js';
import { createNotificationsSection } from './notifications-section.js';
import { createNetworkSection } from './network-section.js';
import { createAboutSection, createStorageSection } from './storage-about-sections.js';

export const SETTINGS_SECTIONS = [
  'settings-general', 'settings-data', 'settings-display', 'settings-notifications', 'settings-weather',
  'settings-geolocation', 'settings-ping', 'settings-network', 'settings-connections', 'settings-about',
];

const THEMES = ['system', 'dark', 'light'];
const VOZEDUDOZ_POLLS = [500, 1000, 2000, 5000];
const ROUTER_POLLS = [5000, 10000, 15000, 30000];

// ctx: { invoke, bus, t, i18n { changeLanguage, translatePage, getSupportedLanguages, getCurrentLanguage,
//   LANGUAGE_NAMES, getLocaleTag }, config (the settings store module), theme { changeTheme, getTheme },
//   setZoom(percent), collector { isRunning(), setIntervals(pollMs) }, telemetry(), hooks { countUsage,
//   afterLanguageChange, setTranslationMode, updateChartTiming }, switchView(view), lastView(), onConnectionChecked(result),
//   listen, document, console, matchMedia }
export function createSettingsView(ctx) {
  const { invoke, t, config } = ctx;
  const doc = ctx.document ?? globalThis.document;
  const log = ctx.console ?? console;
  const hooks = ctx.hooks ?? {};
  const el = (id) => doc.getElementById(id);
  const count = (name) => hooks.countUsage?.(name);

  const notifications = createNotificationsSection({ invoke, config, t, document: doc, console: log });
  const network = createNetworkSection({ invoke, config, t, document: doc, console: log, onConnectionChecked: ctx.onConnectionChecked });
  const storage = createStorageSection({ invoke, config, t, locale: () => ctx.i18n?.getLocaleTag?.(), document: doc, console: log });
  const about = createAboutSection({ invoke, t, telemetry: ctx.telemetry, document: doc, console: log });
  const mounted = new Map();
  let bound = false;
  let pendingSection = null;
  let showing = false;

  // ---- frame ----

  function showSettingsSection(id) {
    const content = el('settings-content');
    if (!content) return;
    for (const section of content.querySelectorAll(':scope > .settings-section')) {
      section.classList.toggle('hidden', section.id !== id);
    }
    for (const button of doc.querySelectorAll('.settings-nav-item')) {
      button.classList.toggle('is-active', button.dataset.target === id);
    }
    content.scrollTop = 0;
    if (id === 'settings-geolocation') setTimeout(() => mounted.get('geolocation')?.invalidateMap?.(), 50);
    if (id === 'settings-about') about.showHardware();
  }

  // Another part of the page asks for a section to be opened at the next showing.
  function requestSection(id) {
    pendingSection = id;
  }

  function mountFeatureSections() {
    for (const container of doc.querySelectorAll('[data-settings-mount]')) {
      const id = container.dataset.settingsMount;
      const mount = settingsSectionMount(id);
      if (!mount) {
        container.classList.add('settings-mount-empty');
        continue;
      }
      try {
        mounted.set(id, mount(container, { invoke, listen: ctx.listen, bus: ctx.bus, t, config }) ?? {});
      } catch (error) {
        log.error(`[Index] Settings section ${id} failed to mount:`, error);
      }
    }
  }

  async function refreshFeature(id) {
    try {
      await mounted.get(id)?.refresh?.();
    } catch (error) {
      log.error(`[Index] Settings section ${id} failed to refresh:`, error);
    }
  }

  // ---- General ----

  function configurePicker() {
    const picker = el('setting-language');
    if (!picker || typeof picker.configure !== 'function' || !ctx.i18n) return;
    picker.configure({
      i18n: ctx.i18n, config: { set: config.setConfig, save: config.saveConfig }, automatic: config.getLanguage?.() === null,
    });
  }

  function showTranslationBlock() {
    const english = ctx.i18n?.getCurrentLanguage?.() === 'en';
    el('settings-translation-section')?.classList.toggle('hidden', english);
    const on = config.getTranslationMode();
    const box = el('setting-translation-mode');
    if (box) box.checked = on;
    el('settings-translation-info')?.classList.toggle('hidden', !on);
  }

  async function effectiveLanguage(code) {
    if (code) return code;
    try {
      const system = await invoke('get_system_locale', {});
      if (typeof system === 'string' && system) return system;
    } catch {
      // the web view's language below
    }
    return globalThis.navigator?.language || 'en';
  }

  // Quick picks can finish out of order; only the last one goes on past its waits, so the
  // stored language and the one shown are the same.
  let languagePick = 0;

  async function onLanguage(code) {
    const mine = ++languagePick;
    config.setLanguage(code || null);
    count('language_changed');
    await config.saveConfig();
    const target = await effectiveLanguage(code);
    if (mine !== languagePick) return;
    await ctx.i18n?.changeLanguage?.(target);
    ctx.i18n?.translatePage?.(doc.body);
    hooks.afterLanguageChange?.();
    if (ctx.i18n?.getCurrentLanguage?.() === 'en' && config.getTranslationMode()) {
      config.setConfig('translationMode', false);
      await config.saveConfig();
      hooks.setTranslationMode?.(false);
    } else if (config.getTranslationMode()) {
      hooks.markTranslations?.();
    }
    if (mine !== languagePick) return;
    configurePicker();
    showTranslationBlock();
    await redrawInLanguage();
  }

  // The texts the sections write themselves (scale cards, lists, panels) follow the new language
  // at once, not only when the settings are opened again.
  async function redrawInLanguage() {
    refreshScaleCards();
    await Promise.all([
      notifications.refresh(), network.refresh(), storage.refresh(), about.refresh(),
      ...['ping-targets', 'weather', 'geolocation', 'data-sharing', 'update', 'metrics', 'mqtt'].map(refreshFeature),
    ]);
  }

  async function refreshLaunchAtLogin() {
    const box = el('setting-launch-at-login');
    try {
      const enabled = (await invoke('plugin:autostart|is_enabled', {})) === true;
      if (enabled !== config.getLaunchAtLogin()) {
        config.setConfig('launchAtLogin', enabled);
        await config.saveConfig();
      }
      if (box) box.checked = enabled;
    } catch (error) {
      if (box) box.checked = config.getLaunchAtLogin();
      log.error('[Index] Failed to load launch-at-login settings:', error);
    }
  }

  async function refreshTray() {
    const minimise = el('setting-minimise-to-tray');
    if (minimise) minimise.checked = config.getMinimiseToTray();
    const title = el('setting-tray-title');
    if (title) title.checked = config.getTrayTitle();
    let supported = false;
    try {
      supported = (await invoke('is_tray_title_supported', {})) === true;
    } catch {
      supported = false;
    }
    el('setting-tray-title-row')?.classList.toggle('hidden', !supported);
  }

  function refreshPolling() {
    const polling = config.getPolling() ?? {};
    const dish = el('polling-vozedudoz');
    const router = el('polling-router');
    if (dish) dish.value = String(VOZEDUDOZ_POLLS.includes(polling.vozedudozMs) ? polling.vozedudozMs : 1000);
    if (router) router.value = String(ROUTER_POLLS.includes(polling.routerMs) ? polling.routerMs : 10000);
  }

  async function onPolling() {
    try {
      const vozedudozMs = Number.parseInt(el('polling-vozedudoz')?.value, 10) || 1000;
      const routerMs = Number.parseInt(el('polling-router')?.value, 10) || 10000;
      config.setPolling({ vozedudozMs, routerMs });
      await config.saveConfig();
      if (ctx.collector?.isRunning?.()) await invoke('set_collector_intervals', { pollMs: vozedudozMs });
      // The streaming charts are drawn one poll behind: they follow the setting, collecting or not.
      hooks.updateChartTiming?.();
    } catch (error) {
      log.error('[Index] Failed to save polling settings:', error);
    }
  }

  function switchHandler(id, key, command, failure) {
    return async () => {
      const enabled = el(id)?.checked === true;
      try {
        config.setConfig(key, enabled);
        await config.saveConfig();
        await invoke(command, { enabled });
      } catch (error) {
        log.error(failure, error);
      }
    };
  }

  async function onLaunchAtLogin() {
    const enabled = el('setting-launch-at-login')?.checked === true;
    try {
      config.setConfig('launchAtLogin', enabled);
      await config.saveConfig();
      await invoke(enabled ? 'plugin:autostart|enable' : 'plugin:autostart|disable', {});
    } catch (error) {
      log.error('[Index] Failed to save launch-at-login settings:', error);
    }
  }

  async function onTranslationMode() {
    const on = el('setting-translation-mode')?.checked === true;
    config.setConfig('translationMode', on);
    await config.saveConfig();
    hooks.setTranslationMode?.(on);
    el('settings-translation-info')?.classList.toggle('hidden', !on);
  }

  // ---- Display ----

  const prefersDark = () => {
    try {
      return (ctx.matchMedia ?? globalThis.matchMedia)?.('(prefers-color-scheme: dark)')?.matches === true;
    } catch {
      return false;
    }
  };

  function resolvedTheme() {
    const theme = THEMES.includes(config.getTheme()) ? config.getTheme() : 'system';
    if (theme !== 'system') return theme;
    return prefersDark() ? 'dark' : 'light';
  }

  function refreshTheme() {
    const stored = THEMES.includes(config.getTheme()) ? config.getTheme() : 'system';
    for (const theme of THEMES) {
      const radio = el(`theme-${theme}`);
      if (radio) radio.checked = theme === stored;
      doc.querySelector(`[data-theme-card="${theme}"]`)?.classList.toggle('active', theme === stored);
    }
    const label = el('theme-resolved-label');
    if (label) {
      label.classList.toggle('hidden', stored !== 'system');
      if (stored === 'system') {
        const name = t(`settings.display.appearance.${prefersDark() ? 'dark' : 'light'}`);
        label.innerHTML = ctx.i18n?.tHtml ? ctx.i18n.tHtml('settings.display.appearance.resolvedLabel', { theme: name })
          : t('settings.display.appearance.resolvedLabel', { theme: escapeHtml(name) });
      }
    }
  }

  async function applyTheme(value) {
    const theme = THEMES.includes(value) ? value : 'system';
    try {
      config.setTheme(theme);
      await config.saveConfig();
      ctx.theme?.changeTheme?.(theme);
      count('theme_changed');
      refreshTheme();
      refreshScaleCards();
    } catch (error) {
      log.error('[Index] Failed to save appearance settings:', error);
    }
  }

  function refreshScaleCards() {
    const holder = el('scale-cards');
    if (!holder) return;
    const active = activeScaleCard(config.getUiScale());
    const palette = resolvedTheme();
    if (holder.childElementCount !== SCALE_CARDS.length) {
      holder.replaceChildren(...SCALE_CARDS.map((card) => {
        const button = doc.createElement('button');
        button.type = 'button';
        button.className = 'scale-card';
        button.dataset.scale = String(card.value);
        button.innerHTML = '<span class="scale-preview"></span><span class="scale-name"></span><span class="scale-value"></span>';
        button.addEventListener('click', () => ctx.setZoom?.(card.value));
        return button;
      }));
    }
    for (const button of holder.querySelectorAll('.scale-card')) {
      const value = Number(button.dataset.scale);
      const card = SCALE_CARDS.find((c) => c.value === value);
      button.classList.toggle('active', value === active);
      button.setAttribute('aria-pressed', value === active ? 'true' : 'false');
      button.querySelector('.scale-preview').innerHTML = scalePreviewSvg(value, palette);
      button.querySelector('.scale-name').textContent = t(card.nameKey);
      button.querySelector('.scale-value').textContent = t(`${card.nameKey}Desc`);
    }
  }

  // ---- binding and refresh ----

  function bindSettingsView() {
    if (bound) return;
    bound = true;
    for (const button of doc.querySelectorAll('.settings-nav-item')) {
      button.addEventListener('click', () => showSettingsSection(button.dataset.target));
    }
    el('settings-back')?.addEventListener('click', () => ctx.switchView?.(ctx.lastView?.() ?? 'live'));
    el('setting-language')?.addEventListener('language-picker:change', (event) => {
      onLanguage(event.detail?.code).catch((error) => log.error('[Index] Failed to change the language:', error));
    });
    el('setting-translation-mode')?.addEventListener('change', onTranslationMode);
    el('setting-minimise-to-tray')?.addEventListener('change', switchHandler(
      'setting-minimise-to-tray', 'minimiseToTray', 'set_minimise_to_tray', '[Index] Failed to save tray settings:'));
    el('setting-tray-title')?.addEventListener('change', switchHandler(
      'setting-tray-title', 'trayTitle', 'set_tray_title', '[Index] Failed to save tray title setting:'));
    el('setting-launch-at-login')?.addEventListener('change', onLaunchAtLogin);
    el('polling-vozedudoz')?.addEventListener('change', onPolling);
    el('polling-router')?.addEventListener('change', onPolling);
    for (const theme of THEMES) {
      el(`theme-${theme}`)?.addEventListener('change', () => applyTheme(theme));
      doc.querySelector(`[data-theme-card="${theme}"]`)?.addEventListener('click', (event) => {
        if (event.target?.tagName === 'INPUT') return;
        const radio = el(`theme-${theme}`);
        if (radio) radio.checked = true;
        applyTheme(theme);
      });
    }
    notifications.bind();
    network.bind();
    storage.bind();
    about.bind();
    mountFeatureSections();
  }

  // A section another part of the page asked for, opened at once: a refresh that ends later does
  // not switch sections under a user who has gone on to one.
  function openPendingSection() {
    if (!pendingSection) return;
    const id = pendingSection;
    pendingSection = null;
    showSettingsSection(id);
  }

  async function refreshSettingsView() {
    showSettingsSection('settings-general');
    openPendingSection();
    configurePicker();
    showTranslationBlock();
    await Promise.all([refreshFeature('ping-targets'), refreshFeature('weather'), refreshFeature('geolocation')]);
    await refreshFeature('data-sharing');
    await Promise.all([refreshTray(), refreshLaunchAtLogin()]);
    refreshPolling();
    await storage.refresh();
    refreshTheme();
    refreshScaleCards();
    await notifications.refresh();
    await network.refresh();
    await Promise.all([refreshFeature('metrics'), refreshFeature('mqtt')]);
    await about.refresh();
    await refreshFeature('update');
  }

  // `refreshed`: the view was refreshed as it was wired, just before this showing. Shown again
  // while it is open (a link in the view asking for another section), it is not refreshed under
  // the user: only the section asked for opens.
  async function onShown({ refreshed = false } = {}) {
    doc.body.classList.add('settings-overlay-active');
    const again = showing || refreshed;
    showing = true;
    if (again) return openPendingSection();
    return refreshSettingsView();
  }

  function onHidden() {
    showing = false;
    doc.body.classList.remove('settings-overlay-active');
    for (const [id, section] of mounted) {
      try {
        section.leave?.();
      } catch (error) {
        log.error(`[Index] Settings section ${id} failed to leave:`, error);
      }
    }
  }

  return {
    bindSettingsView,
    refreshSettingsView,
    showSettingsSection,
    requestSection,
    refreshScaleCards,
    onShown,
    onHidden,
    registerNotifications: notifications.register,
    sections: { notifications, network, storage, about },
  };
}
