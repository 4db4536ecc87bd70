// The regional latency of a report made in the page: the ping dashboard's results, as its own
// hook hands them over, reach the report's payload (its flag, its table and its summary line).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';

import en from '../../frontend/js/i18n/tables/en/index.js';
import { translate } from '../../frontend/js/i18n/translate.js';

const t = (key, options) => translate({ en }, ['en'], key, options);
const TEMPLATE = readFileSync(new URL('../../frontend/templates/modals/report-options-modal.html', import.meta.url), 'utf8');
const T0 = Date.UTC(2026, 2, 5, 10, 0, 0);

const dom = new JSDOM('<body></body>');
globalThis.window = dom.window;
globalThis.document = dom.window.document;
const listeners = new Map();
const calls = [];
globalThis.__PALOX__ = {
  core: { invoke: async (name, args) => { calls.push({ name, args }); return name === 'generate_pdf_report' ? 'Roof-report.pdf' : null; } },
  event: { listen: async (name, handler) => { listeners.set(name, handler); return () => {}; } },
};

const { initPing } = await import('../../frontend/js/ping/register.js');
const { installReportExport } = await import('../../frontend/js/report/register.js');
const { liveHooks } = await import('../../frontend/js/live/hooks.js');

test('the ping dashboard\'s results reach the regional latency of the report', async () => {
  initPing({ vozedudoz: { getVozedudoz: () => ({ dishOnline: true }), getTerminalId: () => 'ut-1' } });
  const onPing = listeners.get('collector:ping');
  assert.ok(onPing, 'the dashboard listens to the collector');
  await onPing({
    event: 'collector:ping',
    payload: JSON.stringify([
      { key: 'aws-fra', address: 'ec2.eu-central-1.amazonaws.com', service: 'AWS', location: 'Frankfurt', latencyMs: 41.6, success: true, timestamp: T0 },
      { key: 'tokyo', address: '192.0.2.7', service: 'Edge', location: 'Tokyo', latencyMs: 180.2, success: true, timestamp: T0 },
      { key: 'down', address: '192.0.2.8', service: 'Down', location: 'Ohio', success: false, timestamp: T0 },
    ]),
  });
  assert.equal(liveHooks.getPingResults().size, 3);

  const samples = [0, 1, 2].map((i) => ({ timestamp: T0 + i * 1000, download: 100, upload: 10, latency: 30, dropRate: 0, power: 50 }));
  liveHooks.getSessionState = () => ({ sessionId: null, name: 'Roof', samples, markers: [], summary: null });
  const record = {};
  const banners = [];
  const controller = installReportExport({
    invoke: (name, args) => globalThis.__PALOX__.core.invoke(name, args),
    t,
    translate: () => {},
    config: { getConfig: () => record, setConfig: (k, v) => { record[k] = v; }, saveConfig: async () => {} },
    hooks: liveHooks,
    banner: (type, text) => banners.push([type, text]),
    getDeviceRecord: () => null,
    locale: () => 'en-GB',
    mount: async () => {
      document.body.insertAdjacentHTML('beforeend', TEMPLATE);
      return document.getElementById('report-options-modal');
    },
    doc: document,
  });
  await controller.open();
  const result = await controller.generate();
  assert.deepEqual(result, { filename: 'Roof-report.pdf' }, JSON.stringify(banners));

  const { payload } = calls.find((c) => c.name === 'generate_pdf_report').args;
  assert.equal(payload.hasPing, true);
  assert.deepEqual(payload.pingRegions, [
    { region: 'Europe', avg: '42 ms', best: '42 ms', reachable: '1' },
    { region: 'Asia-Pacific', avg: '180 ms', best: '180 ms', reachable: '1' },
  ]);
  assert.equal(payload.pingSummary, '2 targets reachable · Best: 42ms (AWS)');
});
