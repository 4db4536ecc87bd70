// The router view's cards. Each is drawn from scratch on every render (the waterfall rows are
// updated in place); device values are inserted as text only; a failing card never stops the others.

import { ALERT_FLAGS, alertFlag, field } from './history.js';
import { DASH, formatBytes, formatDuration, formatLeaseTime, formatLinkSpeed, formatTimeSince, numeric, secondsUntil } from './format.js';
import { isObject, pick, pickObject, readNumber } from '../live/values.js';
import { numberText, percentText } from '../core/number-text.js';

const COLOURS = {
  good: 'var(--color-accent, var(--accent, #22d3ee))',
  warn: 'var(--color-warning, #f59e0b)',
  bad: 'var(--color-error, var(--error, #ef4444))',
};

export const HOPS = [
  { key: 'dish_ping', label: 'router.waterfall.terminal', cls: 'dish', type: 'lan', parent: null, chain: true },
  { key: 'pop_ping', label: 'router.waterfall.pop', cls: 'pop', type: 'satellite', parent: 'dish_ping', chain: true },
  { key: 'pop_ipv6_ping', label: 'router.waterfall.popIpv6', cls: 'pop', type: 'satellite', parent: 'dish_ping', chain: false },
  { key: 'ping', label: 'router.waterfall.internet', cls: 'internet', type: 'internet', parent: 'pop_ping', chain: true },
];
const LIMITS = { dish: [2, 5], pop: [40, 80], internet: [40, 80] };

const ALERT_CATEGORIES = [
  ['router.alertCategory.thermalHardware', ['thermal_throttle', 'eth_switch_error', 'lan_eth_slow_link_10', 'lan_eth_slow_link_100']],
  ['router.alertCategory.mesh', ['mesh_topology_changing_often', 'mesh_unreliable_backhaul', 'wired_mesh_not_using_wan_iface']],
  ['router.alertCategory.connection', ['wan_eth_poor_connection', 'high_cable_ping_drop_rate']],
  ['router.alertCategory.poe', ['poe_on_dish_unreachable', 'poe_fuse_blown', 'poe_router_overcurrent', 'poe_off_current_nominal', 'poe_vin_overvoltage', 'poe_vin_undervoltage']],
  ['router.alertCategory.network', ['offline_networks_disabled', 'sandbox_disabled', 'only_overflight_blocked']],
  ['router.alertCategory.setup', ['install_pending', 'freshly_fused', 'radius_missing_process']],
];
const ABBREVIATIONS = { poe: 'PoE', eth: 'ETH', wan: 'WAN', lan: 'LAN', dns: 'DNS', dfs: 'DFS', vin: 'VIN', ip: 'IP' };

const BOOT_REASONS = {
  0: ['unknown', 'muted'], 1: ['forgotten', 'blue'], 2: ['powerCycle', 'orange'], 3: ['command', 'accent'],
  4: ['softwareUpdate', 'accent'], 5: ['configUpdate', 'purple'], 6: ['uptimeFdir', 'error'], 7: ['repeaterFdir', 'error'],
  9: ['kernelPanic', 'error'], 13: ['softwareWatchdog', 'error'], 15: ['hardwareWatchdog', 'error'],
};
const BOOT_REASON_NAMES = {
  BOOT_REASON_UNKNOWN: 0, FORGOTTEN: 1, POWER_CYCLE: 2, COMMAND: 3, SOFTWARE_UPDATE: 4, CONFIG_UPDATE: 5, UPTIME_FDIR: 6,
  REPEATER_FDIR: 7, AVIATION_ETH_WAN_FDIR: 8, KERNEL_PANIC: 9, MCU_BRINGUP_FAILED_FDIR: 11, AVIATION_OUTAGE_FDIR: 12,
  SOFTWARE_WATCHDOG: 13, INTENTIONAL_KERNEL_PANIC: 14, HARDWARE_WATCHDOG: 15, REPEATER_UNTRUSTED_FDIR: 16,
};
const DISABLEMENT = {
  OKAY: 'ok', NO_ACTIVE_ACCOUNT: 'noActiveAccount', TOO_FAR_FROM_SERVICE_ADDRESS: 'tooFarFromService', IN_OCEAN: 'inOcean',
  BLOCKED_COUNTRY: 'blockedCountry', DATA_OVERAGE_SANDBOX_POLICY: 'dataOverage', CELL_IS_DISABLED: 'cellDisabled',
  ROAM_RESTRICTED: 'roamRestricted', UNKNOWN_LOCATION: 'unknownLocation', ACCOUNT_DISABLED: 'accountDisabled',
  UNSUPPORTED_VERSION: 'unsupportedVersion', MOVING_TOO_FAST_FOR_POLICY: 'movingTooFast',
  UNDER_AVIATION_FLYOVER_LIMITS: 'aviationFlyoverLimits', BLOCKED_AREA: 'blockedArea', UNKNOWN_STATE: 'unknownState',
};
// The QoS card's enum values as words; the CAKE enums arrive by name or by number.
const ACK_FILTER_KEYS = { NO_ACK_FILTER: 'router.qos.off', ACK_FILTER: 'router.qos.normal', ACK_FILTER_AGGRESSIVE: 'router.qos.aggressive' };
const ACK_FILTER_NAMES = ['NO_ACK_FILTER', 'ACK_FILTER', 'ACK_FILTER_AGGRESSIVE'];
const PRIORITY_QUEUE_KEYS = { DIFFSERV3: 'router.qos.diffserv3', DIFFSERV4: 'router.qos.diffserv4', PRECEDENCE: 'router.qos.precedence', BEST_EFFORT: 'router.qos.bestEffort' };
const PRIORITY_QUEUE_NAMES = ['DIFFSERV3', 'DIFFSERV4', 'PRECEDENCE', 'BEST_EFFORT'];

// ---- small DOM helpers ----

let documentRef = globalThis.document;

function el(tag, className, text) {
  const node = documentRef.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function sensitive(node) {
  node.dataset.privacy = 'sensitive';
  return node;
}

function row(label, value, valueClass = '') {
  const line = el('div', 'router-row');
  line.append(el('span', 'router-row-label', label));
  const isNode = typeof value === 'object' && value !== null && typeof value.nodeType === 'number';
  line.append(isNode ? value : el('span', `router-row-value ${valueClass}`.trim(), value));
  return line;
}

const textOf = (value) => (value === null || value === undefined || value === '' ? DASH : String(value));
const words = (text) => String(text).split('_').filter(Boolean)
  .map((w) => w.charAt(0).toUpperCase() + w.slice(1).toLowerCase()).join(' ');

function setText(node, text) {
  if (node) node.textContent = text;
}

function fill(container, nodes) {
  container?.replaceChildren(...nodes);
}

// ---- hops ----

export function hopValues(status, key) {
  const camel = key.replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase());
  const rawLatency = field(status, `${camel}LatencyMs`);
  if (rawLatency === undefined) return null;
  return {
    latency: readNumber(rawLatency, 0),
    drop: readNumber(field(status, `${camel}DropRate`), 0),
    drop5m: readNumber(field(status, `${camel}DropRate5m`), 0),
  };
}

export function classifyHop(latency, drop, cls) {
  if (drop >= 0.01 || latency === null || latency === undefined) return 'bad';
  const [warn, bad] = LIMITS[cls] ?? LIMITS.internet;
  if (latency > bad) return 'bad';
  if (latency >= warn || drop > 0) return 'warn';
  return 'good';
}

const deltaText = (ms, t) => (ms < 1 ? `\u22480 ${t('utils.units.ms')}` : `+${numberText(ms, 1)} ${t('utils.units.ms')}`);

export function renderLatencyChain(container, status, t) {
  if (!container) return;
  const hops = HOPS.filter((h) => h.chain).map((h) => ({ ...h, v: hopValues(status, h.key) })).filter((h) => h.v);
  if (hops.length === 0) {
    fill(container, [el('div', 'router-empty-note', t('ping.emptyState'))]);
    return;
  }
  const nodes = [];
  const client = el('div', 'chain-node chain-good');
  client.append(el('span', 'chain-icon'), el('span', 'chain-label', t('router.client')));
  nodes.push(client);
  const byKey = Object.fromEntries(hops.map((h) => [h.key, h]));
  for (const hop of hops) {
    const level = classifyHop(hop.v.latency, hop.v.drop, hop.cls);
    const parent = hop.parent ? byKey[hop.parent] : null;
    const delta = parent ? Math.max(0, hop.v.latency - parent.v.latency) : hop.v.latency;
    const arrow = el('div', `chain-arrow chain-${level}`);
    arrow.dataset.hop = hop.key;
    arrow.style.color = COLOURS[level];
    arrow.append(el('span', 'chain-delta', deltaText(delta, t)), el('span', 'chain-type', t(`router.hopType.${hop.type}`)));
    const node = el('div', `chain-node chain-${level}`);
    node.dataset.hop = hop.key;
    node.style.color = COLOURS[level];
    node.append(el('span', 'chain-label', t(hop.label)), el('span', 'chain-latency', `${numberText(hop.v.latency, 1)} ${t('utils.units.ms')}`));
    nodes.push(arrow, node);
  }
  fill(container, nodes);
}

export function renderLatencyWaterfall(container, status, t) {
  if (!container) return;
  const hops = HOPS.map((h) => ({ ...h, v: hopValues(status, h.key) })).filter((h) => h.v);
  const keep = new Set(hops.map((h) => h.key));
  for (const child of [...container.children]) {
    if (!keep.has(child.dataset.hop)) child.remove();
  }
  if (hops.length === 0) {
    fill(container, [el('div', 'router-empty-note', t('ping.emptyState'))]);
    return;
  }
  const byKey = Object.fromEntries(hops.map((h) => [h.key, h]));
  for (const hop of hops) {
    let line = [...container.children].find((c) => c.dataset.hop === hop.key);
    if (!line) {
      line = el('div', 'waterfall-row');
      line.dataset.hop = hop.key;
      const bar = el('div', 'waterfall-track');
      bar.append(el('div', 'waterfall-bar'));
      line.append(el('span', 'waterfall-label'), bar, el('span', 'waterfall-delta'), el('span', 'waterfall-drop'));
      container.append(line);
    }
    const total = hop.v.latency;
    const inherited = hop.parent && byKey[hop.parent] ? byKey[hop.parent].v.latency : 0;
    const delta = Math.max(0, total - inherited);
    const level = classifyHop(total, hop.v.drop, hop.cls);
    const [label, track, deltaEl, dropEl] = line.children;
    label.textContent = t(hop.label);
    const bar = track.firstChild;
    bar.style.width = `${Math.min(100, (total / 80) * 100)}%`;
    bar.style.minWidth = '46px';
    bar.style.background = COLOURS[level];
    bar.textContent = numberText(total, 1);
    deltaEl.textContent = deltaText(delta, t);
    deltaEl.className = `waterfall-delta ${delta < 1 ? 'text-muted' : 'text-accent'}`;
    const drop = hop.v.drop5m * 100;
    dropEl.textContent = percentText(drop, 1);
    dropEl.className = `waterfall-drop ${drop >= 1 ? 'text-error' : drop > 0 ? 'text-warning' : 'text-success'}`;
  }
  // Keep the table's order when a missing hop comes back.
  for (const hop of hops) {
    const line = [...container.children].find((c) => c.dataset.hop === hop.key);
    if (line) container.append(line);
  }
  for (const child of [...container.children]) if (!child.dataset.hop) child.remove();
}

// ---- WAN and firmware ----

export function isCgnat(address) {
  const parts = String(address).split('.');
  if (parts.length !== 4) return false;
  const second = Number(parts[1]);
  return Number(parts[0]) === 100 && second >= 64 && second <= 127;
}

export function disablementLabel(code, t) {
  const upper = String(code).toUpperCase();
  if (DISABLEMENT[upper]) return t(`router.disablement.${DISABLEMENT[upper]}`);
  return words(upper);
}

function renderWan(container, status, t) {
  if (!container) return;
  const rows = [];
  const v4 = pick(status, 'ipv4WanAddress');
  const address = typeof v4 === 'string' && v4 !== '' ? v4.split('/')[0] : null;
  const v4Value = el('span', 'router-row-value');
  v4Value.append(sensitive(el('span', '', textOf(address))));
  if (address && isCgnat(address)) v4Value.append(el('span', 'router-tag', t('router.wan.cgnat')));
  rows.push(row('IPv4', v4Value));
  const v6 = pick(status, 'ipv6WanAddresses');
  if (Array.isArray(v6) && v6.length > 0) {
    const v6Value = el('span', 'router-row-value');
    v6Value.append(sensitive(el('span', '', v6[0])));
    if (v6.length > 1) {
      const more = el('details', 'router-more');
      more.append(el('summary', '', `(+${v6.length - 1})`));
      for (const other of v6.slice(1)) more.append(sensitive(el('div', '', other)));
      v6Value.append(more);
    }
    rows.push(row('IPv6', v6Value));
  }
  const noLink = pick(status, 'noWanLink');
  if (noLink === true) rows.push(row(t('router.wan.wanLink'), t('router.wan.down'), 'text-error'));
  else if (noLink === false) rows.push(row(t('router.wan.wanLink'), t('router.wan.active'), 'text-success'));
  else rows.push(row(t('router.wan.wanLink'), DASH));
  const code = pick(status, 'dishDisablementCode');
  if (code !== undefined && code !== null) {
    const ok = String(code).toUpperCase() === 'OKAY' || code === 0 || code === '0';
    rows.push(row(t('router.wan.status'), disablementLabel(code, t), ok ? 'text-success' : 'text-error'));
  }
  const since = pick(status, 'secsSinceLastPublicIpv4Change');
  if (since !== undefined && since !== null) rows.push(row(t('router.wan.ipUnchanged'), formatTimeSince(since, t)));
  fill(container, rows);
}

function renderFirmware(container, status, deviceInfo, wifiConfig, t) {
  if (!container) return;
  const rows = [];
  const info = deviceInfo ?? pickObject(status, 'deviceInfo');
  const boot = pickObject(info, 'boot');
  for (const [side, label] of [['even', 'router.firmware.even'], ['odd', 'router.firmware.odd']]) {
    const Side = side.charAt(0).toUpperCase() + side.slice(1);
    const version = pick(boot, `${side}SideSoftwareVersion`);
    if (version === undefined || version === null || version === '') continue;
    const api = pick(boot, `apiVersion${Side}Side`);
    rows.push(row(t(label), api !== undefined && api !== null ? `${version} (API ${api})` : String(version)));
  }
  const update = pickObject(status, 'softwareUpdateStats');
  const state = pick(update, 'softwareUpdateState') ?? pick(update, 'state');
  if (state !== undefined && state !== null && state !== '') {
    const text = String(state);
    const progress = pick(update, 'softwareDownloadProgress');
    if (text === 'NO_UPDATE_REQUIRED' || state === 0 || text === '0') {
      rows.push(row(t('router.firmware.update'), t('router.firmware.noUpdateRequired'), 'text-success'));
    } else if (text.includes('DOWNLOADING') && progress !== undefined && progress !== null) {
      rows.push(row(t('router.firmware.update'), t('router.firmware.downloading', { pct: numberText(readNumber(progress, 0) * 100, 0) }), 'text-warning'));
    } else if (text.includes('REBOOT_PENDING')) {
      rows.push(row(t('router.firmware.update'), t('router.firmware.rebootPending'), 'text-warning'));
    } else {
      const bad = /FAIL|ILLEGAL|NO_VALID/.test(text);
      rows.push(row(t('router.firmware.update'), text.replace(/_/g, ' '), bad ? 'text-error' : 'text-secondary'));
    }
  }
  const badges = el('div', 'router-badges');
  for (const [field, label] of [['bypassMode', 'bypass'], ['apMode', 'apMode'], ['isRepeater', 'repeater'], ['secureDns', 'secureDns']]) {
    const value = pick(wifiConfig, field);
    if (value === undefined || value === null) continue;
    const badge = el('span', `router-badge ${value === true ? 'on' : 'off'}`);
    badge.append(el('span', 'router-dot'), el('span', '', t(`router.mode.${label}`)));
    badges.append(badge);
  }
  if (badges.children.length > 0) rows.push(badges);
  fill(container, rows);
}

// ---- Wi-Fi ----

export function bandLabel(band, t) {
  if (band === undefined || band === null || band === '') return { text: t('common.unknown'), is2g: false };
  const upper = String(band).toUpperCase();
  if (upper.includes('2G')) return { text: t('router.wifi.band2g'), is2g: true };
  if (upper.includes('5G_HIGH') || upper.includes('5GHIGH')) return { text: t('router.wifi.band5gHigh'), is2g: false };
  if (upper.includes('5G')) return { text: t('router.wifi.band5g'), is2g: false };
  return { text: String(band), is2g: false };
}

const tempClass = (c) => (c > 70 ? 'text-error' : c >= 55 ? 'text-warning' : 'text-success');

function renderWifi(container, status, wifiConfig, temps, t) {
  if (!container) return;
  const config = wifiConfig ?? pickObject(status, 'config');
  const sets = [];
  for (const network of (Array.isArray(pick(config, 'networks')) ? pick(config, 'networks') : [])) {
    const list = pick(network, 'basicServiceSets');
    if (Array.isArray(list)) sets.push(...list.filter(isObject));
  }
  if (sets.length === 0) {
    fill(container, [el('div', 'router-empty-note', t('router.wifi.noConfig'))]);
    return;
  }
  const cards = [];
  for (const set of sets) {
    const card = el('div', 'wifi-card');
    const band = bandLabel(pick(set, 'band'), t);
    const head = el('div', `wifi-head ${band.is2g ? 'text-accent' : 'text-purple'}`);
    head.append(el('span', 'wifi-band', band.text), sensitive(el('span', 'wifi-ssid', textOf(pick(set, 'ssid')))));
    card.append(head);
    const channel = pick(set, 'channel');
    card.append(row(t('router.channel'), channel === undefined || channel === null
      ? DASH : `${channel}${pick(set, 'channelAuto') === true ? ` (${t('router.auto')})` : ''}`));
    const auth = pick(set, 'authType') ?? pick(set, 'auth');
    card.append(row(t('router.auth'), typeof auth === 'string' && auth !== ''
      ? auth.replace('WPA2_PERSONAL', 'WPA2').replace('WPA3_PERSONAL', 'WPA3') : DASH));
    if (pick(set, 'hidden') === true) card.append(row(t('router.hidden'), t('common.yes')));
    const tx = pick(set, 'txPowerLevel');
    if (tx !== undefined && tx !== null) card.append(row(t('router.wifi.txPower'), `${tx}%`));
    const temp = band.is2g ? temps.radio_2ghz_temp : temps.radio_5ghz_temp;
    card.append(temp !== null && temp > 0
      ? row(t('router.wifi.temp'), `${numberText(temp, 0)}°C`, tempClass(temp)) : row(t('router.wifi.temp'), DASH));
    const stats = field(status, band.is2g ? 'rf2ghzStatus' : 'rf5ghzStatus');
    if (isObject(stats)) {
      card.append(el('div', 'wifi-airtime-head', t('router.wifi.airtime')));
      for (const [label, field] of [[t('router.wifi.chanBusy'), 'chanBusyTimeFraction'], ['TX', 'txAirTimeFraction'], ['RX', 'rxAirTimeFraction'], ['OBSS', 'obssAirTimeFraction']]) {
        const value = pick(stats, field);
        if (value !== undefined && value !== null) card.append(row(label, percentText(readNumber(value, 0) * 100, 1)));
      }
    }
    cards.push(card);
  }
  if (!isObject(field(status, 'rf2ghzStatus')) && !isObject(field(status, 'rf5ghzStatus'))) {
    cards.push(el('div', 'router-note', t('router.wifi.airtimeNote')));
  }
  fill(container, cards);
}

// ---- interfaces ----

const IFACE_COLUMNS = {
  ethernet: ['router.iface.ip', 'router.iface.speed', 'router.iface.duplex', 'RX', 'TX'],
  wifi: ['router.channel', 'router.iface.status', 'RX', 'TX'],
  bridge: ['router.iface.subnet', 'router.iface.members', 'RX', 'TX'],
  unknown: ['RX', 'TX'],
};

export function interfaceKind(iface) {
  for (const kind of ['ethernet', 'wifi', 'bridge']) if (isObject(iface?.[kind])) return kind;
  return 'unknown';
}

function bytesOf(iface, dir, t) {
  const stats = pickObject(iface, `${dir}Stats`);
  const value = stats ? pick(stats, 'bytes') : pick(iface, `${dir}Bytes`);
  return formatBytes(value, t);
}

function interfaceCells(kind, iface, t) {
  const first = (list) => (Array.isArray(list) && list.length > 0 ? list[0] : DASH);
  const rx = bytesOf(iface, 'rx', t);
  const tx = bytesOf(iface, 'tx', t);
  if (kind === 'ethernet') {
    const eth = iface.ethernet;
    const duplex = pick(eth, 'duplex');
    const full = pick(eth, 'fullDuplex');
    const duplexText = duplex === 'FULL' || full === true ? t('router.iface.full')
      : duplex === 'HALF' || full === false ? t('router.iface.half') : DASH;
    return [first(pick(iface, 'ipv4Addresses')), formatLinkSpeed(pick(eth, 'speedMbps') ?? pick(eth, 'linkSpeedMbps'), t), duplexText, rx, tx];
  }
  if (kind === 'wifi') {
    return [textOf(pick(iface.wifi, 'channel')), iface.up === true ? t('router.iface.up') : t('router.iface.down'), rx, tx];
  }
  if (kind === 'bridge') {
    const members = pick(iface.bridge, 'memberNames');
    return [first(pick(iface, 'ipv4Addresses')), Array.isArray(members) && members.length > 0 ? members.join(', ') : DASH, rx, tx];
  }
  return [rx, tx];
}

function renderInterfaces(container, interfaces, t) {
  if (!container) return;
  if (!Array.isArray(interfaces) || interfaces.length === 0) {
    fill(container, [el('div', 'router-empty-note', t('router.noInterfaceData'))]);
    return;
  }
  const groups = new Map([['ethernet', []], ['bridge', []], ['wifi', []]]);
  for (const iface of interfaces.filter(isObject)) {
    const kind = interfaceKind(iface);
    if (!groups.has(kind)) groups.set(kind, []);
    groups.get(kind).push(iface);
  }
  const out = [];
  for (const [kind, list] of groups) {
    if (list.length === 0) continue;
    out.push(el('div', 'iface-group-head', t(`router.ifaceType.${kind}`)));
    const table = el('table', 'iface-table');
    const head = el('tr');
    head.append(el('th', '', t('router.iface.name')));
    for (const col of IFACE_COLUMNS[kind] ?? IFACE_COLUMNS.unknown) head.append(el('th', '', col.startsWith('router.') ? t(col) : col));
    table.append(head);
    for (const iface of list) {
      const line = el('tr');
      const name = el('td', 'iface-name');
      name.append(el('span', `router-dot ${iface.up === true ? 'dot-up' : 'dot-muted'}`), el('span', '', textOf(pick(iface, 'name'))));
      line.append(name);
      const cells = interfaceCells(kind, iface, t);
      cells.forEach((cell, i) => line.append(el('td', i >= cells.length - 2 ? 'num' : '', cell)));
      table.append(line);
    }
    out.push(table);
  }
  fill(container, out);
}

// ---- DHCP ----

const DOMAIN_DOTS = { lan: 'dot-accent', backhaul: 'dot-warning', hiddenlan: 'dot-purple' };

function renderDhcp(container, status, wifiConfig, t, now) {
  if (!container) return;
  const servers = pick(status, 'dhcpServers');
  if (!Array.isArray(servers) || servers.length === 0) {
    fill(container, [el('div', 'router-empty-note', t('router.dhcp.noData'))]);
    return;
  }
  const networks = Array.isArray(pick(wifiConfig, 'networks')) ? pick(wifiConfig, 'networks') : [];
  const out = [];
  for (const server of servers.filter(isObject)) {
    const domain = pick(server, 'domain') ?? pick(server, 'domainName');
    const lower = typeof domain === 'string' ? domain.toLowerCase() : '';
    const head = el('div', 'dhcp-head');
    head.append(el('span', `router-dot ${DOMAIN_DOTS[lower] ?? 'dot-muted'}`), el('span', 'dhcp-domain', textOf(domain)),
      el('span', 'dhcp-subnet', textOf(pick(server, 'subnet'))));
    const network = networks.find((n) => typeof pick(n, 'domain') === 'string' && pick(n, 'domain').toLowerCase() === lower);
    const start = pick(network, 'dhcpv4Start');
    const end = pick(network, 'dhcpv4End');
    if (network && start !== undefined && end !== undefined) head.append(el('span', 'dhcp-range', `.${start}\u2013.${end}`));
    const leases = Array.isArray(pick(server, 'leases')) ? pick(server, 'leases').filter(isObject) : [];
    head.append(el('span', 'dhcp-count', t('router.leases', { count: leases.length })));
    out.push(head);
    if (pick(server, 'ipExhausted') === true) out.push(el('div', 'text-error', t('router.dhcp.poolExhausted')));
    for (const lease of leases) {
      const line = el('div', 'dhcp-lease');
      const active = pick(lease, 'dhcpLeaseActive') ?? pick(lease, 'active');
      line.append(el('span', `router-dot ${active === true ? 'dot-up' : 'dot-hollow'}`));
      const host = pick(lease, 'hostname');
      line.append(sensitive(el('span', 'lease-host', typeof host === 'string' && host !== '' ? host : t('router.dhcp.unnamed'))));
      line.append(sensitive(el('span', 'lease-ip', textOf(pick(lease, 'ipAddress')))));
      line.append(sensitive(el('span', 'lease-mac', textOf(pick(lease, 'macAddress')))));
      const left = numeric(pick(lease, 'secondsUntilDhcpLeaseExpires'));
      const secs = left !== null ? left : secondsUntil(pick(lease, 'expiresTime'), now);
      line.append(el('span', 'lease-time', formatLeaseTime(secs, t)));
      out.push(line);
    }
  }
  fill(container, out);
}

// ---- alerts ----

// A flag's words from the table; a flag the table does not know is spelt from its name.
export function alertLabel(flag, t) {
  const key = `router.alertFlag.${flag.replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase())}`;
  const text = t ? t(key) : key;
  if (text !== key) return text;
  return flag.split('_').map((part) => ABBREVIATIONS[part] ?? (part.charAt(0).toUpperCase() + part.slice(1).toLowerCase())).join(' ');
}

// An enum value of the QoS card in words: by name or by number, else as it came.
function qosEnumText(value, keys, names, t) {
  const name = typeof value === 'number' || /^\d+$/.test(String(value)) ? names[Number(value)] : String(value).toUpperCase();
  return keys[name] ? t(keys[name]) : String(value);
}

// The router's hardware index without its ROUTER_ prefix; the enum's unknown value in words.
function hardwareIndexText(index, t) {
  if (index === 'UNKNOWN_HARDWARE_INDEX' || index === 0) return t('router.systemCard.unknownHardwareIndex');
  return String(index).replace('ROUTER_', '').replace(/_/g, ' ');
}

function renderAlerts(container, status, t) {
  if (!container) return;
  const alerts = pickObject(status, 'alerts');
  if (!alerts) {
    fill(container, [el('div', 'router-empty-note', DASH)]);
    return;
  }
  const present = ALERT_FLAGS.filter((flag) => alertFlag(alerts, flag) !== undefined);
  const active = present.filter((flag) => alertFlag(alerts, flag) === true);
  const out = [];
  const noAlerts = () => {
    const block = el('div', 'router-no-alerts');
    block.append(el('span', 'text-success', '\u2713'), el('span', '', t('router.noAlerts')));
    return block;
  };
  if (present.length === 0) {
    fill(container, [noAlerts()]);
    return;
  }
  out.push(active.length > 0 ? el('div', 'router-alert-banner', t('router.alerts.active', { count: active.length })) : noAlerts());
  for (const [key, flags] of ALERT_CATEGORIES) {
    const shown = flags.filter((flag) => present.includes(flag));
    if (shown.length === 0) continue;
    out.push(el('div', 'alert-category', t(key)));
    for (const flag of shown) {
      const on = alertFlag(alerts, flag) === true;
      const entry = el('div', `alert-entry ${on ? 'text-error' : 'text-muted'}`);
      entry.dataset.flag = flag;
      entry.dataset.active = String(on);
      entry.append(el('span', `router-dot ${on ? 'dot-error' : 'dot-hollow'}`), el('span', '', alertLabel(flag, t)));
      out.push(entry);
    }
  }
  fill(container, out);
}

// ---- QoS ----

function tile(label, value) {
  const node = el('div', 'router-tile');
  node.append(el('span', 'tile-label', label), el('span', 'tile-value', value));
  return node;
}

function renderQos(container, wifiConfig, t) {
  if (!container) return;
  const ack = pickObject(wifiConfig, 'wanAckSuppression');
  const cake = pickObject(wifiConfig, 'wanCakeRateLimit');
  if (!ack && !cake) {
    fill(container, [el('div', 'router-empty-note', t('router.qos.noConfig'))]);
    return;
  }
  const tiles = el('div', 'router-tiles');
  const has = (o, f) => pick(o, f) !== undefined && pick(o, f) !== null;
  const rtt = (value) => (value === undefined || value === null || readNumber(value, 0) === 0 ? t('router.qos.auto') : `${value} ${t('utils.units.ms')}`);
  let heading;
  if (ack) {
    heading = t('router.qos.ackSuppression');
    if (has(ack, 'htbAckQueueRate')) tiles.append(tile(t('router.qos.htbRate'), `${pick(ack, 'htbAckQueueRate')} ${t('utils.units.mbps')}`));
    if (has(ack, 'htbAckQueueCeil')) tiles.append(tile(t('router.qos.htbCeiling'), `${pick(ack, 'htbAckQueueCeil')} ${t('utils.units.mbps')}`));
    if (has(ack, 'cakeQueueBandwidth')) tiles.append(tile(t('router.qos.cakeBw'), `${pick(ack, 'cakeQueueBandwidth')} ${t('utils.units.mbps')}`));
    tiles.append(tile(t('router.qos.ackFilter'), pick(ack, 'cakeAckFilterAggressive') === true ? t('router.qos.aggressive') : t('router.qos.normal')));
    tiles.append(tile(t('router.qos.manualRtt'), rtt(pick(ack, 'cakeManualRtt'))));
  } else {
    heading = t('router.qos.cakeRateLimit');
    if (has(cake, 'bandwidth')) tiles.append(tile(t('router.qos.bandwidth'), `${pick(cake, 'bandwidth')} ${t('utils.units.mbps')}`));
    if (has(cake, 'priorityQueueParameter')) tiles.append(tile(t('router.qos.priorityQueue'), qosEnumText(pick(cake, 'priorityQueueParameter'), PRIORITY_QUEUE_KEYS, PRIORITY_QUEUE_NAMES, t)));
    if (has(cake, 'ackFilter')) tiles.append(tile(t('router.qos.ackFilter'), qosEnumText(pick(cake, 'ackFilter'), ACK_FILTER_KEYS, ACK_FILTER_NAMES, t)));
    tiles.append(tile(t('router.qos.manualRtt'), rtt(pick(cake, 'manualRtt'))));
  }
  fill(container, [el('div', 'qos-head', heading), tiles]);
}

// ---- system and PoE ----

export function bootReasonNumber(reason) {
  if (typeof reason === 'number') return reason;
  if (typeof reason === 'string') {
    if (/^\d+$/.test(reason)) return Number(reason);
    const name = reason.replace(/^BOOT_REASON_(?!UNKNOWN$)/, '');
    if (BOOT_REASON_NAMES[reason] !== undefined) return BOOT_REASON_NAMES[reason];
    if (BOOT_REASON_NAMES[name] !== undefined) return BOOT_REASON_NAMES[name];
  }
  return null;
}

export function bootReasonLabel(reason, t) {
  const n = bootReasonNumber(reason);
  const known = n !== null ? BOOT_REASONS[n] : null;
  if (known) return { text: t(`router.bootReasonLabel.${known[0]}`), colour: known[1] };
  return { text: t('router.bootReason.reasonN', { n: n ?? reason }), colour: 'muted' };
}

function bootEntries(countByReason) {
  if (Array.isArray(countByReason)) {
    return countByReason.filter(isObject).map((e) => [e.key ?? e.reason, readNumber(e.value ?? e.count, 0)]);
  }
  if (isObject(countByReason)) return Object.entries(countByReason).map(([k, v]) => [k, readNumber(v, 0)]);
  return [];
}

function renderSystem(container, status, deviceInfo, t) {
  if (!container) return;
  const info = deviceInfo ?? pickObject(status, 'deviceInfo');
  const boot = pickObject(info, 'boot');
  const tiles = el('div', 'router-tiles');
  tiles.append(tile(t('router.systemCard.uptime'), formatDuration(pick(pickObject(status, 'deviceState'), 'uptimeS'), t)));
  const boots = tile(t('router.boots'), textOf(pick(info, 'bootcount') ?? pick(boot, 'bootcount')));
  const last = pick(boot, 'lastReason');
  if (last !== undefined && last !== null) boots.append(el('span', 'tile-sub', t('router.systemCard.lastReason', { reason: bootReasonLabel(last, t).text })));
  tiles.append(boots);
  const crashes = readNumber(pick(boot, 'crashBootCount'), 0);
  const crashTile = tile(t('router.systemCard.crashes'), String(crashes));
  if (crashes > 0) crashTile.classList.add('text-error');
  tiles.append(crashTile);
  const hw = pick(info, 'hardwareIndex');
  tiles.append(tile(t('router.systemCard.hardware'), typeof hw === 'string' && hw !== '' ? hardwareIndexText(hw, t) : DASH));
  const out = [tiles];
  const entries = bootEntries(pick(boot, 'countByReason'));
  if (entries.length > 0) {
    out.push(el('div', 'boot-head', t('router.systemCard.bootReasons')));
    const largest = Math.max(1, ...entries.map(([, c]) => c));
    for (const [reason, count] of entries) {
      const { text, colour } = bootReasonLabel(reason, t);
      const line = el('div', 'boot-row');
      const track = el('div', 'boot-track');
      const bar = el('div', `boot-bar bar-${colour}`);
      bar.style.width = `${(count / largest) * 100}%`;
      track.append(bar);
      line.append(el('span', 'boot-label', text), track, el('span', 'boot-count', String(count)));
      out.push(line);
    }
  }
  const dishId = pick(status, 'dishId');
  if (typeof dishId === 'string' && dishId !== '') {
    const line = row(t('router.systemCard.terminal'), dishId);
    sensitive(line.lastChild);
    out.push(line);
  }
  fill(container, out);
}

export function poeState(stats) {
  const raw = pick(stats, 'poeState');
  const state = typeof raw === 'string' && raw !== '' ? raw.replace(/^POE_STATE_/, '').toUpperCase() : 'UNKNOWN';
  const style = state === 'ON' ? 'active' : state === 'DISABLED' ? 'disabled'
    : state === 'NEGOTIATING' || state === 'ON_RAMPUP' ? 'negotiating' : 'fault';
  return { state, style };
}

function renderPoe(refs, status, t) {
  const stats = pickObject(status, 'poeStats');
  for (const name of ['poeDivider', 'poeSection']) refs[name]?.classList.toggle('hidden', !stats);
  const container = refs.poeContent;
  if (!container || !stats) return;
  const { state, style } = poeState(stats);
  const out = [el('span', `poe-pill poe-${style}`, t(`router.poe.state.${state.toLowerCase()}`))];
  const power = pick(stats, 'poePower');
  if (power !== undefined && power !== null) out.push(row(t('router.poe.power'), `${numberText(readNumber(power, 0), 1)} ${t('utils.units.w')}`));
  const vin = pick(stats, 'vsnsVin');
  if (vin !== undefined && vin !== null) out.push(row(t('router.poe.inputVoltage'), `${numberText(readNumber(vin, 0), 1)} V`));
  const faults = [['fastOvercurrent', 'poeFaultsFastOvercurrent'], ['slowOvercurrent', 'poeFaultsSlowOvercurrent'],
    ['overvoltage', 'poeFaultsOvervoltage'], ['undervoltage', 'poeFaultsUndervoltage']]
    .map(([key, field]) => [key, readNumber(pick(stats, field), 0)]);
  if (faults.reduce((sum, [, n]) => sum + n, 0) > 0) {
    out.push(el('div', 'poe-faults-head', t('router.poe.faultCounters')));
    for (const [key, n] of faults) if (n !== 0) out.push(row(t(`router.poe.${key}`), String(n)));
  }
  fill(container, out);
}

// ---- summary bar, empty state and the whole render ----

function renderSummary(refs, inputs, t) {
  const { status, online, raw } = inputs;
  refs.routerStatusDot?.classList.toggle('online', online);
  if (refs.routerStatusText) {
    refs.routerStatusText.textContent = online ? t('common.online') : t('common.offline');
    refs.routerStatusText.className = online ? 'text-success' : 'text-muted';
  }
  const offline = !online || raw === null || raw === undefined;
  refs.routerEmptyState?.classList.toggle('hidden', !offline);
  refs.routerCards?.classList.toggle('hidden', offline);
  if (offline) {
    setText(refs.routerModel, DASH);
    setText(refs.routerFirmware, DASH);
    setText(refs.routerUptime, DASH);
    setText(refs.routerHwGen, '');
    return false;
  }
  const info = pickObject(status, 'deviceInfo');
  setText(refs.routerModel, textOf(pick(info, 'hardwareVersion')));
  const index = pick(info, 'hardwareIndex');
  setText(refs.routerHwGen, typeof index === 'string' && index !== '' ? `(${hardwareIndexText(index, t)})` : '');
  setText(refs.routerFirmware, textOf(pick(info, 'softwareVersion')));
  const uptime = numeric(pick(pickObject(status, 'deviceState'), 'uptimeS'));
  setText(refs.routerUptime, formatDuration(uptime === null ? null : Math.floor(uptime), t));
  return true;
}

export function renderTrendStates(refs, samples, t, now) {
  const enough = samples.length >= 2;
  refs.trendsEmptyState?.classList.toggle('hidden', enough);
  refs.trendTimePills?.classList.toggle('hidden', !enough);
  refs.trendsChartsWrap?.classList.toggle('hidden', !enough);
  const note = refs.trendsRecordingNote;
  if (!note) return;
  const span = enough ? samples[samples.length - 1].t - samples[0].t : 0;
  const recording = enough && span < 3_600_000;
  note.classList.toggle('hidden', !recording);
  note.textContent = recording ? t('router.trends.recording', { n: Math.floor(span / 60_000) }) : '';
  void now;
}

export function renderCards(refs, inputs, t, doc = globalThis.document) {
  documentRef = doc;
  if (!renderSummary(refs, inputs, t)) return;
  const { status, averaged, selfTest, interfaces, deviceInfo, wifiConfig } = inputs;
  const temps = inputs.temps ?? { radio_2ghz_temp: null, radio_5ghz_temp: null };
  const now = inputs.now ?? Date.now();
  const steps = [
    () => renderLatencyChain(refs.latencyChainContent, averaged ?? status, t),
    () => renderLatencyWaterfall(refs.waterfallRows, status, t),
    () => renderWan(refs.wanContent, status, t),
    () => renderFirmware(refs.firmwareContent, status, deviceInfo, wifiConfig, t),
    () => renderWifi(refs.wifiBssContent, status, wifiConfig, temps, t),
    () => renderInterfaces(refs.interfacesContent, interfaces, t),
    () => renderDhcp(refs.dhcpContent, status, wifiConfig, t, now),
    () => renderAlerts(refs.alertsContent, status, t),
    () => renderQos(refs.qosContent, wifiConfig, t),
    () => renderSystem(refs.systemContent, status, deviceInfo, t),
    () => renderPoe(refs, status, t),
    () => renderTrendStates(refs, inputs.samples ?? [], t, now),
  ];
  for (const step of steps) {
    try {
      step();
    } catch (error) {
      console.error('[Router] Card render failed:', error);
    }
  }
  void selfTest;
}
