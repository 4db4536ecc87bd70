#!/usr/bin/env node
// Checks the translation tables: node tools/i18n-check/check.mjs [--dir <folder of tables>]
// [--language <code>] [--same-as-english] (also lists the texts still equal to English)
// Without --dir it checks every table the front end can load. Exits 1 on any fault.
import { readdir, readFile } from 'node:fs/promises';
import { join, resolve, extname, basename } from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';
import { checkTables, sameAsReference } from './checks.mjs';

const repo = resolve(fileURLToPath(new URL('.', import.meta.url)), '..', '..');
const MODULE_EXTENSIONS = new Set(['.js', '.mjs']);

async function importDefault(file) {
  const module = await import(pathToFileURL(file).href);
  return module.default;
}

// A folder holds <code>.json, <code>.js / <code>.mjs (default export) or <code>/index.js.
async function loadFolder(dir) {
  const tables = {};
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      try { tables[entry.name] = await importDefault(join(path, 'index.js')); } catch { /* not a table */ }
      continue;
    }
    const ext = extname(entry.name);
    const code = basename(entry.name, ext);
    if (ext === '.json') tables[code] = JSON.parse(await readFile(path, 'utf8'));
    else if (MODULE_EXTENSIONS.has(ext) && code !== 'index') tables[code] = await importDefault(path);
  }
  return tables;
}

async function main(argv) {
  const dirAt = argv.indexOf('--dir');
  const { MARKUP_KEYS, leafText } = await import(pathToFileURL(join(repo, 'frontend/js/i18n/translate.js')).href);
  let tables;
  if (dirAt >= 0) {
    if (!argv[dirAt + 1]) throw new Error('--dir needs a folder');
    tables = await loadFolder(resolve(argv[dirAt + 1]));
  } else {
    ({ TABLES: tables } = await import(pathToFileURL(join(repo, 'frontend/js/i18n/tables/index.js')).href));
  }
  const languageAt = argv.indexOf('--language');
  if (languageAt >= 0) {
    const code = argv[languageAt + 1];
    if (!tables[code]) throw new Error(`no table for "${code}"`);
    tables = { en: tables.en, [code]: tables[code] };
  }
  if (argv.includes('--same-as-english')) {
    for (const [code, table] of Object.entries(tables)) {
      if (code === 'en') continue;
      for (const key of sameAsReference(table, tables.en)) console.log(`${code}\t${key}\t${JSON.stringify(leafText(tables.en, key))}`);
    }
  }
  const faults = checkTables(tables, { reference: 'en', markupKeys: MARKUP_KEYS });
  for (const f of faults) console.log(`${f.language}\t${f.key}\t${f.problem}`);
  const languages = Object.keys(tables).sort().join(', ');
  console.log(`i18n-check: ${Object.keys(tables).length} table(s) [${languages}], ${faults.length} fault(s)`);
  return faults.length === 0 ? 0 : 1;
}

main(process.argv.slice(2)).then(
  (code) => { process.exitCode = code; },
  (error) => { console.error(`i18n-check: ${error.message}`); process.exitCode = 2; },
);
