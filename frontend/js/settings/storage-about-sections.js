// Settings → Data Storage (statistics, retention, clean-up, optimise, backup) and Settings →
// About (version, platform, connected hardware, links, support address).
//
// The retention lists show and set the back end's own stored days, which are the days its
// retention pass applies; config.json keeps a copy of what was last set.

import { cleanupText, formatBytes, optimiseText, telemetryOverview } from './settings-format.js';
import { numberText } from '../core/number-text.js';
import { SITE_LINKS, SUPPORT_EMAIL, openExternal } from './site.js';
import { invokeJson } from '../commands.js';
import { jsonValue } from '../core/json.js';
import { writeText } from '../i18n/bind.js';

// Makes a list show `days`, adding an option for a stored value the list does not offer (its
// text keyed, so a change of language words it again).
export function showDays(select, days, t, doc) {
  if (!select || !Number.isFinite(days)) return;
  const value = String(days);
  if (![...select.options].some((o) => o.value === value)) {
    const option = doc.createElement('option');
    option.value = value;
    writeText(option, 'settings.dataStorage.retention.otherDays', { days }, t);
    option.dataset.added = 'true';
    select.appendChild(option);
  }
  select.value = value;
}

// ctx: { invoke, config, t, locale(), document, console }
export function createStorageSection(ctx) {
  const { invoke, config, t } = ctx;
  const doc = ctx.document ?? globalThis.document;
  const log = ctx.console ?? console;
  const el = (id) => doc.getElementById(id);
  const locale = () => ctx.locale?.() ?? undefined;

  async function refreshOverview() {
    try {
      const stats = await invokeJson('get_db_stats_cmd', {}, invoke);
      el('data-overview-db-size').textContent = formatBytes(stats.dbSizeBytes, t, locale());
      el('data-overview-vozedudoz').textContent = telemetryOverview(stats, locale(), t);
      el('data-overview-sessions').textContent = numberText(Number(stats.sessionCount ?? 0), 0, { locale: locale() });
      el('data-overview-ping').textContent = numberText(Number(stats.pingCount ?? 0), 0, { locale: locale() });
    } catch (error) {
      log.error('[Index] Failed to load data storage overview:', error);
    }
  }

  async function backEndDays(command, fallback) {
    try {
      const days = Number(await invoke(command, {}));
      return Number.isFinite(days) ? days : fallback;
    } catch (error) {
      log.error(`[Index] Failed to read ${command}:`, error);
      return fallback;
    }
  }

  async function refreshRetention() {
    const stored = config.getRetentionDays();
    const background = await backEndDays('get_retention_config', stored.backgroundDays);
    const sessions = await backEndDays('get_session_retention_config', stored.sessionDays);
    showDays(el('data-retention-background'), background, t, doc);
    showDays(el('data-retention-sessions'), sessions, t, doc);
  }

  async function refresh() {
    await Promise.all([refreshOverview(), refreshRetention()]);
  }

  function retentionHandler(id, key, command, failure) {
    return async () => {
      const days = Number.parseInt(el(id)?.value, 10);
      if (!Number.isFinite(days)) return;
      try {
        config.setRetentionDays({ [key]: days });
        await config.saveConfig();
        await invoke(command, { days });
      } catch (error) {
        log.error(failure, error);
      }
    };
  }

  function maintenance(buttonId, resultId, command, text, failure, refreshAfter) {
    return async () => {
      const button = el(buttonId);
      if (button) button.disabled = true;
      try {
        const answer = await invoke(command, {});
        const result = el(resultId);
        if (result) {
          result.textContent = text(answer);
          result.classList.remove('hidden');
        }
        if (refreshAfter) await refreshOverview();
      } catch (error) {
        log.error(failure, error);
      } finally {
        if (button) button.disabled = false;
      }
    };
  }

  function bind() {
    el('data-overview-refresh')?.addEventListener('click', refreshOverview);
    el('data-retention-background')?.addEventListener('change', retentionHandler(
      'data-retention-background', 'backgroundDays', 'set_retention_config', '[Index] Failed to save background retention settings:'));
    el('data-retention-sessions')?.addEventListener('change', retentionHandler(
      'data-retention-sessions', 'sessionDays', 'set_session_retention_config', '[Index] Failed to save session retention settings:'));
    el('data-btn-cleanup')?.addEventListener('click', maintenance('data-btn-cleanup', 'data-cleanup-result',
      'run_retention_cleanup_cmd', (a) => cleanupText(jsonValue(a), locale(), t), '[Index] Cleanup failed:', true));
    el('data-btn-optimise')?.addEventListener('click', maintenance('data-btn-optimise', 'data-optimise-result',
      'vacuum_db_cmd', (a) => optimiseText(jsonValue(a), locale(), t), '[Index] Optimise failed:', true));
    el('data-btn-export')?.addEventListener('click', maintenance('data-btn-export', 'data-export-result',
      'export_db_backup_cmd', (a) => t('figures.storage.saved', { path: a }), '[Index] Export failed:', false));
  }

  return { bind, refresh, refreshOverview, refreshRetention };
}

// ctx: { invoke, t, telemetry() -> live record, document, console, navigator, clock }
export function createAboutSection(ctx) {
  const { invoke, t } = ctx;
  const doc = ctx.document ?? globalThis.document;
  const log = ctx.console ?? console;
  const nav = ctx.navigator ?? globalThis.navigator;
  const clock = ctx.clock ?? globalThis;
  const el = (id) => doc.getElementById(id);
  const text = (value) => (value === null || value === undefined || value === '' || value === 'UNKNOWN' ? '\u2014' : String(value));

  async function platformText() {
    try {
      const [type, arch] = await Promise.all([invoke('plugin:os|os_type', {}), invoke('plugin:os|arch', {})]);
      if (type) return arch ? `${type} (${arch})` : String(type);
    } catch {
      // the web view's own platform text below
    }
    return nav?.platform || '\u2014';
  }

  // The connected hardware as the live telemetry has it now: read at every showing of the section,
  // since the dish and the router may have first answered while the settings stood open.
  function showHardware() {
    try {
      const record = ctx.telemetry?.() ?? {};
      const fields = {
        'about-terminal-model': record.device?.hardwareVersion,
        'about-terminal-firmware': record.device?.softwareVersion,
        'about-router-model': record.router?.hardwareVersion ?? record.routerHardwareVersion,
        'about-router-firmware': record.router?.softwareVersion ?? record.routerSoftwareVersion,
      };
      for (const [id, value] of Object.entries(fields)) {
        const field = el(id);
        if (field) field.textContent = text(value);
      }
    } catch (error) {
      log.error('[Index] Failed to load about section:', error);
    }
  }

  async function refresh() {
    showHardware();
    try {
      const version = await invoke('plugin:app|version', {}).catch(() => null);
      el('about-version').textContent = text(version);
      el('about-platform').textContent = await platformText();
      const email = el('about-support-email');
      if (email) email.textContent = SUPPORT_EMAIL;
    } catch (error) {
      log.error('[Index] Failed to load about section:', error);
    }
  }

  function bind() {
    for (const button of doc.querySelectorAll('#settings-about [data-link]')) {
      button.addEventListener('click', () => {
        const url = SITE_LINKS[button.dataset.link];
        if (url) openExternal(invoke, url);
      });
    }
    const copy = el('btn-copy-support-email');
    copy?.addEventListener('click', async () => {
      try {
        await nav?.clipboard?.writeText?.(SUPPORT_EMAIL);
      } catch (error) {
        log.error('[Index] Failed to copy the support address:', error);
        return;
      }
      copy.textContent = t('common.copied');
      clock.setTimeout(() => { copy.textContent = t('common.copy'); }, 1500);
    });
  }

  return { bind, refresh, showHardware };
}
