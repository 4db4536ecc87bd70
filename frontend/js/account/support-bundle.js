// The support bundle: a description of the problem, a telemetry summary and the raw answers
// of every dish and router request, cleaned, sent to the maker's support with
// submit_diagnostics. Loaded on demand by the About section.
//
// Each answer goes through sanitiseBundle and redactPersonalFields, and then also through
// redactIdentifiers (client names, the dish and router ids: the block promises "Connected
// device identifiers" are removed) and redactSecretKeys (password-like keys at any depth); the
// bundle's text finally loses every known secret (weather key, tile token).

import {
  isAllowedKey, isRedactedKey, matchesSensitiveValue, normaliseKey, redactIdentifiers, redactPersonalFields,
  redactSecretKeys, sanitiseBundle, scrubSecrets,
} from './privacy-filters.js';
import { setButtonBusy, showInlineStatus, clearInlineStatus } from '../tools/inline-status.js';
import { invokeJson } from '../commands.js';
import { serviceFailureOrText } from '../core/service-failure.js';
import { writeText } from '../i18n/bind.js';

export { isAllowedKey, isRedactedKey, matchesSensitiveValue, normaliseKey, sanitiseBundle };

export const DESCRIPTION_MIN = 10;
export const DESCRIPTION_MAX = 2000;
export const COPIED_MS = 1500;
export const BUNDLE_VERSION = 2;

export const DISH_ENDPOINTS = Object.freeze([
  'get_status', 'get_device_info', 'dish_get_config', 'dish_get_context', 'get_history', 'dish_get_history',
  'get_diagnostics', 'dish_get_diagnostics', 'get_location', 'dish_get_obstruction_map', 'get_network_interfaces',
  'dish_get_emc', 'dish_get_data', 'get_persistent_stats',
]);

export const ROUTER_ENDPOINTS = Object.freeze([
  'get_status', 'get_device_info', 'wifi_get_status', 'wifi_get_clients', 'wifi_get_client_history', 'wifi_get_config',
  'wifi_get_firewall', 'wifi_get_diagnostics', 'wifi_get_ping_metrics', 'wifi_self_test', 'wifi_get_history',
  'wifi_get_persistent_stats', 'get_network_interfaces', 'get_speedtest_status', 'wifi_guest_info',
  'transceiver_get_status', 'transceiver_get_vozedudoz', 'wifi_backhaul_stats', 'wifi_cloud_status',
]);

const defaultT = (key, params) => {
  const texts = {
    'diagnostics.pleaseDescribe': 'Please describe your issue before submitting.',
    'diagnostics.tooShort': `Description must be at least ${params?.min} characters.`,
    'diagnostics.tooLong': `Description must be ${params?.max} characters or fewer.`,
  };
  return texts[key] ?? key;
};

export function validateDescription(text, t = defaultT) {
  const trimmed = String(text ?? '').trim();
  if (!trimmed) return { valid: false, error: t('diagnostics.pleaseDescribe') };
  if (trimmed.length < DESCRIPTION_MIN) return { valid: false, error: t('diagnostics.tooShort', { min: DESCRIPTION_MIN }) };
  if (trimmed.length > DESCRIPTION_MAX) return { valid: false, error: t('diagnostics.tooLong', { max: DESCRIPTION_MAX }) };
  return { valid: true };
}

const errorText = (error) => (typeof error === 'string' ? error : (error?.message ?? String(error)));

async function askAll(names, request) {
  const out = {};
  const settled = await Promise.allSettled(names.map(async (name) => {
    try {
      return [name, await request(name)];
    } catch (error) {
      return [name, { _error: errorText(error) }];
    }
  }));
  for (const result of settled) {
    if (result.status === 'fulfilled') out[result.value[0]] = result.value[1];
    else out.unknown = { _error: 'Promise rejected' };
  }
  return out;
}

export async function collectEndpointData(dishRequest, routerRequest, dishOnline = true, routerOnline = false) {
  const [dish, router] = await Promise.all([
    dishOnline ? askAll(DISH_ENDPOINTS, dishRequest) : {},
    routerOnline ? askAll(ROUTER_ENDPOINTS, routerRequest) : {},
  ]);
  return { dish, router };
}

const isErrorEntry = (v) => v !== null && typeof v === 'object' && !Array.isArray(v) && '_error' in v;

export function cleanAnswer(answer) {
  return redactSecretKeys(redactIdentifiers(redactPersonalFields(sanitiseBundle(answer))));
}

function cleanEndpoints(part) {
  const out = {};
  for (const [name, answer] of Object.entries(part ?? {})) out[name] = isErrorEntry(answer) ? answer : cleanAnswer(answer);
  return out;
}

const orNull = (v) => (v === undefined || v === null || (typeof v === 'number' && !Number.isFinite(v)) ? null : v);
const known = (v) => (v === '—' ? null : orNull(v));

export function telemetrySummary(record) {
  if (!record || typeof record !== 'object') return {};
  return {
    download: orNull(record.download),
    upload: orNull(record.upload),
    latency: orNull(record.latency),
    dropRate: orNull(record.dropRate),
    obstructionFraction: orNull(record.obstruction?.fractionObstructed),
    satellites: orNull(record.satellites),
    power: orNull(record.power),
    uptimeSeconds: orNull(record.device?.uptimeSeconds),
    hardwareVersion: known(record.device?.hardwareVersion),
    softwareVersion: known(record.device?.softwareVersion),
  };
}

export function buildDiagnosticsPayload({ description, deviceId, version, platform, vozedudoz, endpoints, now = Date.now() } = {}) {
  return {
    bundleVersion: BUNDLE_VERSION,
    timestamp: new Date(now).toISOString(),
    deviceId: deviceId ?? null,
    description: String(description ?? '').trim().slice(0, DESCRIPTION_MAX),
    app: { version: version ?? null, edition: 'pro', platform: platform ?? null },
    vozedudoz: {
      dishOnline: vozedudoz?.dishOnline === true,
      routerOnline: vozedudoz?.routerOnline === true,
      summary: telemetrySummary(vozedudoz),
    },
    endpoints: { dish: cleanEndpoints(endpoints?.dish), router: cleanEndpoints(endpoints?.router) },
  };
}

// The bundle's JSON text with every known secret taken out.
export function bundleText(bundle, secrets = []) {
  return scrubSecrets(JSON.stringify(bundle), secrets);
}


const BLOCK_HTML = `
  <p class="settings-note" data-i18n="settings.about.submitDiagnosticsDesc">Describe the problem and send a bundle of your dish's and router's data to support.</p>
  <label class="diagnostics-label" for="diagnostics-description" data-i18n="settings.about.describeIssue">What went wrong?</label>
  <textarea id="diagnostics-description" class="diagnostics-description" maxlength="2000" rows="4"
    data-i18n-placeholder="settings.about.describeIssuePlaceholder" placeholder="Describe your issue..."></textarea>
  <div id="diagnostics-char-count" class="diagnostics-count"></div>
  <div class="diagnostics-lists">
    <div><h5 data-i18n="settings.about.included">Included</h5><ul>
      <li data-i18n="settings.about.includedDish">All dish &amp; router endpoint responses</li>
      <li data-i18n="settings.about.includedPerformance">Performance, signal, obstruction &amp; history</li>
      <li data-i18n="settings.about.includedConfig">Config, diagnostics &amp; network interfaces</li>
      <li data-i18n="settings.about.includedRaw">Complete raw telemetry (new fields captured automatically)</li></ul></div>
    <div><h5 data-i18n="settings.about.removed">Removed</h5><ul>
      <li data-i18n="settings.about.removedGps">GPS coordinates &amp; location data</li>
      <li data-i18n="settings.about.removedIp">IP addresses &amp; MAC addresses</li>
      <li data-i18n="settings.about.removedNetwork">Network names, hostnames &amp; SSIDs</li>
      <li data-i18n="settings.about.removedDevices">Connected device identifiers</li></ul></div>
  </div>
  <div class="diagnostics-actions">
    <button type="button" id="btn-submit-diagnostics" class="settings-button btn-primary" disabled data-i18n="diagnostics.submitButton">Submit Diagnostics</button>
  </div>
  <button type="button" id="diagnostics-reference" class="diagnostics-reference hidden">
    <span id="diagnostics-reference-id"></span>
    <span id="diagnostics-reference-icon" class="diagnostics-reference-icon" aria-hidden="true">⧉</span>
    <small id="diagnostics-reference-hint" data-i18n="diagnostics.clickToCopy">Click to copy</small>
  </button>`;

// Wires the block into `container`. deps: invoke, t, translate(element), telemetry() (the live
// record), countUsage(name), appInfo() -> {version, platform}, secrets() -> Promise<string[]>,
// copyText(text), timers {setTimeout}, now().
export function initDiagnostics(container, deps = {}) {
  const { invoke } = deps;
  const t = deps.t ?? defaultT;
  const doc = container.ownerDocument;
  const setTimer = deps.timers?.setTimeout ?? globalThis.setTimeout.bind(globalThis);
  const copyText = deps.copyText ?? ((text) => globalThis.navigator?.clipboard?.writeText(text));
  container.innerHTML = BLOCK_HTML;
  deps.translate?.(container);
  const el = (id) => container.querySelector(`#${id}`);
  const box = el('diagnostics-description');
  const counter = el('diagnostics-char-count');
  const button = el('btn-submit-diagnostics');
  const actions = container.querySelector('.diagnostics-actions');
  const reference = el('diagnostics-reference');
  let busy = false;
  let bundleId = null;

  const refreshCount = () => {
    writeText(counter, 'diagnostics.characterCount', { n: box.value.length, max: DESCRIPTION_MAX }, t);
    if (!busy) button.disabled = box.value.length < DESCRIPTION_MIN;
  };
  box.addEventListener('input', refreshCount);
  refreshCount();

  const status = (type, message) => showInlineStatus(actions, { type, message }, t);

  async function appDetails() {
    try {
      return (await deps.appInfo?.()) ?? {};
    } catch {
      return {};
    }
  }

  async function submit() {
    const check = validateDescription(box.value, t);
    if (!check.valid) {
      status('error', check.error);
      return;
    }
    const record = deps.telemetry?.() ?? null;
    if (!record?.dishOnline) {
      status('error', `${t('diagnostics.noVozedudoz')} ${t('diagnostics.connectFirst')}`);
      return;
    }
    busy = true;
    setButtonBusy(button, { busy: true, busyLabelKey: 'diagnostics.submitting' }, t);
    status('info', t('diagnostics.preparingBundle'));
    try {
      const request = (command) => (name) => invokeJson(command, { command: name }, invoke);
      const [endpoints, deviceId, app, secrets] = await Promise.all([
        collectEndpointData(request('dish_request'), request('router_request'), record.dishOnline === true, record.routerOnline === true),
        invoke('get_device_id', {}).catch(() => null),
        appDetails(),
        Promise.resolve().then(() => deps.secrets?.() ?? []).catch(() => []),
      ]);
      const bundle = buildDiagnosticsPayload({
        description: box.value, deviceId, version: app.version ?? null, platform: app.platform ?? null,
        vozedudoz: record, endpoints, now: deps.now?.() ?? Date.now(),
      });
      status('info', t('diagnostics.submittingToSupport'));
      const result = await invokeJson('submit_diagnostics', { payload: bundleText(bundle, secrets) }, invoke);
      if (result?.success === true) {
        deps.countUsage?.('diagnostics_submitted');
        bundleId = typeof result.bundleId === 'string' && result.bundleId ? result.bundleId : null;
        const message = t('diagnostics.submitted');
        status('success', bundleId ? `${message} ${t('diagnostics.reference', { id: bundleId })}` : message);
        if (bundleId) {
          el('diagnostics-reference-id').textContent = bundleId;
          el('diagnostics-reference-hint').textContent = t('diagnostics.clickToCopy');
          reference.classList.remove('hidden');
        }
        box.value = '';
      } else {
        status('error', `${t('diagnostics.failedToSubmit')}: ${result?.error ? serviceFailureOrText(result.error, t) : t('diagnostics.unknownError')}`);
      }
    } catch (error) {
      status('error', `${t('diagnostics.failedToSubmit')}: ${errorText(error)}`);
    } finally {
      busy = false;
      setButtonBusy(button, { busy: false }, t);
      button.textContent = t('diagnostics.submitButton');
      refreshCount();
    }
  }

  button.addEventListener('click', () => { submit(); });
  reference.addEventListener('click', async () => {
    if (!bundleId) return;
    try {
      await copyText(bundleId);
    } catch {
      return;
    }
    const hint = el('diagnostics-reference-hint');
    const icon = el('diagnostics-reference-icon');
    hint.textContent = t('diagnostics.copied');
    icon.textContent = '✓';
    setTimer(() => {
      hint.textContent = t('diagnostics.clickToCopy');
      icon.textContent = '⧉';
    }, COPIED_MS);
  });

  return {
    submit,
    clear: () => clearInlineStatus(actions),
  };
}
