// Settings → Other Tools → Prometheus: the metrics endpoint on or off and where it listens
// (stored in config.json's `metrics` record, handed to the back end), what went wrong in words,
// the bearer token (shown only when asked, copied, renewed) and the scrape job to paste into
// Prometheus' configuration.
//
// deps: ctx of the section registry { invoke, t, config } plus document, console, clipboard.

import { html } from '../core/html.js';

export const DEFAULT_LISTEN = '127.0.0.1:9817';
const HIDDEN_TOKEN = '\u2022'.repeat(16);
// The back end's problem codes and the keys of their texts.
const PROBLEM_KEYS = {
  'bad-address': 'badAddress', 'port-in-use': 'portInUse', 'not-this-computer': 'notThisComputer',
  'no-permission': 'noPermission', 'token-store': 'tokenStore', 'token-file': 'tokenFile',
};

// The same rule as the back end's: an IPv4 address, [IPv6] or localhost, a colon, a port.
export function isValidListenAddress(text) {
  const m = /^(\[[0-9A-Fa-f:.]+\]|localhost|(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})):(\d{1,5})$/.exec(text);
  if (!m) return false;
  if (m[2] !== undefined && [m[2], m[3], m[4], m[5]].some((part) => Number(part) > 255)) return false;
  return Number(m[6]) <= 65535;
}

export function storedMetricsSettings(config) {
  const stored = config.getConfig?.()?.metrics;
  return {
    enabled: stored?.enabled === true,
    listen: typeof stored?.listen === 'string' && stored.listen ? stored.listen : DEFAULT_LISTEN,
  };
}

// Where a scraper reaches the endpoint: its address, or for "every address" one of this
// computer's own (the first interface the system lists).
export function scrapeTarget(address, interfaces = []) {
  const m = /^(\[[^\]]+\]|[^:]+):(\d+)$/.exec(address ?? '');
  if (!m) return address ?? '';
  const [, host, port] = m;
  if (host !== '0.0.0.0' && host !== '[::]') return address;
  const own = interfaces.find((i) => typeof i?.address === 'string' && i.address && !i.address.includes(':'));
  return own ? `${own.address}:${port}` : `${host === '[::]' ? '[::1]' : '127.0.0.1'}:${port}`;
}

// The job to paste under scrape_configs in prometheus.yml: program data, not translated.
export function scrapeJobText(target, { tokenNeeded }) {
  const lines = [
    'scrape_configs:',
    '  - job_name: palox',
    '    scrape_interval: 15s',
    '    static_configs:',
    `      - targets: ['${target}']`,
  ];
  if (tokenNeeded) {
    lines.push('    authorization:', '      type: Bearer', '      credentials_file: /etc/prometheus/palox.token');
  }
  return `${lines.join('\n')}\n`;
}

// The status line: its text and kind.
export function statusLine(status, t) {
  if (!status) return { type: 'error', text: t('metrics.status.unknown') };
  const problem = status.problem;
  if (problem) {
    const port = /:(\d+)$/.exec(status.listen ?? '')?.[1] ?? '';
    const host = (status.listen ?? '').replace(/:\d+$/, '').replace(/^\[|\]$/g, '');
    const key = PROBLEM_KEYS[problem.code] ?? 'other';
    return { type: 'error', text: t(`metrics.problem.${key}`, { port, host, detail: problem.detail ?? '' }) };
  }
  if (!status.enabled) return { type: 'info', text: t('metrics.status.off') };
  if (status.listening) {
    const line = t('metrics.status.listening', { url: `http://${status.address}/metrics` });
    return { type: 'success', text: status.forRun ? `${line} ${t('metrics.status.forRun')}` : line };
  }
  return { type: 'error', text: t('metrics.status.unknown') };
}

function markup(t) {
  const text = (key) => html`<span data-i18n="${key}">${t(key)}</span>`;
  return html`
  <div class="settings-card" id="metrics-card">
    <h4 data-i18n="metrics.title">${t('metrics.title')}</h4>
    <p class="settings-note" data-i18n="metrics.description">${t('metrics.description')}</p>
    <label class="settings-row">
      <span class="settings-row-text">${text('metrics.enable')}<small data-i18n="metrics.enableDesc">${t('metrics.enableDesc')}</small></span>
      <input type="checkbox" id="setting-metrics-enabled" class="settings-switch">
    </label>
    <div class="settings-row">
      <label class="settings-row-text" for="setting-metrics-listen">${text('metrics.listen')}<small data-i18n="metrics.listenDesc">${t('metrics.listenDesc')}</small></label>
      <input type="text" id="setting-metrics-listen" class="settings-text" placeholder="${DEFAULT_LISTEN}" autocomplete="off" spellcheck="false">
    </div>
    <p id="metrics-status" class="settings-note metrics-status" role="status" aria-live="polite"></p>
    <div id="metrics-token-block" class="hidden">
      <div class="settings-row">
        <span class="settings-row-text">${text('metrics.token.title')}<small data-i18n="metrics.token.description">${t('metrics.token.description')}</small></span>
      </div>
      <div class="settings-row metrics-token-row">
        <code id="metrics-token-value" class="metrics-token" data-privacy="sensitive">${HIDDEN_TOKEN}</code>
        <button type="button" id="metrics-token-show" class="btn-secondary" data-i18n="metrics.token.show">${t('metrics.token.show')}</button>
        <button type="button" id="metrics-token-copy" class="btn-secondary" data-i18n="metrics.token.copy">${t('metrics.token.copy')}</button>
        <button type="button" id="metrics-token-renew" class="btn-secondary" data-i18n="metrics.token.renew">${t('metrics.token.renew')}</button>
      </div>
      <p id="metrics-token-status" class="settings-note hidden" role="status" aria-live="polite"></p>
    </div>
    <div id="metrics-scrape-block" class="hidden">
      <div class="settings-row">
        <span class="settings-row-text">${text('metrics.scrape.title')}<small data-i18n="metrics.scrape.description">${t('metrics.scrape.description')}</small></span>
        <button type="button" id="metrics-scrape-copy" class="btn-secondary" data-i18n="metrics.scrape.copy">${t('metrics.scrape.copy')}</button>
      </div>
      <pre id="metrics-scrape-config" class="metrics-scrape"></pre>
    </div>
  </div>`;
}

export function mountMetricsSection(container, { invoke, t, config, document: doc = globalThis.document, console: log = console,
  clipboard = () => globalThis.navigator?.clipboard }) {
  container.innerHTML = markup(t);
  const el = (id) => container.querySelector(`#${id}`);
  let status = null;
  let tokenShown = false;
  let interfaces = [];

  async function call(name, args = {}) {
    const answer = await invoke(name, args);
    return typeof answer === 'string' ? JSON.parse(answer) : answer;
  }

  function tokenLine(type, key) {
    const box = el('metrics-token-status');
    box.textContent = key ? t(key) : '';
    box.dataset.statusType = type;
    box.classList.toggle('hidden', !key);
  }

  function hideToken() {
    tokenShown = false;
    el('metrics-token-value').textContent = HIDDEN_TOKEN;
    el('metrics-token-show').textContent = t('metrics.token.show');
  }

  function show() {
    const settings = storedMetricsSettings(config);
    const enabled = el('setting-metrics-enabled');
    enabled.checked = status ? status.enabled === true : settings.enabled;
    const field = el('setting-metrics-listen');
    if (field !== doc.activeElement) {
      field.value = status?.listen ?? settings.listen;
      field.classList.remove('!border-error');
    }
    const line = statusLine(status, t);
    const box = el('metrics-status');
    box.textContent = line.text;
    box.dataset.statusType = line.type;
    const tokenNeeded = status?.tokenNeeded === true;
    el('metrics-token-block').classList.toggle('hidden', !tokenNeeded || !status?.enabled);
    el('metrics-token-renew').disabled = status?.tokenSource === 'file';
    const listening = status?.listening === true;
    el('metrics-scrape-block').classList.toggle('hidden', !listening);
    if (listening) el('metrics-scrape-config').textContent = scrapeJobText(scrapeTarget(status.address, interfaces), { tokenNeeded });
  }

  async function refresh() {
    hideToken();
    tokenLine('info', null);
    try {
      status = await call('get_metrics_endpoint');
    } catch (error) {
      status = null;
      log.error('[Metrics] Failed to read the endpoint status:', error);
    }
    if (status?.listening && /^(0\.0\.0\.0|\[::\]):/.test(status.address ?? '')) {
      try {
        const list = await call('list_network_interfaces');
        interfaces = Array.isArray(list) ? list : [];
      } catch {
        interfaces = [];
      }
    }
    show();
  }

  async function apply() {
    const field = el('setting-metrics-listen');
    const listen = field.value.trim() || DEFAULT_LISTEN;
    const enabled = el('setting-metrics-enabled').checked;
    if (!isValidListenAddress(listen)) {
      field.classList.add('!border-error');
      const box = el('metrics-status');
      box.textContent = t('metrics.problem.badAddress');
      box.dataset.statusType = 'error';
      return;
    }
    field.classList.remove('!border-error');
    config.setConfig('metrics', { ...(config.getConfig?.()?.metrics ?? {}), enabled, listen });
    try {
      await config.saveConfig();
    } catch (error) {
      log.error('[Metrics] Failed to save the endpoint settings:', error);
    }
    try {
      status = await call('set_metrics_endpoint', { enabled, listen });
    } catch (error) {
      log.error('[Metrics] Failed to apply the endpoint settings:', error);
      status = null;
    }
    await refresh();
  }

  async function token() {
    const value = await invoke('get_metrics_token', {});
    return typeof value === 'string' && value ? value : null;
  }

  el('setting-metrics-enabled').addEventListener('change', apply);
  el('setting-metrics-listen').addEventListener('change', apply);
  el('setting-metrics-listen').addEventListener('input', () => el('setting-metrics-listen').classList.remove('!border-error'));
  el('metrics-token-show').addEventListener('click', async () => {
    if (tokenShown) return hideToken();
    try {
      const value = await token();
      if (!value) return tokenLine('error', 'metrics.token.none');
      tokenShown = true;
      el('metrics-token-value').textContent = value;
      el('metrics-token-show').textContent = t('metrics.token.hide');
    } catch (error) {
      log.error('[Metrics] Failed to read the token:', error);
      tokenLine('error', 'metrics.token.readFailed');
    }
  });
  el('metrics-token-copy').addEventListener('click', async () => {
    try {
      const value = await token();
      if (!value) return tokenLine('error', 'metrics.token.none');
      await clipboard()?.writeText?.(value);
      tokenLine('success', 'metrics.token.copied');
    } catch (error) {
      log.error('[Metrics] Failed to copy the token:', error);
      tokenLine('error', 'metrics.token.readFailed');
    }
  });
  el('metrics-token-renew').addEventListener('click', async () => {
    const button = el('metrics-token-renew');
    button.disabled = true;
    try {
      await invoke('renew_metrics_token', {});
      const wasShown = tokenShown;
      hideToken();
      if (wasShown) el('metrics-token-show').click();
      tokenLine('success', 'metrics.token.renewed');
    } catch (error) {
      log.error('[Metrics] Failed to renew the token:', error);
      tokenLine('error', 'metrics.token.renewFailed');
    } finally {
      button.disabled = status?.tokenSource === 'file';
    }
  });
  el('metrics-scrape-copy').addEventListener('click', async () => {
    try {
      await clipboard()?.writeText?.(el('metrics-scrape-config').textContent);
    } catch (error) {
      log.error('[Metrics] Failed to copy the scrape job:', error);
    }
  });

  return { refresh, leave: hideToken };
}
