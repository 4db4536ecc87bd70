// The privacy filters for data that leaves the machine: every blanked value becomes
// "[REDACTED]". sanitiseBundle blanks locations, addresses and network names by key or by the
// look of a value; redactPersonalFields blanks the personal parts of client and lease entries;
// redactIdentifiers blanks identifiers by key and by pattern inside any text; redactSecretKeys
// blanks every password-like key at any depth; scrubSecrets removes known secret texts.

export const REDACTED = '[REDACTED]';

const ALWAYS_BLANKED = new Set([
  'latitude', 'longitude', 'lat', 'lon', 'altitude', 'gps_latitude', 'gps_longitude', 'ip_address', 'wan_ip',
  'ipv4_wan_address', 'ipv6_wan_address', 'ipv6_prefix', 'pop_rack_id', 'mac_address', 'upstream_mac_address',
  'hostname', 'given_name', 'ssid', 'network_name', 'device_name', 'captive_client_id',
]);
const BLANKED_PREFIXES = ['gps_', 'location_'];
const BLANKED_INFIXES = ['_location', 'location_', '_address'];
const NEVER_TOUCHED = new Set([
  'hardware_version', 'software_version', 'device_id', 'board_rev', 'country_code', 'utc_offset_s', 'device_type',
  'class_of_service',
]);

const PERSONAL_LISTS = new Set(['clients', 'leases']);
const ENTRY_FIELDS = new Set(['domain', 'client_id', 'upload_mb', 'download_mb']);
const STATS_CONTAINERS = new Set(['rx_stats', 'tx_stats']);
const STATS_COUNTER = /^(bytes|success_bytes|wmm_[a-z_]+_bytes(_failed)?|throughput_mbps_last_?(1m|15s)_avg)$/;
const PERSONAL_WORDS = ['email', 'phone', 'secret', 'token'];

const IDENTIFIER_KEYS = new Set([
  'id', 'device_id', 'dish_id', 'router_id', 'captive_client_id', 'hostname', 'given_name', 'ssid', 'bssid', 'password',
  'psk', 'passphrase', 'public_ipv4', 'public_ipv6',
]);

// Keys whose value is a credential whatever its type or nesting.
const SECRET_KEY = /password|passphrase|passwd|(^|_)pass$|(^|_)psk($|_)|secret|token|api_?key|credential|private_key|(^|_)auth_key/;

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isNested = (v) => v !== null && typeof v === 'object';

export function normaliseKey(key) {
  if (typeof key !== 'string' || key === '') return '';
  return key.replace(/([a-z0-9])([A-Z])/g, '$1_$2').toLowerCase();
}

export function isRedactedKey(key) {
  const k = normaliseKey(key);
  return ALWAYS_BLANKED.has(k) || BLANKED_PREFIXES.some((p) => k.startsWith(p)) || BLANKED_INFIXES.some((i) => k.includes(i));
}

export function isAllowedKey(key) {
  return NEVER_TOUCHED.has(normaliseKey(key));
}

export function matchesSensitiveValue(value) {
  if (typeof value !== 'string') return false;
  if (/^\d{1,3}(\.\d{1,3}){3}$/.test(value)) return true;
  if (/^[0-9a-f]{2}([:-][0-9a-f]{2}){5}$/i.test(value)) return true;
  return value.includes(':') && /^[0-9a-f:]{2,39}$/i.test(value);
}

export function sanitiseBundle(value) {
  if (value === null || value === undefined) return value;
  if (Array.isArray(value)) return value.map((v) => sanitiseBundle(v));
  if (!isObject(value)) return value;
  const out = {};
  for (const [key, v] of Object.entries(value)) {
    if (isAllowedKey(key)) out[key] = v;
    else if (isRedactedKey(key)) out[key] = REDACTED;
    else if (isNested(v)) out[key] = sanitiseBundle(v);
    else if (matchesSensitiveValue(v)) out[key] = REDACTED;
    else out[key] = v;
  }
  return out;
}

export function redactPersonalFields(value, listName = '', parentKey = '', insideEntry = false) {
  if (Array.isArray(value)) return value.map((v) => redactPersonalFields(v, listName, parentKey, insideEntry));
  if (!isObject(value)) return value;
  const entry = PERSONAL_LISTS.has(normaliseKey(listName));
  const inside = insideEntry || entry;
  const parent = normaliseKey(parentKey);
  const out = {};
  for (const [key, v] of Object.entries(value)) {
    const k = normaliseKey(key);
    const blank = (k === 'alt' && parent === 'lla')
      || (entry && ENTRY_FIELDS.has(k))
      || (inside && STATS_CONTAINERS.has(parent) && STATS_COUNTER.test(k))
      || (typeof v === 'string' && PERSONAL_WORDS.some((w) => k.includes(w)));
    if (blank) out[key] = REDACTED;
    else if (isNested(v)) out[key] = redactPersonalFields(v, Array.isArray(v) ? key : listName, key, inside);
    else out[key] = v;
  }
  return out;
}

// ---- identifier patterns inside texts ----

const DISH_ID = /ut[0-9a-f]{8}-[0-9a-f]{8}-[0-9a-f]{8}/gi;
const ROUTER_ID = /Router-[0-9a-f]{16,}/gi;
const MAC = /\b[0-9a-f]{2}(?:[:-][0-9a-f]{2}){5}\b/gi;
const IPV4 = /\b\d{1,3}(?:\.\d{1,3}){3}\b/g;

export function isPrivateIpv4(text) {
  const [a, b] = text.split('.').map(Number);
  return a === 10 || a === 127 || (a === 192 && b === 168) || (a === 172 && b >= 16 && b <= 31)
    || (a === 100 && b >= 64 && b <= 127) || (a === 169 && b === 254);
}

export function replaceIdentifierPatterns(text) {
  return text
    .replace(DISH_ID, REDACTED)
    .replace(ROUTER_ID, REDACTED)
    .replace(MAC, REDACTED)
    .replace(IPV4, (ip) => (isPrivateIpv4(ip) ? ip : REDACTED));
}

export function redactIdentifiers(value, listName = '') {
  if (typeof value === 'string') return replaceIdentifierPatterns(value);
  if (Array.isArray(value)) return value.map((v) => redactIdentifiers(v, listName));
  if (!isObject(value)) return value;
  const entry = PERSONAL_LISTS.has(normaliseKey(listName));
  const out = {};
  let renamed = 0;
  for (const [key, v] of Object.entries(value)) {
    const replaced = replaceIdentifierPatterns(key);
    const outKey = replaced === key ? key : `${replaced}-${++renamed}`;
    const k = normaliseKey(key);
    if (typeof v === 'string' && (IDENTIFIER_KEYS.has(k) || (entry && k === 'name'))) out[outKey] = REDACTED;
    else if (isNested(v)) out[outKey] = redactIdentifiers(v, Array.isArray(v) ? key : listName);
    else out[outKey] = redactIdentifiers(v, '');
  }
  return out;
}

export function redactForSharing(value, listName = '') {
  return redactIdentifiers(redactPersonalFields(value, listName), listName);
}

export function isSecretKey(key) {
  return SECRET_KEY.test(normaliseKey(key));
}

// Every password-like key blanked, whatever its value and however deep it lies.
export function redactSecretKeys(value) {
  if (Array.isArray(value)) return value.map((v) => redactSecretKeys(v));
  if (!isObject(value)) return value;
  const out = {};
  for (const [key, v] of Object.entries(value)) {
    out[key] = isSecretKey(key) ? REDACTED : redactSecretKeys(v);
  }
  return out;
}

// Known secret texts (the weather key, the tile token, …) removed from a text, also in their
// JSON-escaped and URL-encoded spellings. Secrets shorter than 4 characters are left alone:
// blanking them would shred ordinary words.
export function scrubSecrets(text, secrets = []) {
  let out = String(text);
  for (const secret of secrets) {
    if (typeof secret !== 'string' || secret.length < 4) continue;
    const spellings = new Set([secret, JSON.stringify(secret).slice(1, -1), encodeURIComponent(secret)]);
    for (const s of spellings) out = out.split(s).join(REDACTED);
  }
  return out;
}

// Free text (an error message, a stack trace) cleaned before it is sent: the user's home
// folder, query strings of addresses (tokens ride there), credentials in key=value form, long
// hexadecimal runs (keys, hashes), every IPv4 and IPv6 address, MAC addresses and device ids.
export function cleanFreeText(text, secrets = []) {
  let out = scrubSecrets(String(text ?? ''), secrets);
  out = out
    .replace(/\/home\/[^/\s:)'"]+/g, '~')
    .replace(/\/Users\/[^/\s:)'"]+/g, '~')
    .replace(/[A-Za-z]:\\(?:Users|Documents and Settings)\\[^\\\s:)'"]+/gi, '~')
    .replace(/(\b[a-z][a-z0-9+.-]*:\/\/[^\s?#)'"]*)\?[^\s#)'"]*/gi, '$1')
    .replace(/\b((?:api_?key|appid|token|key|password|passphrase|psk|secret|auth)\s*[=:]\s*)[^\s&,;)'"]+/gi, `$1${REDACTED}`)
    .replace(/PLX-[0-9a-f]{32}/gi, REDACTED)
    .replace(/\b[0-9a-f]{24,}\b/gi, REDACTED)
    .replace(/\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b/gi, REDACTED)
    .replace(DISH_ID, REDACTED)
    .replace(ROUTER_ID, REDACTED)
    .replace(MAC, REDACTED)
    .replace(IPV4, REDACTED)
    // IPv6: three colons at least, or a "::" (a file's line:column has two single ones).
    .replace(/\b(?:[0-9a-f]{1,4}:){3,7}[0-9a-f]{1,4}\b|(?:\b[0-9a-f]{1,4})?(?::[0-9a-f]{1,4})*::(?:[0-9a-f]{1,4}\b)?(?::[0-9a-f]{1,4}\b)*/gi,
      (m) => (m === '::' ? m : REDACTED));
  return out;
}
