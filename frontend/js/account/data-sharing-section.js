// The Data Sharing switches of Settings → General: usage analytics and hardware insights. Each
// shows its record's `enabled`, stays disabled until the consent question was answered, and
// starts or stops its service at once when flipped.

import { html } from '../core/html.js';

const ROWS = [
  {
    record: 'analytics', box: 'setting-analytics-enabled', toggle: 'analytics-details-toggle', panel: 'analytics-details',
    label: 'settings.general.analyticsToggle', desc: 'settings.general.analyticsToggleDescription',
    details: 'settings.general.analyticsDetails', summary: 'analytics.collectSummary',
  },
  {
    record: 'hardware_insights', box: 'setting-hardware-insights-enabled', toggle: 'hardware-insights-details-toggle',
    panel: 'hardware-insights-details', label: 'settings.general.hardwareInsightsToggle',
    desc: 'settings.general.hardwareInsightsToggleDescription', details: 'settings.general.hardwareInsightsDetails',
    summary: 'hardwareInsights.collectSummary',
  },
];

function rowHtml(row, t) {
  return html`
  <div class="settings-row data-sharing-row">
    <span class="settings-row-text">
      <label for="${row.box}" data-i18n="${row.label}">${t(row.label)}</label>
      <small data-i18n="${row.desc}">${t(row.desc)}</small>
      <button type="button" id="${row.toggle}" class="data-sharing-details-toggle" aria-expanded="false" aria-controls="${row.panel}"
        data-i18n="${row.details}">${t(row.details)}</button>
    </span>
    <input type="checkbox" id="${row.box}" class="settings-switch" disabled>
  </div>
  <div id="${row.panel}" class="data-sharing-details hidden" data-i18n="${row.summary}">${t(row.summary)}</div>`;
}

// ctx: { t, config (getAnalyticsSettings, getHardwareInsightsSettings, setAnalyticsSettings,
// setHardwareInsightsSettings, saveConfig), services: { analytics: {start, stop}, hardware_insights: {start, stop} },
// console }.
export function mountDataSharingSection(container, ctx) {
  const { t, config } = ctx;
  const log = ctx.console ?? console;
  container.innerHTML = html`${ROWS.map((row) => rowHtml(row, t))}`;
  const el = (id) => container.querySelector(`#${id}`);
  const settings = (record) => (record === 'analytics' ? config.getAnalyticsSettings() : config.getHardwareInsightsSettings());
  const store = (record, patch) => (record === 'analytics' ? config.setAnalyticsSettings(patch) : config.setHardwareInsightsSettings(patch));

  for (const row of ROWS) {
    const box = el(row.box);
    box.addEventListener('change', () => {
      const on = box.checked;
      store(row.record, { enabled: on });
      Promise.resolve(config.saveConfig()).catch((error) => log.error('[Index] Failed to save data sharing settings:', error));
      const service = ctx.services?.[row.record];
      try {
        Promise.resolve(on ? service?.start?.() : service?.stop?.())
          .catch((error) => log.error(`[Index] Failed to switch ${row.record}:`, error));
      } catch (error) {
        log.error(`[Index] Failed to switch ${row.record}:`, error);
      }
    });
    const toggle = el(row.toggle);
    toggle.addEventListener('click', () => {
      const panel = el(row.panel);
      const open = panel.classList.toggle('hidden') === false;
      toggle.setAttribute('aria-expanded', String(open));
    });
  }

  function refresh() {
    for (const row of ROWS) {
      const s = settings(row.record) ?? {};
      const box = el(row.box);
      box.checked = s.enabled === true;
      box.disabled = s.consent_asked !== true;
    }
  }

  refresh();
  return { refresh };
}
