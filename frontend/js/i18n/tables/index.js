// Every translation table at once, by language code, for the checks and tests that read them all.
// The interface itself loads only the tables it shows (loading.js).

import { TABLE_LANGUAGES, loadTable } from './loading.js';

export const TABLES = Object.freeze(Object.fromEntries(
  await Promise.all(TABLE_LANGUAGES.map(async (code) => [code, await loadTable(code)])),
));
