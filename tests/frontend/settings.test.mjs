// The settings view in a simulated page over the real settings store: what each section shows,
// what it stores in config.json and what it hands to the back end.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { installDom, installShell, FRONTEND, settle } from './frame/dom-env.mjs';

installDom();
const template = await readFile(new URL('templates/views/settings.html', FRONTEND), 'utf8');
const config = await import('../../frontend/js/config/config.js');
const i18n = await import('../../frontend/js/i18n/i18n.js');
// Every table at hand: a language switch here applies without loading one.
i18n.configureI18n({ tables: (await import('../../frontend/js/i18n/tables/index.js')).TABLES });
const { LanguagePicker } = await import('../../frontend/js/components/language-picker.js');
const registry = await import('../../frontend/js/settings/section-registry.js');
const { createSettingsView } = await import('../../frontend/js/settings/settings-view.js');
const { formatBytes, isValidDeviceAddress, parseThreshold, telemetryOverview } = await import('../../frontend/js/settings/settings-format.js');
LanguagePicker.register();

const answers = {
  get_retention_config: 14,
  get_session_retention_config: 0,
  get_db_stats_cmd: JSON.stringify({ dbSizeBytes: 1_500_000, vozedudozCount: 12345, oldestTimestamp: 0, newestTimestamp: 12 * 3_600_000, sessionCount: 3, pingCount: 4567 }),
  run_retention_cleanup_cmd: JSON.stringify({ deletedRows: 1200, beforeBytes: 5000, afterBytes: 5000 }),
  vacuum_db_cmd: JSON.stringify({ beforeBytes: 2_000_000, afterBytes: 2_000_000 }),
  export_db_backup_cmd: 'palox-backup-2025-03-14.db',
  list_network_interfaces: '[]',
  is_tray_title_supported: false,
  'plugin:autostart|is_enabled': false,
  'plugin:app|version': '1.4.0',
  'plugin:os|os_type': 'linux',
  'plugin:os|arch': 'x86_64',
  get_system_locale: 'de-DE',
  get_metrics_endpoint: JSON.stringify({ enabled: false, listen: '127.0.0.1:9817', listening: false }),
};
for (const name of ['set_device_addresses', 'set_bind_interface', 'set_collector_notifications', 'set_retention_config',
  'set_session_retention_config', 'set_connection_timeouts', 'set_collector_router_absent', 'set_minimise_to_tray',
  'set_collector_intervals']) answers[name] = null;

const files = new Map([['config.json', JSON.stringify({ version: 26, language: 'en', retention: { backgroundDays: 30, sessionDays: 0 } })]]);
const shell = installShell({ files, answers });
const zooms = [];
const chartTimings = [];
let view;
let live; // the live telemetry record the settings read
const weatherMount = { mounted: 0, refreshed: 0 };

const el = (id) => document.getElementById(id);
const sent = (name) => shell.calls.filter(([n]) => n === name).map(([, args]) => args);
const storedFile = () => JSON.parse(files.get('config.json'));
function change(id, value) {
  const field = el(id);
  if (field.type === 'checkbox') field.checked = value;
  else field.value = value;
  field.dispatchEvent(new window.Event('change'));
}
async function flush() {
  for (let i = 0; i < 10; i += 1) await settle();
}

before(async () => {
  console.log = () => {};
  await config.loadConfig();
  registry.registerSettingsSection('weather', (container) => {
    weatherMount.mounted += 1;
    container.textContent = 'weather body';
    return { refresh() { weatherMount.refreshed += 1; } };
  });
  const { mountMetricsSection } = await import('../../frontend/js/metrics/metrics-settings.js');
  registry.registerSettingsSection('metrics', (container, ctx) => mountMetricsSection(container, ctx));
  const holder = document.createElement('div');
  holder.id = 'panel-settings';
  holder.innerHTML = template;
  document.body.appendChild(holder);
  await settle();
  live = { device: { hardwareVersion: 'rev4_prod1', softwareVersion: '2024.1.1' }, router: { hardwareVersion: '—' } };
  view = createSettingsView({
    invoke: (name, args) => globalThis.__PALOX__.core.invoke(name, args),
    t: i18n.t,
    i18n: { ...i18n.i18nService(), getLocaleTag: () => 'en-GB' },
    config,
    setZoom: (v) => zooms.push(v),
    collector: { isRunning: () => true },
    telemetry: () => live,
    matchMedia: () => ({ matches: true }),
    hooks: { updateChartTiming: () => chartTimings.push(config.getVozedudozPollMs()) },
  });
  view.bindSettingsView();
  await view.refreshSettingsView();
});

test('navigation shows one section at a time; feature sections mount or show their frame', async () => {
  assert.ok(!el('settings-general').classList.contains('hidden'));
  view.showSettingsSection('settings-network');
  const visible = [...document.querySelectorAll('#settings-content > .settings-section')].filter((s) => !s.classList.contains('hidden'));
  assert.deepEqual(visible.map((s) => s.id), ['settings-network']);
  assert.deepEqual([...document.querySelectorAll('.settings-nav-item.is-active')].map((b) => b.dataset.target), ['settings-network']);
  assert.equal(document.querySelector('[data-settings-mount="weather"]').textContent, 'weather body');
  assert.equal(weatherMount.mounted, 1);
  assert.equal(weatherMount.refreshed, 1);
  assert.ok(document.querySelector('[data-settings-mount="geolocation"]').classList.contains('settings-mount-empty'));
  view.requestSection('settings-about');
  await view.refreshSettingsView();
  assert.ok(!el('settings-about').classList.contains('hidden'));
  assert.equal(weatherMount.mounted, 1);
});

test('device addresses: only a valid pair is stored and sent; empty sends null', async () => {
  const cases = [
    ['192.168.100.1:9200', '', true, { dishAddress: '192.168.100.1:9200', routerAddress: null }],
    ['192.168.100.1', '', false],
    ['http://192.168.100.1:9200', '', false],
    ['192.168.100.1:0', '', false],
    ['dish.lan:70000', '', false],
    [':9200', '', false],
    ['127.0.0.1:9201', 'bad address', false],
    ['  127.0.0.1:9201 ', 'router-1.lan:9000', true, { dishAddress: '127.0.0.1:9201', routerAddress: 'router-1.lan:9000' }],
    ['', '', true, { dishAddress: null, routerAddress: null }],
  ];
  for (const [dish, router, ok, args] of cases) {
    const before = sent('set_device_addresses').length;
    const savedFile = files.get('config.json');
    el('setting-dish-address').value = dish;
    el('setting-router-address').value = router;
    el('setting-dish-address').dispatchEvent(new window.Event('change'));
    await flush();
    const label = JSON.stringify([dish, router]);
    assert.equal(el('setting-dish-address').classList.contains('!border-error'), !isValidDeviceAddress(dish), label);
    if (ok) {
      assert.deepEqual(sent('set_device_addresses').at(-1), args, label);
      assert.equal(storedFile().network.dishAddress, dish.trim(), label);
    } else {
      assert.equal(sent('set_device_addresses').length, before, label);
      assert.equal(files.get('config.json'), savedFile, label);
    }
  }
  el('setting-dish-address').value = 'x';
  el('setting-dish-address').dispatchEvent(new window.Event('input'));
  assert.ok(!el('setting-dish-address').classList.contains('!border-error'));
});

test('a field being typed in keeps its text and the focus through a refresh and a second showing', async () => {
  change('setting-dish-address', '127.0.0.1:9300');
  change('setting-router-address', '127.0.0.1:9301');
  await flush();
  const sectionShown = () => [...document.querySelectorAll('#settings-content > .settings-section')].find((s) => !s.classList.contains('hidden'))?.id;
  const router = el('setting-router-address');
  await view.onShown();
  view.showSettingsSection('settings-network');
  router.focus();
  router.value = '127.0.0.1:93';
  router.setSelectionRange(5, 5);
  el('setting-dish-address').value = 'left unsaved';
  await view.refreshSettingsView();
  view.showSettingsSection('settings-network');
  assert.equal(router.value, '127.0.0.1:93');
  assert.equal(document.activeElement, router);
  assert.equal(router.selectionStart, 5);
  assert.equal(el('setting-dish-address').value, '127.0.0.1:9300', 'a field not being edited shows what is stored');
  // Shown again while open: nothing is refreshed under the user.
  await view.onShown();
  assert.equal(sectionShown(), 'settings-network');
  assert.equal(router.value, '127.0.0.1:93');
  assert.equal(document.activeElement, router);
  // A section asked for opens, at once; a refresh that ends later leaves the one the user went to.
  view.requestSection('settings-about');
  await view.onShown();
  assert.equal(sectionShown(), 'settings-about');
  view.onHidden();
  view.requestSection('settings-about');
  const refreshing = view.onShown();
  assert.equal(sectionShown(), 'settings-about');
  view.showSettingsSection('settings-network');
  await refreshing;
  assert.equal(sectionShown(), 'settings-network');
  router.blur();
  view.onHidden();
  await view.onShown();
  assert.equal(sectionShown(), 'settings-general', 'every new showing opens General');
  assert.equal(router.value, '127.0.0.1:9301');
  view.onHidden();
});

test('notification thresholds: empty or zero is the default, negatives are clamped; the field shows what is stored', async () => {
  const cases = [
    ['threshold-latency-ms', '', 'latencyMs', 150],
    ['threshold-latency-ms', '0', 'latencyMs', 150],
    ['threshold-latency-ms', '-40', 'latencyMs', 1],
    ['threshold-latency-ms', '250', 'latencyMs', 250],
    ['threshold-obstruction-percent', '0', 'obstructionPercent', 10],
    ['threshold-obstruction-percent', '400', 'obstructionPercent', 100],
    ['threshold-obstruction-percent', 'abc', 'obstructionPercent', 10],
  ];
  for (const [id, input, name, want] of cases) {
    change(id, input);
    await flush();
    assert.equal(storedFile().notifications.thresholds[name], want, `${id}=${input}`);
    assert.equal(el(id).value, String(want), `${id}=${input}`);
    const registered = JSON.parse(sent('set_collector_notifications').at(-1).configJson);
    assert.equal(registered[name], want, `${id}=${input}`);
    assert.equal(registered.latencySustainSeconds, 30);
  }
  assert.equal(el('notifications-latency-desc').textContent, 'Pop ping latency exceeds threshold for 30+ seconds');
  // The slow-download row is offered, off by default; switched on, the collector watches it.
  assert.equal(el('notifications-slow-download-row').classList.contains('hidden'), false);
  assert.equal(el('notifications-slow-download').checked, false);
  assert.equal(JSON.parse(sent('set_collector_notifications').at(-1).configJson).downloadSlow, false);
  change('threshold-download-mbps', '25');
  change('notifications-slow-download', true);
  await flush();
  assert.equal(storedFile().notifications.download.slow, true);
  assert.equal(storedFile().notifications.thresholds.downloadMbps, 25);
  const slow = JSON.parse(sent('set_collector_notifications').at(-1).configJson);
  assert.deepEqual([slow.downloadSlow, slow.downloadMbps, slow.downloadSustainSeconds], [true, 25, 60]);
  assert.deepEqual(slow.downloadText, { title: 'Slow download speed', body: 'Download at {value} Mbps' });
  change('notifications-offline', false);
  await flush();
  assert.equal(storedFile().notifications.connectivity.offline, false);
  assert.equal(JSON.parse(sent('set_collector_notifications').at(-1).configJson).connectivityOffline, false);
  assert.equal(parseThreshold('downloadMbps', '12.5'), 10);
});

test('retention lists show and set the back end\'s stored days, not the settings file\'s', async () => {
  await view.sections.storage.refresh();
  assert.equal(el('data-retention-background').value, '14');
  assert.equal(storedFile().retention.backgroundDays, 30);
  change('data-retention-background', '7');
  await flush();
  assert.deepEqual(sent('set_retention_config').at(-1), { days: 7 });
  assert.equal(storedFile().retention.backgroundDays, 7);
  answers.get_retention_config = 60;
  await view.sections.storage.refresh();
  assert.equal(el('data-retention-background').value, '60');
  answers.get_retention_config = 14;
});

test('storage overview and maintenance results', async () => {
  await view.sections.storage.refresh();
  assert.equal(el('data-overview-db-size').textContent, '1.5 MB');
  assert.equal(el('data-overview-vozedudoz').textContent, '12,345 samples \u00b7 1 day');
  assert.equal(el('data-overview-ping').textContent, '4,567');
  assert.ok(el('data-cleanup-result').classList.contains('hidden'));
  el('data-btn-cleanup').click();
  el('data-btn-optimise').click();
  el('data-btn-export').click();
  await flush();
  assert.equal(el('data-cleanup-result').textContent, '1,200 rows deleted');
  assert.equal(el('data-optimise-result').textContent, 'Database is already optimised');
  assert.equal(el('data-export-result').textContent, 'Saved: palox-backup-2025-03-14.db');
  assert.equal(el('data-btn-cleanup').disabled, false);
});

test('formatBytes', () => {
  const cases = [[0, '0 B'], [undefined, '0 B'], [999, '999 B'], [1000, '1.0 KB'], [1_500_000, '1.5 MB'], [999_999, '1.0 MB'], [5e15, '5,000.0 TB']];
  for (const [n, want] of cases) assert.equal(formatBytes(n), want, String(n));
});

test('interface binding: an empty list sends nothing when turned on, null when turned off', async () => {
  const before = sent('set_bind_interface').length;
  change('setting-bind-interface-enabled', true);
  await flush();
  assert.equal(sent('set_bind_interface').length, before);
  assert.ok(!el('bind-interface-select-row').classList.contains('hidden'));
  assert.equal(el('setting-bind-interface').options[0].textContent, 'No interfaces found');
  change('setting-bind-interface-enabled', false);
  await flush();
  assert.deepEqual(sent('set_bind_interface').at(-1), { interface: null });
  assert.equal(storedFile().network.bindInterfaceEnabled, false);
});

test('scale cards mark the largest value not above uiScale and apply their value', async () => {
  const cases = [[100, '100'], [105, '100'], [79, '80'], [150, '150'], [125, '120']];
  for (const [scale, want] of cases) {
    config.setUiScale(scale);
    if (scale === 79) config.getConfig().uiScale = 79;
    view.refreshScaleCards();
    assert.deepEqual([...document.querySelectorAll('.scale-card.active')].map((c) => c.dataset.scale), [want], String(scale));
  }
  assert.equal(document.querySelectorAll('.scale-card svg').length, 6);
  document.querySelector('.scale-card[data-scale="110"]').click();
  assert.deepEqual(zooms, [110]);
});

test('choosing the automatic language follows the system locale and stores null', async () => {
  el('setting-language').select('');
  await flush();
  assert.equal(i18n.getCurrentLanguage(), 'de');
  assert.equal(storedFile().language, null);
  el('setting-language').select('en');
  await flush();
  assert.equal(i18n.getCurrentLanguage(), 'en');
  assert.equal(storedFile().language, 'en');
});

test('the picker offers the automatic choice, worded in the language, and Enter picks the only match', async () => {
  const { TABLES } = await import('../../frontend/js/i18n/tables/index.js');
  const picker = el('setting-language');
  const current = () => [...picker.querySelectorAll('.lang-item.is-current')].map((i) => i.dataset.code);
  const automatic = () => picker.querySelector('.lang-item[data-code=""]');
  assert.equal(automatic()?.textContent, TABLES.en.settings.display.appearance.system);
  assert.deepEqual(current(), ['en']);
  // Each language's name is marked as its language; the automatic entry takes the page's.
  assert.equal(picker.querySelector('.lang-item[data-code="cs"]').lang, 'cs');
  assert.equal(picker.querySelector('.lang-item[data-code="ko"]').lang, 'ko');
  assert.equal(automatic().hasAttribute('lang'), false);
  // Chosen by a click, on a German system: the entry stays current and worded in German.
  picker.open();
  automatic().click();
  await flush();
  assert.equal(storedFile().language, null);
  assert.deepEqual(current(), ['']);
  assert.equal(automatic().textContent, TABLES.de.settings.display.appearance.system);
  assert.equal(picker.querySelector('.language-picker-label').textContent, `${TABLES.de.settings.display.appearance.system} (Deutsch)`);
  // A search that leaves one language: Enter chooses it; one that leaves several or none: nothing.
  const search = picker.querySelector('.language-picker-search');
  const type = (query) => {
    search.value = query;
    search.dispatchEvent(new window.Event('input'));
    search.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  };
  for (const query of ['port', 'zzz']) {
    picker.open();
    type(query);
    await flush();
    assert.equal(picker.isOpen, true, query);
    assert.equal(storedFile().language, null, query);
  }
  type(' ENGL ');
  await flush();
  assert.equal(picker.isOpen, false);
  assert.equal(storedFile().language, 'en');
  assert.equal(i18n.getCurrentLanguage(), 'en');
  assert.deepEqual(current(), ['en']);
  assert.equal(picker.querySelector('.language-picker-label').textContent, 'English');
});

test('two quick picks: the last one is both stored and shown', async () => {
  // The automatic choice waits for a slow system locale, so without care it would finish last.
  const locale = shell.answers.get_system_locale;
  shell.answers.get_system_locale = () => new Promise((resolve) => setTimeout(() => resolve('de-DE'), 30));
  el('setting-language').select('');
  el('setting-language').select('fr');
  await new Promise((resolve) => setTimeout(resolve, 60));
  await flush();
  shell.answers.get_system_locale = locale;
  assert.equal(storedFile().language, 'fr');
  assert.equal(i18n.getCurrentLanguage(), 'fr');
  el('setting-language').select('en');
  await flush();
  assert.equal(i18n.getCurrentLanguage(), 'en');
});

test('a language picked in the settings re-words what the sections wrote, without closing the settings', async () => {
  const { TABLES } = await import('../../frontend/js/i18n/tables/index.js');
  const refreshed = weatherMount.refreshed;
  el('setting-language').select('fr');
  await flush();
  el('setting-language').select('de');
  await flush();
  const scale = TABLES.de.settings.display.scale;
  assert.deepEqual([...document.querySelectorAll('.scale-card .scale-name')].map((n) => n.textContent),
    ['extraSmall', 'small', 'normal', 'large', 'extraLarge', 'maximum'].map((key) => scale[key]));
  assert.deepEqual([...document.querySelectorAll('.scale-card .scale-value')].map((n) => n.textContent),
    ['extraSmall', 'small', 'normal', 'large', 'extraLarge', 'maximum'].map((key) => scale[`${key}Desc`]));
  assert.equal(weatherMount.refreshed, refreshed + 2);
  el('setting-language').select('en');
  await flush();
});

test('About shows the version, the platform and the connected hardware', async () => {
  await view.sections.about.refresh();
  assert.equal(el('about-version').textContent, '1.4.0');
  assert.equal(el('about-platform').textContent, 'linux (x86_64)');
  assert.equal(el('about-terminal-model').textContent, 'rev4_prod1');
  assert.equal(el('about-terminal-firmware').textContent, '2024.1.1');
  assert.equal(el('about-router-model').textContent, '\u2014');
});

test('About, shown again while the settings stay open, names the hardware that answered since', async () => {
  document.querySelector('.settings-nav-item[data-target="settings-general"]').click();
  live = { ...live, router: { hardwareVersion: 'v3', softwareVersion: '2026.06.10' } };
  document.querySelector('.settings-nav-item[data-target="settings-about"]').click();
  assert.deepEqual(['about-terminal-model', 'about-terminal-firmware', 'about-router-model', 'about-router-firmware'].map((id) => el(id).textContent),
    ['rev4_prod1', '2024.1.1', 'v3', '2026.06.10']);
  live = { ...live, router: { hardwareVersion: '—' } };
});

test('a telemetry polling change is stored, sent to the collector and retimes the charts after it is stored', async () => {
  change('polling-vozedudoz', '2000');
  await flush();
  assert.equal(storedFile().polling.vozedudozMs, 2000);
  assert.deepEqual(sent('set_collector_intervals').at(-1), { pollMs: 2000 });
  assert.deepEqual(chartTimings, [2000]);
});

test('the storage overview line counts samples and days in the words and plural of the language', async () => {
  const { translate } = await import('../../frontend/js/i18n/translate.js');
  const { TABLES } = await import('../../frontend/js/i18n/tables/index.js');
  const words = (code) => (key, values) => translate(TABLES, [code, 'en'], key, values);
  const day = 86_400_000;
  const cases = [
    ['en', 'en-GB', { vozedudozCount: 1, oldestTimestamp: 0, newestTimestamp: day }, '1 sample \u00b7 1 day'],
    ['en', 'en-GB', { vozedudozCount: 75, oldestTimestamp: 0, newestTimestamp: 3 * day }, '75 samples \u00b7 3 days'],
    ['de', 'de-DE', { vozedudozCount: 12345, oldestTimestamp: 0, newestTimestamp: 2 * day }, '12.345 Messwerte \u00b7 2 Tage'],
    ['ja', 'ja-JP', { vozedudozCount: 75 }, '75 サンプル'],
  ];
  for (const [code, locale, stats, want] of cases) assert.equal(telemetryOverview(stats, locale, words(code)), want, code);
});

test('a stored retention the list does not offer keeps its words across a change of language', async () => {
  const { showDays } = await import('../../frontend/js/settings/storage-about-sections.js');
  const { bindPage } = await import('../../frontend/js/i18n/bind.js');
  const { translate } = await import('../../frontend/js/i18n/translate.js');
  const { TABLES } = await import('../../frontend/js/i18n/tables/index.js');
  let chain = ['en'];
  const say = (key, values) => translate(TABLES, chain, key, values);
  const holder = document.createElement('div');
  holder.innerHTML = '<select><option value="7">7</option></select>';
  const select = holder.firstElementChild;
  showDays(select, 45, say, document);
  assert.equal(select.value, '45');
  const english = select.selectedOptions[0].textContent;
  assert.match(english, /45/);
  chain = ['ja', 'en'];
  bindPage(holder, say, say);
  assert.equal(select.selectedOptions[0].textContent, say('settings.dataStorage.retention.otherDays', { days: 45 }));
  assert.notEqual(select.selectedOptions[0].textContent, english);
});

test('the metrics endpoint\'s state line follows a change of language', async () => {
  const { TABLES } = await import('../../frontend/js/i18n/tables/index.js');
  view.showSettingsSection('settings-connections');
  await view.refreshSettingsView();
  assert.equal(el('metrics-status').textContent, TABLES.en.metrics.status.off);
  for (const code of ['de', 'ja', 'en']) {
    el('setting-language').select(code);
    await flush();
    assert.equal(el('metrics-status').textContent, TABLES[code].metrics.status.off, code);
  }
});
