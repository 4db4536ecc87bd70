// The telemetry strip: session peaks, power texts, the strip cards and the terminal name.

import { UNKNOWN_TEXT, terminalKind } from './values.js';
import { numberText } from '../core/number-text.js';

export function createPeaks() {
  return { download: 0, upload: 0, dropRate: 0, power: 0, latency: Infinity, powerSum: 0, powerCount: 0 };
}

// Raises the peaks (lowers the best latency) from one record; returns the peaks.
export function raisePeaks(peaks, { download = 0, upload = 0, dropRate = 0, power = 0, latency = 0 } = {}) {
  peaks.download = Math.max(peaks.download, download);
  peaks.upload = Math.max(peaks.upload, upload);
  peaks.dropRate = Math.max(peaks.dropRate, dropRate);
  peaks.power = Math.max(peaks.power, power);
  if (latency > 0) peaks.latency = Math.min(peaks.latency, latency);
  if (power > 0) {
    peaks.powerSum += power;
    peaks.powerCount += 1;
  }
  return peaks;
}

// The units come from the interface language's table ("kWh/day", "kWh/Tag"; "W", "Вт").
export function powerTexts(power, peaks, t) {
  const average = peaks.powerCount > 0 ? peaks.powerSum / peaks.powerCount : 0;
  const w = t('utils.units.w');
  return {
    powerDaily: `${numberText((power * 24) / 1000, 2)} ${t('utils.units.kwhPerDay')}`,
    powerPeak: peaks.power > 0 ? `${numberText(peaks.power, 0)}${w}` : UNKNOWN_TEXT,
    powerAvg: average > 0 ? `${numberText(average, 0)}${w}` : UNKNOWN_TEXT,
  };
}

export const dropRateColour = (dropRate) => (dropRate < 0.5 ? 'green' : 'red');

export function gpsFaultNote(selfTest, t) {
  if (selfTest?.status !== 'FAILED') return '';
  const gps = (selfTest.codes ?? []).some((code) => /gps/i.test(String(code)));
  return gps ? t('live.gpsHardwareFault') : '';
}

// The name shown for a terminal: the user's own name, else its kind, else the raw version.
// key is the translation key of the kind (null for a user's name or a raw version).
export function terminalDisplayName(id, hardwareVersion, devices, t) {
  const own = id && devices && typeof devices === 'object' ? devices[id]?.name : null;
  if (typeof own === 'string' && own.trim() !== '') return { text: own, key: null };
  return terminalKind(hardwareVersion, t);
}

const call = (el, method, ...args) => (el && typeof el[method] === 'function' ? el[method](...args) : undefined);

// refs: download, upload, latency, dropRate, power, satellites, obstruction, footer, terminalName.
// getDevices() -> the settings' devices map. hooks.obstructionCardValues(record) -> card values.
export function createStrip({ t, getDevices = () => ({}), hooks = {} } = {}) {
  let refs = {};
  let peaks = createPeaks();
  let publicIp = UNKNOWN_TEXT;

  function drawTerminalName(record) {
    const el = refs.terminalName;
    if (!el) return;
    const hw = record.device.hardwareVersion;
    if (!hw || hw === UNKNOWN_TEXT) {
      el.style.visibility = 'hidden';
      return;
    }
    const { text, key } = terminalDisplayName(record.device.id, hw, getDevices(), t);
    el.textContent = text;
    if (key) el.setAttribute('data-i18n-js', key);
    else el.removeAttribute('data-i18n-js');
    el.style.visibility = '';
  }

  // No dish reading: every figure reads "—" rather than a zero or the last value.
  function drawOffline() {
    for (const name of ['download', 'upload', 'latency', 'dropRate', 'satellites']) call(refs[name], 'setValue', UNKNOWN_TEXT);
    call(refs.power, 'update', { value: UNKNOWN_TEXT });
    call(refs.satellites, 'setNote', '');
    call(refs.obstruction, 'update', { percent: UNKNOWN_TEXT, status: '', quality: { label: UNKNOWN_TEXT, impact: '' } });
  }

  function drawCards(record, selfTest) {
    const { download, upload, latency, dropRate, power, satellites } = record;
    call(refs.download, 'setValue', download.toFixed(2));
    if (peaks.download > 0) call(refs.download, 'setPeak', peaks.download.toFixed(2));
    call(refs.upload, 'setValue', upload.toFixed(2));
    if (peaks.upload > 0) call(refs.upload, 'setPeak', peaks.upload.toFixed(2));
    call(refs.latency, 'setValue', latency.toFixed(0));
    if (Number.isFinite(peaks.latency)) call(refs.latency, 'setPeak', peaks.latency.toFixed(0));
    call(refs.dropRate, 'setValue', dropRate.toFixed(2));
    refs.dropRate?.setAttribute?.('colour', dropRateColour(dropRate));
    if (peaks.dropRate > 0) call(refs.dropRate, 'setPeak', peaks.dropRate.toFixed(2));
    call(refs.power, 'update', { value: power.toFixed(0), ...(peaks.power > 0 ? { peak: `${numberText(peaks.power, 0)}${t('utils.units.w')}` } : {}) });
    call(refs.satellites, 'update', satellites);
    call(refs.satellites, 'setNote', gpsFaultNote(selfTest, t));
    const obstruction = typeof hooks.obstructionCardValues === 'function' ? hooks.obstructionCardValues(record) : null;
    if (obstruction) call(refs.obstruction, 'update', obstruction);
    call(refs.footer, 'update', {
      hardware: record.device.hardwareVersion,
      software: record.device.softwareVersion,
      uptime: record.device.uptime,
      wan: record.router.wanIp,
      publicIp,
    });
  }

  return {
    attach(elements = {}) {
      refs = elements;
    },
    refresh(record, { visible = true, selfTest = null, publicIp: ip } = {}) {
      if (ip !== undefined) publicIp = ip;
      // An offline refresh carries no new reading: the peaks and the power average stay.
      if (record.dishOnline) raisePeaks(peaks, record);
      Object.assign(record, powerTexts(record.power, peaks, t));
      if (!visible) return;
      if (record.dishOnline) drawCards(record, selfTest);
      else drawOffline();
      drawTerminalName(record);
    },
    // The same reading drawn again (its texts in another language): the peaks stay as they are.
    redraw(record, { visible = true, selfTest = null } = {}) {
      Object.assign(record, powerTexts(record.power, peaks, t));
      if (!visible) return;
      if (record.dishOnline) drawCards(record, selfTest);
      else drawOffline();
      drawTerminalName(record);
    },
    setPublicIp(text) {
      publicIp = text;
      call(refs.footer, 'update', { publicIp: text });
    },
    resetSessionPeaks() {
      peaks = createPeaks();
      // The satellites card keeps its own peak.
      refs.satellites?.removeAttribute?.('peak');
    },
    getPeaks: () => ({ ...peaks }),
    displayName: (record) => terminalDisplayName(record.device.id, record.device.hardwareVersion, getDevices(), t),
  };
}
