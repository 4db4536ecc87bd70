import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { installDom } from './frame/dom-env.mjs';
import { t } from './router-helpers.mjs';
import sv from '../../frontend/js/i18n/tables/sv/index.js';
import { leafText } from '../../frontend/js/i18n/translate.js';

installDom();
const { renderCards, classifyHop, isCgnat, alertLabel, bootReasonLabel } = await import('../../frontend/js/router/cards.js');
const { formatBytes, formatLinkSpeed, formatDuration, formatLeaseTime } = await import('../../frontend/js/router/format.js');
const template = await readFile(new URL('../../frontend/templates/views/router.html', import.meta.url), 'utf8');

function mount() {
  document.body.innerHTML = template;
  const refs = {};
  for (const el of document.querySelectorAll('[data-ref]')) refs[el.dataset.ref] = el;
  return refs;
}

const STATUS = {
  deviceInfo: { hardwareVersion: 'v3', softwareVersion: '2026.06.10.mr80990', hardwareIndex: 'ROUTER_GEN_2' },
  deviceState: { uptimeS: '93784' },
  ipv4WanAddress: '100.72.1.5/10',
  dishPingLatencyMs: 40, popPingLatencyMs: 40.4, pingLatencyMs: 45, pingDropRate: 0, pingDropRate5m: 0.02,
  popIpv6PingLatencyMs: 120,
  alerts: { thermalThrottle: false, poe_fuse_blown: false, installPending: false },
  poeStats: { poeState: 'POE_STATE_ON', poePower: 12.34, poeFaultsOvervoltage: 2 },
  dishId: '<img src=x onerror=alert(1)>',
  dhcpServers: [{ domain: 'lan', subnet: '192.168.1.0/24', leases: [{ hostname: '<b>x</b>', ipAddress: '192.168.1.20', macAddress: 'aa', active: true, secondsUntilDhcpLeaseExpires: 3720 }] }],
};

function render(status = STATUS, extra = {}) {
  const refs = mount();
  renderCards(refs, { raw: { wifiGetStatus: status }, status, averaged: status, online: true, samples: [], temps: { radio_2ghz_temp: null, radio_5ghz_temp: null }, ...extra }, t, document);
  return refs;
}

test('summary bar and the offline empty state', () => {
  const refs = render();
  assert.deepEqual([refs.routerModel.textContent, refs.routerHwGen.textContent, refs.routerFirmware.textContent, refs.routerUptime.textContent, refs.routerStatusText.textContent],
    ['v3', '(GEN 2)', '2026.06.10.mr80990', '1d 2h', 'Online']);
  assert.ok(refs.routerEmptyState.classList.contains('hidden'));
  const off = mount();
  renderCards(off, { raw: null, status: null, online: false, samples: [] }, t, document);
  assert.ok(off.routerCards.classList.contains('hidden'));
  assert.ok(!off.routerEmptyState.classList.contains('hidden'));
  assert.deepEqual([off.routerModel.textContent, off.routerHwGen.textContent, off.routerStatusText.textContent], ['—', '', 'Offline']);
});

test('latency chain arrows, waterfall bars and WAN tags', () => {
  const refs = render();
  const arrows = [...refs.latencyChainContent.querySelectorAll('.chain-arrow .chain-delta')].map((a) => a.textContent);
  assert.deepEqual(arrows, ['+40.0 ms', '≈0 ms', '+4.6 ms']);
  const ipv6Row = refs.waterfallRows.querySelector('[data-hop="pop_ipv6_ping"]');
  assert.equal(ipv6Row.querySelector('.waterfall-bar').style.width, '100%');
  assert.equal(refs.waterfallRows.querySelector('[data-hop="ping"] .waterfall-drop').textContent, '2.0%');
  assert.match(refs.wanContent.textContent, /100\.72\.1\.5CGNAT/);
  assert.equal(isCgnat('100.128.0.1'), false);
  // Rows are updated in place and removed when their hop is gone.
  const before = refs.waterfallRows.querySelector('[data-hop="ping"]');
  const { popIpv6PingLatencyMs, ...rest } = STATUS;
  renderCards(refs, { raw: {}, status: rest, averaged: rest, online: true, samples: [] }, t, document);
  assert.equal(refs.waterfallRows.querySelector('[data-hop="ping"]'), before);
  assert.equal(refs.waterfallRows.querySelector('[data-hop="pop_ipv6_ping"]'), null);
  void popIpv6PingLatencyMs;
});

test('hop classes follow the class limits and any drop of 1 %', () => {
  const cases = [[3, 0, 'dish', 'warn'], [6, 0, 'dish', 'bad'], [1, 0, 'dish', 'good'], [1, 0.01, 'dish', 'bad'],
    [30, 0.001, 'pop', 'warn'], [81, 0, 'internet', 'bad'], [null, 0, 'pop', 'bad']];
  for (const [latency, drop, cls, want] of cases) assert.equal(classifyHop(latency, drop, cls), want, `${latency} ${drop} ${cls}`);
});

test('alerts in good health, boot reasons, PoE pill and device text inserted as text', () => {
  const refs = render({ ...STATUS }, { deviceInfo: { bootcount: 7, boot: { lastReason: 'POWER_CYCLE', countByReason: { 2: 12, 99: 3 } } } });
  assert.equal(refs.alertsContent.firstChild.textContent, '✓No alerts reported');
  assert.deepEqual([...refs.alertsContent.querySelectorAll('.alert-category')].map((c) => c.textContent), ['Thermal & Hardware', 'PoE', 'Setup']);
  assert.ok([...refs.alertsContent.querySelectorAll('.alert-entry')].every((e) => e.dataset.active === 'false'));
  assert.match(refs.systemContent.textContent, /Last: Power Cycle/);
  assert.deepEqual([...refs.systemContent.querySelectorAll('.boot-label')].map((l) => l.textContent), ['Power Cycle', 'Reason 99']);
  assert.equal(refs.poeContent.querySelector('.poe-pill').textContent, 'On');
  assert.ok(refs.poeContent.querySelector('.poe-pill').classList.contains('poe-active'));
  assert.match(refs.poeContent.textContent, /12\.3 W.*Fault Counters.*Overvoltage2/);
  assert.equal(document.querySelector('img'), null, 'no markup from device values');
  assert.match(refs.dhcpContent.textContent, /<b>x<\/b>192\.168\.1\.20aa1h 2m/);
  const active = render({ ...STATUS, alerts: { thermal_throttle: true, poeFuseBlown: true } });
  assert.equal(active.alertsContent.firstChild.textContent, '2 alerts active');
});

test('formats: bytes, link speed, duration, lease time; labels of alerts and boot reasons', () => {
  assert.deepEqual([2500, 1000, 100, 0].map((n) => formatLinkSpeed(n, t)), ['2.5 Gbps', '1 Gbps', '100 Mbps', '—']);
  const swedish = (key) => leafText(sv, key);
  assert.deepEqual([2500, 100].map((n) => formatLinkSpeed(n, swedish)), ['2.5 Gbit/s', '100 Mbit/s']);
  assert.deepEqual([0, 512, 1536, 'x', 5 * 1024 ** 3].map(formatBytes), ['0 B', '512 B', '1.5 KB', '—', '5.4 GB']);
  assert.deepEqual([90061, 3660, 59, 0].map((s) => formatDuration(s, t)), ['1d 1h', '1h 1m', '0m', '—']);
  assert.deepEqual([-1, 3720, 120, null].map((s) => formatLeaseTime(s, t)), ['expired', '1h 2m', '2m', '—']);
  assert.equal(alertLabel('poe_vin_overvoltage'), 'PoE VIN Overvoltage');
  assert.equal(bootReasonLabel('BOOT_REASON_UNKNOWN', t).text, 'Unknown');
  assert.equal(bootReasonLabel(15, t).colour, 'error');
});

test('alert names, the unknown hardware index and disablement state, and the QoS enums in the interface language', async () => {
  const { translate } = await import('../../frontend/js/i18n/translate.js');
  const { TABLES } = await import('../../frontend/js/i18n/tables/index.js');
  const uk = (key, values) => translate(TABLES, ['uk', 'en'], key, values);
  const status = {
    ...STATUS,
    deviceInfo: { ...STATUS.deviceInfo, hardwareIndex: 'UNKNOWN_HARDWARE_INDEX' },
    dishDisablementCode: 'UNKNOWN_STATE',
    alerts: { thermalThrottle: true, poe_fuse_blown: false, ethSwitchError: false },
  };
  const refs = mount();
  const wifiConfig = { wanCakeRateLimit: { bandwidth: 200, priorityQueueParameter: 'DIFFSERV4', ackFilter: 'ACK_FILTER' } };
  renderCards(refs, { raw: { wifiGetStatus: status }, status, averaged: status, online: true, samples: [], wifiConfig, temps: {} }, uk, document);
  const words = TABLES.uk.router;
  assert.equal(refs.routerHwGen.textContent, `(${words.systemCard.unknownHardwareIndex})`);
  assert.ok(refs.systemContent.textContent.includes(words.systemCard.unknownHardwareIndex));
  assert.ok(refs.wanContent.textContent.includes(words.disablement.unknownState));
  const alerts = refs.alertsContent.textContent;
  for (const key of ['thermalThrottle', 'poeFuseBlown', 'ethSwitchError']) assert.ok(alerts.includes(words.alertFlag[key]), key);
  const qos = refs.qosContent.textContent;
  assert.ok(qos.includes(words.qos.diffserv4) && qos.includes(words.qos.normal), qos);
  assert.doesNotMatch(`${alerts} ${qos} ${refs.routerHwGen.textContent} ${refs.wanContent.textContent}`, /Thermal|Throttle|Fuse|Switch Error|DIFFSERV|ACK_FILTER|UNKNOWN|Unknown State/);
  // Numbers stand for the same enum values.
  const byNumber = mount();
  const numbered = { wanCakeRateLimit: { priorityQueueParameter: 3, ackFilter: 0 } };
  renderCards(byNumber, { raw: { wifiGetStatus: STATUS }, status: STATUS, averaged: STATUS, online: true, samples: [], wifiConfig: numbered, temps: {} }, uk, document);
  assert.ok(byNumber.qosContent.textContent.includes(words.qos.bestEffort) && byNumber.qosContent.textContent.includes(words.qos.off));
});
