// The live telemetry record and the pure steps that fold device answers into it.

import {
  UNKNOWN_TEXT, firstThreeParts, formatUptime, isObject, pick, pickObject, readBoolean, readNumber, readText,
} from './values.js';
import { numberText } from '../core/number-text.js';

const SNOW_MELT_MODES = ['AUTO', 'ALWAYS_ON', 'ALWAYS_OFF'];

export function createRecord() {
  return {
    dishOnline: false,
    routerOnline: false,
    download: 0,
    upload: 0,
    latency: 0,
    dropRate: 0,
    power: 0,
    satellites: 0,
    gpsValid: true,
    noSatsAfterTtff: false,
    secondsToFirstSlot: 0,
    obstruction: {
      fractionObstructed: 0,
      currentlyObstructed: false,
      validS: 0,
      timeObstructed: 0,
      avgProlongedDurationS: 0,
      avgProlongedValid: false,
      patchesValid: 0,
      snrData: null,
      numRows: 0,
      numCols: 0,
      minElevationDeg: 0,
      maxThetaDeg: 0,
    },
    device: { id: null, hardwareVersion: UNKNOWN_TEXT, softwareVersion: UNKNOWN_TEXT, uptime: UNKNOWN_TEXT, uptimeSeconds: 0 },
    countryCode: UNKNOWN_TEXT,
    bootcount: 0,
    subsystems: {},
    actuatorState: 'UNKNOWN',
    disablementCode: '',
    alerts: {},
    activeAlerts: [],
    mobilityClass: 'UNKNOWN',
    ethSpeedMbps: 0,
    stowRequested: false,
    classOfService: UNKNOWN_TEXT,
    isSnrAboveNoiseFloor: true,
    isSnrPersistentlyLow: false,
    lowerSignalThanPredicted: false,
    isCellDisabled: false,
    alignment: {
      tiltAngleDeg: 0,
      boresightAzimuthDeg: 0,
      boresightElevationDeg: 0,
      desiredBoresightAzimuthDeg: 0,
      desiredBoresightElevationDeg: 0,
      attitudeEstimationState: 'UNKNOWN',
      attitudeUncertaintyDeg: 0,
    },
    softwareUpdate: { state: 'IDLE', progress: 0, requiresReboot: false },
    initDurations: null,
    dlBandwidthRestriction: '',
    ulBandwidthRestriction: '',
    powerDaily: UNKNOWN_TEXT,
    powerPeak: UNKNOWN_TEXT,
    powerAvg: UNKNOWN_TEXT,
    router: {
      id: null,
      hardwareVersion: UNKNOWN_TEXT,
      softwareVersion: UNKNOWN_TEXT,
      networkName: UNKNOWN_TEXT,
      wanIp: UNKNOWN_TEXT,
      uptime: UNKNOWN_TEXT,
      dishPing: UNKNOWN_TEXT,
      clients: [],
    },
    rawDishData: null,
    rawRouterData: null,
    selfTest: null,
  };
}

// The status object inside a get_status answer (or the answer itself).
export function dishStatusOf(payload) {
  return pickObject(payload, 'dishGetStatus') ?? (isObject(payload) ? payload : {});
}

// The active alerts: the names of the alerts that are on, in the order received.
export function activeAlertNames(alerts) {
  if (!isObject(alerts)) return [];
  return Object.keys(alerts).filter((name) => alerts[name] === true);
}

function readSubsystems(status, hardwareVersion) {
  const ready = pickObject(status, 'readyStates');
  const subsystems = ready ? { ...ready } : {};
  const hw = typeof hardwareVersion === 'string' ? hardwareVersion : '';
  if (subsystems.cady === false && !hw.startsWith('rev3')) delete subsystems.cady;
  return subsystems;
}

function readSnowMelt(status) {
  const config = pickObject(status, 'config');
  if (!config) return null;
  const mode = pick(config, 'snowMeltMode') ?? 'AUTO';
  return SNOW_MELT_MODES.includes(mode) ? mode : null;
}

function readActuator(status, alignmentStats) {
  if (pick(alignmentStats, 'hasActuators') === 'HAS_ACTUATORS_NO') return null;
  const state = pick(alignmentStats, 'actuatorState') ?? pick(status, 'actuatorState');
  return typeof state === 'string' && state !== '' ? state : 'UNKNOWN';
}

function applyDevice(record, status, t) {
  const info = pickObject(status, 'deviceInfo');
  if (info) {
    const id = pick(info, 'id');
    if (typeof id === 'string' && id !== '') record.device.id = id;
    const hw = pick(info, 'hardwareVersion');
    if (typeof hw === 'string' && hw !== '') record.device.hardwareVersion = hw;
    const sw = pick(info, 'softwareVersion');
    if (typeof sw === 'string' && sw !== '') record.device.softwareVersion = firstThreeParts(sw);
    const country = pick(info, 'countryCode');
    if (typeof country === 'string' && country !== '') record.countryCode = country;
    record.bootcount = readNumber(pick(info, 'bootcount'), record.bootcount);
  }
  const deviceState = pickObject(status, 'deviceState');
  if (deviceState) {
    record.device.uptimeSeconds = readNumber(pick(deviceState, 'uptimeS'), 0);
    record.device.uptime = formatUptime(record.device.uptimeSeconds, t);
  }
}

function applyObstructionStats(record, status) {
  const stats = pickObject(status, 'obstructionStats') ?? {};
  Object.assign(record.obstruction, {
    fractionObstructed: readNumber(pick(stats, 'fractionObstructed'), 0) * 100,
    currentlyObstructed: readBoolean(pick(stats, 'currentlyObstructed'), false),
    validS: readNumber(pick(stats, 'validS'), 0),
    timeObstructed: readNumber(pick(stats, 'timeObstructed'), 0),
    avgProlongedDurationS: readNumber(pick(stats, 'avgProlongedObstructionDurationS'), 0),
    avgProlongedValid: readBoolean(pick(stats, 'avgProlongedObstructionValid'), false),
    patchesValid: readNumber(pick(stats, 'patchesValid'), 0),
  });
}

function applyAlignment(record, alignmentStats) {
  const a = alignmentStats ?? {};
  record.alignment = {
    tiltAngleDeg: readNumber(pick(a, 'tiltAngleDeg'), 0),
    boresightAzimuthDeg: readNumber(pick(a, 'boresightAzimuthDeg'), 0),
    boresightElevationDeg: readNumber(pick(a, 'boresightElevationDeg'), 0),
    desiredBoresightAzimuthDeg: readNumber(pick(a, 'desiredBoresightAzimuthDeg'), 0),
    desiredBoresightElevationDeg: readNumber(pick(a, 'desiredBoresightElevationDeg'), 0),
    attitudeEstimationState: readText(pick(a, 'attitudeEstimationState'), 'UNKNOWN') || 'UNKNOWN',
    attitudeUncertaintyDeg: readNumber(pick(a, 'attitudeUncertaintyDeg'), 0),
  };
}

// Folds one parsed get_status answer into the record. t formats the uptime text.
export function applyDishStatus(record, payload, t) {
  const status = dishStatusOf(payload);
  record.dishOnline = true;
  record.download = readNumber(pick(status, 'downlinkThroughputBps'), 0) / 1_000_000;
  record.upload = readNumber(pick(status, 'uplinkThroughputBps'), 0) / 1_000_000;
  record.latency = readNumber(pick(status, 'popPingLatencyMs'), 0);
  record.dropRate = readNumber(pick(status, 'popPingDropRate'), 0) * 100;

  const gps = pickObject(status, 'gpsStats') ?? {};
  record.satellites = readNumber(pick(gps, 'gpsSats'), 0);
  record.gpsValid = readBoolean(pick(gps, 'gpsValid'), true);
  record.noSatsAfterTtff = readBoolean(pick(gps, 'noSatsAfterTtff'), false);
  record.secondsToFirstSlot = readNumber(pick(status, 'secondsToFirstNonemptySlot'), 0);

  applyObstructionStats(record, status);
  applyDevice(record, status, t);
  record.subsystems = readSubsystems(status, record.device.hardwareVersion);
  record.snowMeltMode = readSnowMelt(status);

  const alignmentStats = pickObject(status, 'alignmentStats');
  record.actuatorState = readActuator(status, alignmentStats);
  applyAlignment(record, alignmentStats);

  record.disablementCode = readText(pick(status, 'disablementCode'), '');
  const alerts = pickObject(status, 'alerts') ?? {};
  record.alerts = alerts;
  record.activeAlerts = activeAlertNames(alerts);
  record.lowerSignalThanPredicted = readBoolean(pick(alerts, 'lowerSignalThanPredicted'), false);
  record.mobilityClass = readText(pick(status, 'mobilityClass'), '') || 'STATIONARY';
  record.ethSpeedMbps = readNumber(pick(status, 'ethSpeedMbps'), 0);
  record.stowRequested = readBoolean(pick(status, 'stowRequested'), false);
  record.classOfService = readText(pick(status, 'classOfService'), '') || UNKNOWN_TEXT;
  record.isSnrAboveNoiseFloor = readBoolean(pick(status, 'isSnrAboveNoiseFloor'), true);
  record.isSnrPersistentlyLow = readBoolean(pick(status, 'isSnrPersistentlyLow'), false);
  record.isCellDisabled = readBoolean(pick(status, 'isCellDisabled'), false);

  const update = pickObject(status, 'softwareUpdateStats') ?? {};
  record.softwareUpdate = {
    state: readText(pick(update, 'softwareUpdateState'), '') || 'IDLE',
    progress: readNumber(pick(update, 'softwareUpdateProgress'), 0),
    requiresReboot: readBoolean(pick(update, 'updateRequiresReboot'), false),
  };
  const durations = pickObject(status, 'initializationDurationSeconds');
  record.initDurations = durations ? { ...durations } : null;
  record.dlBandwidthRestriction = readText(pick(status, 'dlBandwidthRestrictedReason'), '');
  record.ulBandwidthRestriction = readText(pick(status, 'ulBandwidthRestrictedReason'), '');
  record.rawDishData = payload;
  return record;
}

// Copies the obstruction map of a dish_get_obstruction_map answer into the record.
export function applyObstructionMap(record, payload) {
  const map = pickObject(payload, 'dishGetObstructionMap');
  if (!map) return false;
  const snr = pick(map, 'snr');
  Object.assign(record.obstruction, {
    snrData: Array.isArray(snr) ? snr : null,
    numRows: readNumber(pick(map, 'numRows'), 0),
    numCols: readNumber(pick(map, 'numCols'), 0),
    minElevationDeg: readNumber(pick(map, 'minElevationDeg'), 0),
    maxThetaDeg: readNumber(pick(map, 'maxThetaDeg'), 0),
  });
  return true;
}

function firstNetworkName(status) {
  const config = pickObject(status, 'config');
  const networks = pick(config, 'networks');
  const network = Array.isArray(networks) ? networks[0] : null;
  const sets = pick(network, 'basicServiceSets');
  const ssid = pick(Array.isArray(sets) ? sets[0] : null, 'ssid');
  return typeof ssid === 'string' && ssid !== '' ? ssid : UNKNOWN_TEXT;
}

// Folds one parsed router answer into the record; routerOnline follows the Wi-Fi status.
export function applyRouterStatus(record, payload, t) {
  const status = pickObject(payload, 'wifiGetStatus');
  record.rawRouterData = payload;
  record.routerOnline = status !== null;
  if (!status) return record;
  const info = pickObject(status, 'deviceInfo') ?? {};
  const deviceState = pickObject(status, 'deviceState') ?? {};
  const wan = readText(pick(status, 'ipv4WanAddress'), '');
  const dishPing = pick(status, 'dishPingLatencyMs');
  const clients = pick(status, 'clients');
  record.router = {
    id: readText(pick(info, 'id'), '') || null,
    hardwareVersion: readText(pick(info, 'hardwareVersion'), '') || UNKNOWN_TEXT,
    softwareVersion: firstThreeParts(pick(info, 'softwareVersion')),
    networkName: firstNetworkName(status),
    wanIp: wan ? wan.split('/')[0] : UNKNOWN_TEXT,
    uptime: formatUptime(pick(deviceState, 'uptimeS'), t),
    dishPing: dishPing === undefined || dishPing === null ? UNKNOWN_TEXT : `${numberText(readNumber(dishPing, 0), 1)}ms`,
    clients: Array.isArray(clients) ? clients : [],
  };
  return record;
}

// The edge between two self-test states: 'fault', 'recovery' or null.
export function selfTestEdge(previous, next) {
  const prevStatus = previous?.status ?? null;
  const nextStatus = next?.status ?? null;
  if (nextStatus === 'FAILED') {
    if (prevStatus !== 'FAILED') return 'fault';
    const a = new Set(previous.codes ?? []);
    const b = new Set(next.codes ?? []);
    const same = a.size === b.size && [...a].every((code) => b.has(code));
    return same ? null : 'fault';
  }
  if (nextStatus !== null && prevStatus === 'FAILED') return 'recovery';
  return null;
}

// The self-test state of a get_diagnostics answer.
export function readSelfTest(payload) {
  const doc = pickObject(payload, 'dishGetDiagnostics') ?? (isObject(payload) ? payload : {});
  const status = pick(doc, 'hardwareSelfTest');
  const codes = pick(doc, 'hardwareSelfTestCodes');
  return { status: typeof status === 'string' ? status : null, codes: Array.isArray(codes) ? [...codes] : [] };
}
