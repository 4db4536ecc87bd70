// The page's telemetry handlers: the terminal a backfill is made for, and the alerts banner
// drawn again when the dish's active alerts change.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createPageTelemetry } from '../../../frontend/js/live/page-telemetry.js';

function rig({ terminalId = null, status = { deviceId: 'ut01-collector' } } = {}) {
  const record = { device: { id: terminalId }, activeAlerts: [] };
  const calls = [];
  const hooks = {
    backfillLiveCharts: async (id) => { calls.push(['backfill', id]); return { power: 40, eventLog: null, outages: [] }; },
    refreshAlertsBanner: () => calls.push(['banner']),
  };
  const telemetry = createPageTelemetry({
    vozedudoz: { getVozedudoz: () => record, getTerminalId: () => record.device.id, setChartsBackfilled() {}, setPower() {} },
    strip: { displayName: () => ({ text: '' }) },
    liveView: { setOffline() {}, updateHealth() {}, updateHealthFooter() {}, updatePowerFooter() {} },
    speedTest: { setRouterAvailable() {} },
    hooks,
    invoke: async (name) => {
      if (name !== 'get_collector_status') return null;
      if (status instanceof Error) throw status;
      return JSON.stringify(status);
    },
    t: (k) => k,
    config: { getDevices: () => ({}), getNetworkSettings: () => ({}) },
    isVisible: () => false,
    console: { warn() {}, error() {}, log() {} },
  });
  return { record, calls, telemetry };
}

test('a page that has not heard the dish yet fills its charts for the terminal the collector polls', async () => {
  for (const [terminalId, status, want] of [
    [null, { deviceId: 'ut01-collector' }, 'ut01-collector'],
    ['ut01-page', { deviceId: 'ut01-collector' }, 'ut01-page'],
    [null, { deviceId: '' }, null],
    [null, new Error('gone'), null],
  ]) {
    const r = rig({ terminalId, status });
    const outcome = await r.telemetry.backfill();
    assert.equal(outcome.ok, true);
    assert.deepEqual(r.calls, [['backfill', want]], JSON.stringify({ terminalId, status: String(status) }));
  }
});

test('the alerts banner is drawn again when the active alerts change, not at every reading', () => {
  const r = rig({ terminalId: 'ut01' });
  r.telemetry.onVozedudozUpdate(r.record);
  assert.deepEqual(r.calls, [], 'no alerts before, none now');
  r.record.activeAlerts = [{ label: 'Slow ethernet', severity: 'info' }, { label: 'Roaming', severity: 'info' }];
  r.telemetry.onVozedudozUpdate(r.record);
  r.telemetry.onVozedudozUpdate(r.record);
  assert.deepEqual(r.calls, [['banner']]);
  r.telemetry.onVozedudozUpdate(null);
  assert.deepEqual(r.calls, [['banner']], 'an offline reading changes nothing');
  r.record.activeAlerts = [];
  r.telemetry.onVozedudozUpdate(r.record);
  assert.deepEqual(r.calls, [['banner'], ['banner']]);
});
