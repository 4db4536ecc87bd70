// The obstruction map dialog's boot tiles follow a change of language: opened in English, the
// language changed while the dialog is closed, opened again on the same reading.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, installTemplates, realTemplates } from './frame/dom-env.mjs';

installDom();
installTemplates(await realTemplates(['modals/obstruction-modal']));
const { EventBus } = await import('../../frontend/js/core/event-bus.js');
const { createObstructionModal } = await import('../../frontend/js/live/obstruction-map-modal.js');
const { createRecord } = await import('../../frontend/js/live/telemetry-record.js');
const { bindPage } = await import('../../frontend/js/i18n/bind.js');
const { translate } = await import('../../frontend/js/i18n/translate.js');
const en = (await import('../../frontend/js/i18n/tables/en/index.js')).default;
const ja = (await import('../../frontend/js/i18n/tables/ja/index.js')).default;

test('the boot tiles keep their keys and show the new language after a change', async (context) => {
  let chain = ['en'];
  const t = (key, values) => translate({ en, ja }, chain, key, values);
  const record = {
    ...createRecord(),
    initDurations: { rfReady: 12.7, stableConnection: 95 },
  };
  const bus = new EventBus();
  const modal = createObstructionModal({
    t, bus, getRecord: () => record, translate: (el) => bindPage(el, t, t), document,
  });
  context.after(() => modal.close());
  await modal.open();
  const labels = () => [...document.querySelectorAll('#boot-grid .boot-label')].map((el) => el.textContent);
  assert.deepEqual(labels(), ['RF Ready', 'Stable Connection']);
  modal.close();
  chain = ['ja', 'en'];
  bindPage(document.body, t, t);
  await modal.open();
  assert.deepEqual(labels(), [t('obstruction.init.rfReady'), t('obstruction.init.stableConnection')]);
  assert.notDeepEqual(labels(), ['RF Ready', 'Stable Connection']);
});
