// Health score of the live view and the texts of its system-health footer.

import { UNKNOWN_TEXT, prettifyEnum } from './values.js';

export function healthScore(latency, dropRate) {
  let score = 100;
  if (latency > 50) score -= Math.min(30, (latency - 50) / 2);
  if (dropRate > 0) score -= Math.min(40, dropRate * 10);
  return Math.round(Math.max(0, score));
}

export function healthStatusKey(score) {
  if (score >= 90) return 'live.health.excellent';
  if (score >= 75) return 'live.health.good';
  if (score >= 50) return 'live.health.fair';
  if (score >= 25) return 'live.health.poor';
  return 'live.health.offline';
}

export function healthClass(score) {
  if (score < 50) return 'critical';
  if (score < 75) return 'warning';
  return 'good';
}

// The subsystems the tables name (utils.subsystems.<name>) and describe (<name>Tooltip).
const SUBSYSTEMS = new Set(['cady', 'scp', 'l1l2', 'xphy', 'aap', 'rf']);

// One pill per subsystem entry: { label, tooltip (null when unknown), ready }.
export function subsystemPills(subsystems, t) {
  return Object.entries(subsystems ?? {}).map(([name, ready]) => {
    if (!SUBSYSTEMS.has(name)) return { label: name.toUpperCase(), tooltip: null, ready: ready === true };
    return { label: t(`utils.subsystems.${name}`), tooltip: t(`utils.subsystems.${name}Tooltip`), ready: ready === true };
  });
}

const DISABLEMENT = {
  NO_ACTIVE_ACCOUNT: ['utils.disablement.noActiveAccount', 'No active account'],
  ACCOUNT_DISABLED: ['utils.disablement.accountDisabled', 'Account disabled'],
  UNEXPECTED_LOCATION: ['utils.disablement.unexpectedLocation', 'Unexpected location'],
  MOVING_TOO_FAST: ['utils.disablement.movingTooFast', 'Moving too fast'],
  BLOCKED_AREA: ['utils.disablement.blockedArea', 'Blocked area'],
  UNSUPPORTED_VERSION: ['utils.disablement.unsupportedFirmware', 'Unsupported firmware'],
  CELL_IS_DISABLED: ['utils.disablement.cellDisabled', 'Cell disabled'],
};

// The service text, or null when the row stays hidden.
export function disablementText(code, t) {
  if (!code || code === 'OKAY' || code === 'UNKNOWN') return null;
  const known = DISABLEMENT[code];
  return known ? t(known[0], known[1]) : prettifyEnum(code);
}

const UNRESTRICTED = new Set(['', 'UNKNOWN', 'NONE', 'DISABLEMENT_CODE_NONE', 'DISABLEMENT_CODE_UNKNOWN']);
const BANDWIDTH = {
  NETWORK_LIMITED: ['utils.bandwidth.network', 'Network'],
  THERMAL: ['utils.bandwidth.thermal', 'Thermal'],
  NO_SCHEDULE: ['utils.bandwidth.noSchedule', 'No Schedule'],
  DISABLED: ['utils.bandwidth.disabled', 'Disabled'],
};

export function bandwidthText(reason, t) {
  const value = reason ?? '';
  if (['', 'UNKNOWN', 'DISABLEMENT_CODE_NONE', 'DISABLEMENT_CODE_UNKNOWN'].includes(value)) {
    return { text: t('utils.bandwidth.unrestricted', 'Unrestricted'), restricted: false };
  }
  const stripped = value.replace(/^(DL_|UL_|DISABLEMENT_CODE_)/, '');
  const known = BANDWIDTH[stripped];
  return { text: known ? t(known[0], known[1]) : stripped, restricted: !UNRESTRICTED.has(value) };
}

export const ethernetText = (mbps, t) => (mbps > 0 ? `${mbps} ${t('utils.units.mbps')}` : UNKNOWN_TEXT);

const ACTUATOR = {
  IDLE: ['utils.actuator.idle', 'Idle'],
  FULL_TILT: ['utils.actuator.fullTilt', 'Full Tilt'],
  ROTATE: ['utils.actuator.rotating', 'Rotating'],
  TILT: ['utils.actuator.tilting', 'Tilting'],
  STUCK: ['utils.actuator.stuck', 'Stuck'],
};

// { text, level } with level 'error', 'warning' or null.
export function actuatorText(state, t) {
  const bare = String(state ?? 'UNKNOWN').replace(/^ACTUATOR_STATE_/, '');
  if (bare === 'UNKNOWN' || bare === '' || bare === 'NULL') return { text: UNKNOWN_TEXT, level: null };
  const known = ACTUATOR[bare];
  const text = known ? t(known[0], known[1]) : prettifyEnum(bare);
  if (bare === 'STUCK') return { text, level: 'error' };
  return { text, level: bare === 'IDLE' ? null : 'warning' };
}

const SNOW_MELT = {
  AUTO: ['live.healthBar.snowMeltAuto', 'Auto', true],
  ALWAYS_ON: ['live.healthBar.snowMeltOn', 'On', true],
  ALWAYS_OFF: ['live.healthBar.snowMeltOff', 'Off', false],
};

// { text, good } or null when the row stays hidden.
export function snowMeltText(mode, t) {
  const known = SNOW_MELT[mode];
  return known ? { text: t(known[0], known[1]), good: known[2] } : null;
}

export function selfTestText(selfTest, t) {
  if (selfTest?.status !== 'FAILED') return null;
  const codes = selfTest.codes ?? [];
  return codes.length > 0 ? t('live.selfTestFailed', { codes: codes.join(', ') }) : t('live.selfTestFailedUnknown');
}
