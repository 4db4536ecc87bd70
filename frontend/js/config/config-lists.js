// Settings edits that load the record first when needed and save at once: markers, custom
// ping targets, pinned targets, iperf servers and history, device names and a few switches.
// Validation errors are thrown with their texts; the record and the file are then unchanged.

import { DEFAULT_MARKERS, deepCopy, defaultOf } from './defaults.js';
import { ensureConfig, getConfig, saveConfig } from './config.js';
import { isPlainObject, mergeOver, objectOr } from './migrate.js';

const IPERF_HISTORY_LIMIT = 10;

function list(record, key, fallback = []) {
  if (!Array.isArray(record[key])) record[key] = deepCopy(fallback);
  return record[key];
}

// Time-based ids, moved on by a millisecond when one is taken (two adds in one millisecond).
function newTimeId(taken) {
  let time = Date.now();
  while (taken.some((entry) => entry && entry.id === time.toString(36))) time += 1;
  return time.toString(36);
}

// 32-bit FNV-1a of the label, as 8 hex digits: stable for one label, distinct across labels.
function labelHash(label) {
  let hash = 0x811c9dc5;
  for (const ch of label.normalize('NFC')) {
    const code = ch.codePointAt(0);
    for (let shift = 0; shift < 32; shift += 8) {
      hash ^= (code >>> shift) & 0xff;
      hash = Math.imul(hash, 0x01000193) >>> 0;
    }
  }
  return hash.toString(16).padStart(8, '0');
}

// Lower case, runs of white space to "-", anything but a-z, 0-9 and "-" dropped. A label whose
// letters or digits fall outside that range (another script, accents) keeps a hash of itself
// in the id, so that it is neither empty nor shared with a different label.
export function markerIdFromLabel(label) {
  const text = String(label ?? '');
  if (text.trim() === '') return '';
  const lowered = text.toLowerCase();
  const slug = lowered.replace(/\s+/g, '-').replace(/[^a-z0-9-]/g, '');
  const lostLettersOrDigits = /[\p{L}\p{N}]/u.test(lowered.replace(/[a-z0-9]/g, ''));
  if (!lostLettersOrDigits && /[a-z0-9]/.test(slug)) return slug;
  const base = slug.replace(/^-+|-+$/g, '');
  return `${base || 'marker'}-${labelHash(text.trim())}`;
}

// Runs one change on the loaded record and saves. A change that throws leaves the record as
// it was (its keys are restored in place, since other modules hold the same object).
async function edit(change) {
  const record = await ensureConfig();
  const before = deepCopy(record);
  let result;
  try {
    result = change(record);
  } catch (error) {
    for (const key of Object.keys(record)) delete record[key];
    Object.assign(record, before);
    throw error;
  }
  await saveConfig();
  return result;
}

async function editWhenLoaded(change) {
  const record = getConfig();
  if (!record) return false;
  change(record);
  return saveConfig();
}

// ---- Markers ----

// The message stays the store's own; `code` and `markerId` let the page say it in its language.
const markerExists = (id) => Object.assign(new Error(`Marker with ID "${id}" already exists`), { code: 'markerExists', markerId: id });
const markerNotFound = (id) => new Error(`Marker with ID "${id}" not found`);

export function addMarker(marker) {
  return edit((record) => {
    const markers = list(record, 'markers', DEFAULT_MARKERS);
    const id = marker?.id || markerIdFromLabel(marker?.label);
    if (!id) throw new Error('Marker label is required');
    if (markers.some((m) => m.id === id)) throw markerExists(id);
    const entry = { ...deepCopy(marker), id };
    markers.push(entry);
    return entry;
  });
}

export function updateMarker(id, patch) {
  return edit((record) => {
    const markers = list(record, 'markers', DEFAULT_MARKERS);
    const index = markers.findIndex((m) => m.id === id);
    if (index < 0) throw markerNotFound(id);
    if (patch?.id !== undefined && patch.id !== id && markers.some((m) => m.id === patch.id)) {
      throw markerExists(patch.id);
    }
    const updated = { ...markers[index], ...deepCopy(patch) };
    if (patch && Object.prototype.hasOwnProperty.call(patch, 'label')) delete updated.labelKey;
    markers[index] = updated;
    return updated;
  });
}

export function deleteMarker(id) {
  return edit((record) => {
    const markers = list(record, 'markers', DEFAULT_MARKERS);
    const index = markers.findIndex((m) => m.id === id);
    if (index < 0) throw markerNotFound(id);
    markers.splice(index, 1);
  });
}

export function resetMarkers() {
  return edit((record) => {
    record.markers = deepCopy(DEFAULT_MARKERS);
  });
}

// ---- Custom ping targets ----

const targetExists = (address) => new Error(`Target "${address}" already exists`);

export function addCustomPingTarget({ address, label } = {}) {
  return edit((record) => {
    const trimmed = typeof address === 'string' ? address.trim() : '';
    if (!trimmed) throw new Error('Address is required');
    const targets = list(record, 'customPingTargets');
    if (targets.some((target) => target.address === trimmed)) throw targetExists(trimmed);
    const entry = { id: newTimeId(targets), address: trimmed, label: typeof label === 'string' ? label.trim() : '' };
    targets.push(entry);
    return entry;
  });
}

export function updateCustomPingTarget(id, patch) {
  return edit((record) => {
    const targets = list(record, 'customPingTargets');
    const index = targets.findIndex((target) => target.id === id);
    if (index < 0) throw new Error(`Target with ID "${id}" not found`);
    const address = patch?.address;
    if (address !== undefined && targets.some((target, i) => i !== index && target.address === address)) {
      throw targetExists(address);
    }
    targets[index] = { ...targets[index], ...deepCopy(patch) };
    return targets[index];
  });
}

export function deleteCustomPingTarget(id) {
  return edit((record) => {
    const targets = list(record, 'customPingTargets');
    const index = targets.findIndex((target) => target.id === id);
    if (index < 0) throw new Error(`Target with ID "${id}" not found`);
    targets.splice(index, 1);
  });
}

// ---- Pinned targets ----

export function pinPingTarget(key) {
  return edit((record) => {
    const pinned = list(record, 'pinnedPingTargets');
    if (!pinned.includes(key)) pinned.push(key);
  });
}

export function unpinPingTarget(key) {
  return edit((record) => {
    record.pinnedPingTargets = list(record, 'pinnedPingTargets').filter((k) => k !== key);
  });
}

export function togglePinnedPingTarget(key) {
  return edit((record) => {
    const pinned = list(record, 'pinnedPingTargets');
    if (pinned.includes(key)) {
      record.pinnedPingTargets = pinned.filter((k) => k !== key);
      return false;
    }
    pinned.push(key);
    return true;
  });
}

// ---- Switches and stamps ----

const setAndSave = (key) => (value) => edit((record) => {
  record[key] = value;
});

export const setMinimiseToTray = setAndSave('minimiseToTray');
export const setTrayTitle = setAndSave('trayTitle');
export const setLastAlertsViewedAt = setAndSave('lastAlertsViewedAt');
export const setShowPublicIperfServers = setAndSave('showPublicIperfServers');
export const setTranslationMode = setAndSave('translationMode');

export const setLaunchAtLogin = (on) => editWhenLoaded((record) => {
  record.launchAtLogin = on;
});

export const setNetworkSettings = (patch) => editWhenLoaded((record) => {
  record.network = mergeOver(record.network ?? defaultOf('network'), patch);
});

export const setReportSettings = (patch) => editWhenLoaded((record) => {
  record.report = mergeOver(record.report, patch);
});

export const setReportMeta = (sessionId, patch) => editWhenLoaded((record) => {
  const meta = { ...objectOr(record.reportMeta) };
  meta[sessionId] = mergeOver(meta[sessionId], patch);
  record.reportMeta = meta;
});

// ---- Iperf servers and history ----

function checkedPort(port) {
  const value = typeof port === 'number' ? port : Number.parseInt(String(port), 10);
  if (!Number.isInteger(value) || value < 1 || value > 65535) throw new Error('Port must be between 1 and 65535');
  return value;
}

const serverNotFound = (id) => new Error(`Server with ID "${id}" not found`);
const blank = (value) => value === undefined || value === null || String(value).trim() === '';

export function addIperfServer({ name, server, port } = {}) {
  return edit((record) => {
    if (blank(name) || blank(server) || blank(port)) throw new Error('Name, server, and port are required');
    const servers = list(record, 'iperfServers', defaultOf('iperfServers'));
    const entry = {
      id: newTimeId(servers),
      name: String(name).trim(),
      server: String(server).trim(),
      port: checkedPort(port),
      isDefault: false,
    };
    servers.push(entry);
    return entry;
  });
}

export function updateIperfServer(id, patch = {}) {
  return edit((record) => {
    const servers = list(record, 'iperfServers', defaultOf('iperfServers'));
    const index = servers.findIndex((s) => s.id === id);
    if (index < 0) throw serverNotFound(id);
    const next = { ...servers[index], ...deepCopy(patch) };
    if (patch.port !== undefined) next.port = checkedPort(patch.port);
    if (patch.name !== undefined) next.name = String(patch.name).trim();
    if (patch.server !== undefined) next.server = String(patch.server).trim();
    servers[index] = next;
    return next;
  });
}

export function deleteIperfServer(id) {
  return edit((record) => {
    const servers = list(record, 'iperfServers', defaultOf('iperfServers'));
    const index = servers.findIndex((s) => s.id === id);
    if (index < 0) throw serverNotFound(id);
    servers.splice(index, 1);
  });
}

export function addIperfHistory(run = {}) {
  return edit((record) => {
    const history = list(record, 'iperfHistory');
    const entry = {
      id: newTimeId(history),
      timestamp: Date.now(),
      server: run.server,
      port: run.port,
      download: run.download || null,
      upload: run.upload || null,
      duration: run.duration,
    };
    if (run.status !== undefined) entry.status = run.status;
    if (run.success === false) entry.success = false;
    if (run.error !== undefined) entry.error = run.error;
    record.iperfHistory = [entry, ...history].slice(0, IPERF_HISTORY_LIMIT);
    return entry;
  });
}

export function clearIperfHistory() {
  return edit((record) => {
    record.iperfHistory = [];
  });
}

// ---- Device names ----

function devices(record, key) {
  if (!isPlainObject(record[key])) record[key] = {};
  return record[key];
}

export function setDeviceName(id, name, hardware) {
  return edit((record) => {
    const all = devices(record, 'devices');
    const entry = { ...objectOr(all[id]), name };
    if (hardware !== undefined && hardware !== null && hardware !== '') entry.hardware = hardware;
    all[id] = entry;
  });
}

export function setDeviceHardware(id, hardware) {
  return edit((record) => {
    const all = devices(record, 'devices');
    if (!isPlainObject(all[id])) all[id] = { name: null, hardware };
    else if (!all[id].hardware) all[id] = { ...all[id], hardware };
  });
}

export function setClientDeviceName(mac, name) {
  return edit((record) => {
    devices(record, 'clientDevices')[mac] = { name };
  });
}
