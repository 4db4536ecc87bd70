// Distances in the table's units: metres under 1 km, kilometres with one decimal from it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import en from '../../frontend/js/i18n/tables/en/index.js';
import uk from '../../frontend/js/i18n/tables/uk/index.js';
import { translate } from '../../frontend/js/i18n/translate.js';
import { distanceText } from '../../frontend/js/core/distance-text.js';

test('distances in English and Ukrainian units either side of 1 km', () => {
  const ten = (key, options) => translate({ en }, ['en'], key, options);
  const tuk = (key, options) => translate({ uk, en }, ['uk', 'en'], key, options);
  const cases = [[0, '0 m', '0 м'], [412.4, '412 m', '412 м'], [999.4, '999 m', '999 м'], [1000, '1.0 km', '1.0 км'], [12_345, '12.3 km', '12.3 км']];
  for (const [metres, english, ukrainian] of cases) {
    assert.equal(distanceText(metres, ten), english, `en ${metres}`);
    assert.equal(distanceText(metres, tuk), ukrainian, `uk ${metres}`);
  }
});
