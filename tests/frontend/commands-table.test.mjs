// Every command name and argument key the front end sends is one of the command table's:
// the calls in frontend/js are read from their text and compared with the table that
// `palox-cmd --table` prints.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { skipUnless } from '../e2e/needs.mjs';

const repo = fileURLToPath(new URL('../../', import.meta.url));
const PALOX_CMD = process.env.PALOX_CMD ?? join(repo, process.env.BUILD_DIR ?? 'build', 'palox-cmd');
const FRONTEND_JS = join(repo, 'frontend/js');
const skip = skipUnless([[PALOX_CMD, 'palox-cmd (build/palox-cmd, or PALOX_CMD)']]);

// Marks each character of a script as code or not (comment, string, template text, regex
// literal), so that calls are only found in code and brackets only counted there.
function codeMask(text) {
  const code = new Uint8Array(text.length);
  const templateDepths = []; // per open `${`: the brace depth inside it
  let i = 0;
  let last = ''; // the last significant code character, to tell a regex from a division
  let lastWord = '';
  const regexAfter = new Set(['', '(', ',', '=', ':', '[', '!', '&', '|', '?', '{', '}', ';', '+', '-', '*', '%', '<', '>', '~', '^']);
  const skipString = (quote) => {
    i += 1;
    while (i < text.length && text[i] !== quote && text[i] !== '\n') i += text[i] === '\\' ? 2 : 1;
    i += 1;
  };
  // Template text up to its end (returns true) or to a `${` (returns false).
  const skipTemplateText = () => {
    while (i < text.length) {
      if (text[i] === '\\') { i += 2; continue; }
      if (text[i] === '`') { i += 1; return true; }
      if (text[i] === '$' && text[i + 1] === '{') { i += 2; return false; }
      i += 1;
    }
    return true;
  };
  while (i < text.length) {
    const c = text[i];
    const next = text[i + 1];
    if (c === '/' && next === '/') { while (i < text.length && text[i] !== '\n') i += 1; continue; }
    if (c === '/' && next === '*') { const end = text.indexOf('*/', i + 2); i = end < 0 ? text.length : end + 2; continue; }
    if (c === '\'' || c === '"') { skipString(c); last = 'x'; lastWord = ''; continue; }
    if (c === '`') {
      i += 1;
      if (!skipTemplateText()) templateDepths.push(0);
      last = 'x'; lastWord = '';
      continue;
    }
    if (c === '/' && (regexAfter.has(last) || ['return', 'typeof', 'case', 'of', 'in'].includes(lastWord))) {
      i += 1;
      let inClass = false;
      while (i < text.length && text[i] !== '\n') {
        if (text[i] === '\\') { i += 2; continue; }
        if (text[i] === '[') inClass = true;
        else if (text[i] === ']') inClass = false;
        else if (text[i] === '/' && !inClass) break;
        i += 1;
      }
      i += 1;
      while (/[a-z]/.test(text[i] ?? '')) i += 1;
      last = 'x'; lastWord = '';
      continue;
    }
    if (templateDepths.length > 0) {
      const top = templateDepths.length - 1;
      if (c === '{') templateDepths[top] += 1;
      if (c === '}') {
        if (templateDepths[top] === 0) {
          templateDepths.pop();
          i += 1;
          if (!skipTemplateText()) templateDepths.push(0);
          last = 'x'; lastWord = '';
          continue;
        }
        templateDepths[top] -= 1;
      }
    }
    code[i] = 1;
    if (!/\s/.test(c)) {
      if (/[\w$]/.test(c)) lastWord = /[\w$]/.test(last) ? lastWord + c : c;
      else lastWord = '';
      last = c;
    }
    i += 1;
  }
  return code;
}

// The text of the bracketed group that opens at `start`, and where it ends.
function balanced(text, code, start) {
  let depth = 0;
  for (let i = start; i < text.length; i += 1) {
    if (!code[i]) continue;
    if ('([{'.includes(text[i])) depth += 1;
    if (')]}'.includes(text[i])) {
      depth -= 1;
      if (depth === 0) return { end: i };
    }
  }
  return { end: text.length - 1 };
}

// The top-level keys of the object literal that opens at `start`; null when one cannot be
// known from the text (a spread or a computed key).
function objectKeys(text, code, start) {
  const { end } = balanced(text, code, start);
  const entries = [];
  let depth = 0;
  let from = start + 1;
  for (let i = start + 1; i < end; i += 1) {
    if (!code[i]) continue;
    if ('([{'.includes(text[i])) depth += 1;
    if (')]}'.includes(text[i])) depth -= 1;
    if (text[i] === ',' && depth === 0) { entries.push(text.slice(from, i)); from = i + 1; }
  }
  entries.push(text.slice(from, end));
  const keys = [];
  for (const raw of entries) {
    const entry = raw.trim();
    if (entry === '') continue;
    const match = /^(?:(['"])([^'"]*)\1|([A-Za-z_$][\w$]*))\s*(?::|$|\()/.exec(entry);
    if (!match) return null; // ...spread or [computed]
    keys.push(match[2] ?? match[3]);
  }
  return keys;
}

function lineOf(text, index) {
  return text.slice(0, index).split('\n').length;
}

// Every call with a literal command name: invoke('x', …), invokeJson('x', …), x.invoke('x', …),
// and the ['x', {…}] pairs that are handed to invoke later.
function commandCalls(file, text) {
  const code = codeMask(text);
  const calls = [];
  const patterns = [
    /\binvoke(?:Json)?\s*\(\s*(['"])([^'"\n]+)\1\s*([,)])/g,
    /\[\s*(['"])([a-z][a-z0-9_]*)\1\s*(,)\s*(?=\{)/g,
  ];
  for (const pattern of patterns) {
    for (const match of text.matchAll(pattern)) {
      if (!code[match.index]) continue;
      const name = match[2];
      if (name.startsWith('plugin:')) continue; // the shell's plugins, not the command table
      let keys;
      if (match[3] === ',') {
        let at = match.index + match[0].length;
        while (/\s/.test(text[at])) at += 1;
        keys = text[at] === '{' ? objectKeys(text, code, at) : null;
      } else {
        keys = [];
      }
      calls.push({ where: `${file}:${lineOf(text, match.index)}`, name, keys });
    }
  }
  return calls;
}

function scriptsUnder(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === 'vendor' ? [] : scriptsUnder(path);
    return entry.name.endsWith('.js') ? [path] : [];
  });
}

// The faults of the calls against the table, one text each, naming file and line.
function checkCalls(calls, table) {
  const faults = [];
  for (const call of calls) {
    const args = table[call.name];
    if (!args) { faults.push(`${call.where}: unknown command '${call.name}'`); continue; }
    if (call.keys === null) continue;
    const known = args.map((a) => a.key);
    for (const key of call.keys) {
      if (!known.includes(key)) {
        faults.push(`${call.where}: command '${call.name}' has no argument '${key}' (its keys: ${known.join(', ') || 'none'})`);
      }
    }
    for (const arg of args) {
      if (!arg.optional && !call.keys.includes(arg.key)) {
        faults.push(`${call.where}: command '${call.name}' is sent without its required argument '${arg.key}'`);
      }
    }
  }
  return faults;
}

test('the scanner finds calls in code only and reads their keys', () => {
  const text = [
    "// invoke('in_a_comment', {})",
    "const s = \"invoke('in_a_string', {})\";",
    "const re = /['\"]/g; await invoke('check_route', { address, 'extra': f({ a: 1 }), nested: [1, 2] });",
    "invokeJson('dish_request', { command: `x${y + '}'}` }, call);",
    "state.invoke('get_device_id');",
    "invoke('set_glance_strings', args);",
    "invoke('plugin:fs|mkdir', { path: '' });",
    "const pairs = [['set_tray_title', { enabled }], [\"set_minimise_to_tray\", { ...rest }]];",
  ].join('\n');
  assert.deepEqual(commandCalls('f.js', text), [
    { where: 'f.js:3', name: 'check_route', keys: ['address', 'extra', 'nested'] },
    { where: 'f.js:4', name: 'dish_request', keys: ['command'] },
    { where: 'f.js:5', name: 'get_device_id', keys: [] },
    { where: 'f.js:6', name: 'set_glance_strings', keys: null },
    { where: 'f.js:8', name: 'set_tray_title', keys: ['enabled'] },
    { where: 'f.js:8', name: 'set_minimise_to_tray', keys: null },
  ]);
});

test('unknown names, unknown keys and missing required keys are faults', () => {
  const table = { check_route: [{ key: 'address', optional: false }], set_glance_identity: [{ key: 'terminalName', optional: true }] };
  const calls = [
    { where: 'a.js:1', name: 'check_route', keys: ['address'] },
    { where: 'a.js:2', name: 'check_rout', keys: [] },
    { where: 'a.js:3', name: 'check_route', keys: ['adress'] },
    { where: 'a.js:4', name: 'set_glance_identity', keys: [] },
    { where: 'a.js:5', name: 'check_route', keys: null },
  ];
  assert.deepEqual(checkCalls(calls, table), [
    "a.js:2: unknown command 'check_rout'",
    "a.js:3: command 'check_route' has no argument 'adress' (its keys: address)",
    "a.js:3: command 'check_route' is sent without its required argument 'address'",
  ]);
});

test('every command the front end sends, with its keys, is in the command table', { skip }, () => {
  const table = JSON.parse(execFileSync(PALOX_CMD, ['--table'], { encoding: 'utf8' }));
  const calls = scriptsUnder(FRONTEND_JS).flatMap((path) => commandCalls(relative(repo, path), readFileSync(path, 'utf8')));
  assert.ok(calls.length > 0, 'no command calls found in frontend/js');
  const faults = checkCalls(calls, table);
  assert.deepEqual(faults, [], `calls that do not match the command table:\n${faults.join('\n')}`);
});
