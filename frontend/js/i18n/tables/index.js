// Translation tables by language code. A language without a table here falls back to
// English key by key, so tables can be added one at a time.
import en from './en/index.js';

export const TABLES = Object.freeze({ en });
