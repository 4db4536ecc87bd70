// Stored reports under their sessions: grouping by strictly equal session id, escaped ids,
// and the open, download and delete buttons with their messages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

import en from '../../frontend/js/i18n/tables/en/index.js';
import { translate } from '../../frontend/js/i18n/translate.js';
import { createSavedReports, listReports, reportRowsHtml } from '../../frontend/js/report/saved-reports.js';

const t = (key, options) => translate({ en }, ['en'], key, options);

test('rows belong to the session whose id is strictly equal, newest first, ids escaped', () => {
  const reports = [{ id: 'b"<x>', sessionId: 's1' }, { id: 'n', sessionId: 1 }, { id: 'a', sessionId: 's1' }, { id: 'z', sessionId: 's2' }];
  const dom = new JSDOM(`<div>${reportRowsHtml('s1', reports, t)}</div>`);
  const ids = [...dom.window.document.querySelectorAll('.report-open-btn')].map((b) => b.dataset.reportId);
  assert.deepEqual(ids, ['b"<x>', 'a']);
  assert.equal(dom.window.document.querySelectorAll('.session-report-separator').length, 1);
  assert.equal(reportRowsHtml('s3', reports, t), '');
  assert.equal(String(reportRowsHtml(1, reports, t)).includes('data-report-id="n"'), true);
});

test('a failing or odd list answer counts as no reports', async () => {
  const error = console.error;
  console.error = () => {};
  try {
    assert.deepEqual(await listReports(async () => { throw new Error('x'); }), []);
    assert.deepEqual(await listReports(async () => '{"a":1}'), []);
    assert.deepEqual(await listReports(async () => '[{"id":"r"}]'), [{ id: 'r' }]);
  } finally {
    console.error = error;
  }
});

test('download, cancelled delete and confirmed delete', async () => {
  const dom = new JSDOM('<body><div id="list"></div></body>');
  const doc = dom.window.document;
  const calls = [];
  const log = [];
  const banners = [];
  let refreshed = 0;
  const saved = createSavedReports({
    invoke: async (name, args) => {
      calls.push([name, args]);
      return name === 'export_report_to_downloads' ? 'Roof-report-1.pdf' : null;
    },
    t,
    addLog: (level, text) => log.push([level, text]),
    bus: { emit: (name, detail) => banners.push([name, detail]) },
    refresh: async () => { refreshed += 1; },
    doc,
  });
  const list = doc.getElementById('list');
  list.innerHTML = saved.rowsHtml('s1', [{ id: 'r1', sessionId: 's1' }]);
  saved.bindList(list);
  saved.bindList(list);
  const settle = () => new Promise((r) => setTimeout(r, 0));

  list.querySelector('.report-download-btn').click();
  await settle();
  assert.deepEqual(calls, [['export_report_to_downloads', { id: 'r1' }]]);
  assert.deepEqual(log, [['success', 'Report exported to Downloads']]);
  assert.deepEqual(banners, [['action:banner', { text: 'Saved to Downloads: Roof-report-1.pdf', type: 'success' }]], 'the toast names the copy');

  list.querySelector('.report-delete-btn').click();
  await settle();
  doc.getElementById('report-delete-cancel').click();
  await settle();
  assert.equal(calls.length, 1);
  assert.equal(doc.querySelector('.report-delete-overlay'), null);

  list.querySelector('.report-delete-btn').click();
  await settle();
  doc.dispatchEvent(new dom.window.KeyboardEvent('keydown', { key: 'Escape' }));
  await settle();
  assert.equal(doc.querySelector('.report-delete-overlay'), null, 'Escape cancels the deletion');
  assert.equal(calls.length, 1);

  list.querySelector('.report-delete-btn').click();
  await settle();
  doc.getElementById('report-delete-confirm').click();
  await settle();
  await settle();
  assert.deepEqual(calls.at(-1), ['delete_report', { id: 'r1' }]);
  assert.equal(refreshed, 1);
  assert.deepEqual(log.at(-1), ['info', 'Report deleted']);
});
