// The documents hardware insights sends: the salted terminal hash, the cleaning of the firmware
// report and the full and heartbeat snapshots. Pure functions; the schedule lives in
// hardware-insights.js.

// Fixed in every installation, so the same dish always gives the same hash (37 characters).
export const TERMINAL_SALT = 'palox-vozedudoz-hardware-insights-v1:';

export const REDACTED = '[REDACTED]';

export const PERFORMANCE_KEYS = Object.freeze([
  'downlinkThroughputBps', 'downlink_throughput_bps', 'uplinkThroughputBps', 'uplink_throughput_bps',
  'popPingLatencyMs', 'pop_ping_latency_ms', 'popPingDropRate', 'pop_ping_drop_rate',
]);

const OS_NAMES = { windows: 'Windows', macos: 'macOS', linux: 'Linux' };

export function osName(type) {
  if (typeof type !== 'string' || type === '') return 'unknown';
  return OS_NAMES[type.toLowerCase()] ?? type;
}

// A missing, blank or "unknown" identifier has no hash.
export function hasTerminalId(id) {
  return typeof id === 'string' && id.trim() !== '' && id !== 'unknown';
}

const hex = (bytes) => Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');

// SHA-256 of salt + trimmed id as 64 lowercase hex digits; null without an identifier.
// `digest(bytes)` resolves to the digest bytes (the browser's SHA-256 by default).
export async function terminalHash(id, digest = defaultDigest) {
  if (!hasTerminalId(id)) return null;
  const bytes = new TextEncoder().encode(TERMINAL_SALT + id.trim());
  return hex(await digest(bytes));
}

function defaultDigest(bytes) {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) return Promise.reject(new Error('SHA-256 is not available'));
  return subtle.digest('SHA-256', bytes);
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function mapDeep(value, onMember) {
  if (Array.isArray(value)) return value.map((item) => mapDeep(item, onMember));
  if (!isObject(value)) return value;
  const out = {};
  for (const [key, member] of Object.entries(value)) {
    const replaced = onMember(key, member);
    out[key] = replaced !== undefined ? replaced : mapDeep(member, onMember);
  }
  return out;
}

// Throughput and latency values become "[REDACTED]" wherever their exact key appears.
export function blankPerformanceKeys(value) {
  const keys = new Set(PERFORMANCE_KEYS);
  return mapDeep(value, (key) => (keys.has(key) ? REDACTED : undefined));
}

// Secrets never leave the machine, whatever the nesting or the type of their value: Wi-Fi
// passwords and passphrases, pre-shared keys, tokens, API keys, credentials.
const SECRET_WORDS = ['password', 'passphrase', 'passwd', 'psk', 'secret', 'token', 'apikey', 'api_key', 'credential', 'private_key'];
const normalise = (key) => String(key ?? '').replace(/([a-z0-9])([A-Z])/g, '$1_$2').toLowerCase();

export function isSecretKey(key) {
  const k = normalise(key);
  return k === 'key' || k.endsWith('_key') || SECRET_WORDS.some((w) => k.includes(w));
}

export function blankSecrets(value) {
  return mapDeep(value, (key) => (isSecretKey(key) ? REDACTED : undefined));
}

// Sets deviceInfo.id of the dish's own status and device information to the hash.
function putTerminalHash(dish, hash) {
  if (!hash || !isObject(dish)) return dish;
  for (const [request, answer] of [['get_status', 'dishGetStatus'], ['get_device_info', 'getDeviceInfo']]) {
    const info = dish[request]?.[answer]?.deviceInfo;
    if (isObject(info) && Object.hasOwn(info, 'id')) info.id = hash;
  }
  return dish;
}

// The report's devices part cleaned for sharing. `filters`: { sanitiseBundle, redactForSharing }.
export function cleanReport(report, filters, hash) {
  const { sanitiseBundle, redactForSharing } = filters ?? {};
  if (typeof sanitiseBundle !== 'function' || typeof redactForSharing !== 'function') {
    throw new Error('privacy filters are not available');
  }
  const devices = { dish: report?.dish ?? null, router: report?.router ?? null };
  const cleaned = blankSecrets(blankPerformanceKeys(redactForSharing(sanitiseBundle(devices))));
  return { dish: putTerminalHash(cleaned?.dish ?? null, hash), router: cleaned?.router ?? null };
}

const textOr = (value, fallback) => (typeof value === 'string' && value !== '' ? value : fallback);

function countryCode(update) {
  if (update.countryCode === '') return null;
  return textOr(update.countryCode, 'unknown');
}

// update: { hwRevision, fwVersion, countryCode }; app: { version, edition, os, arch }.
export function buildFullSnapshot({ update, app, report, cleaned, timestamp }) {
  return {
    hw_revision: textOr(update.hwRevision, 'unknown'),
    fw_version: textOr(update.fwVersion, 'unknown'),
    country_code: countryCode(update),
    app_version: app.version,
    edition: app.edition === 'pro' ? 'pro' : 'unknown',
    os: app.os,
    arch: app.arch ?? null,
    snapshot_type: 'full',
    timestamp,
    schema: report?.schema ?? null,
    commands: report?.commands ?? null,
    dish: cleaned.dish ?? null,
    router: cleaned.router ?? null,
  };
}

export function buildHeartbeat({ update, app, hash, timestamp }) {
  const out = {
    hw_revision: textOr(update.hwRevision, 'unknown'),
    fw_version: textOr(update.fwVersion, 'unknown'),
    app_version: app.version,
    snapshot_type: 'heartbeat',
    timestamp,
  };
  if (hash) out.dish = { get_status: { dishGetStatus: { deviceInfo: { id: hash } } } };
  return out;
}
