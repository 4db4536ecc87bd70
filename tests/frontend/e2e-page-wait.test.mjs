// The browser files' waits on async page checks: Playwright's waitForFunction ends at once on the
// promise an async predicate returns, so such checks go through waitForPage, which awaits each.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { waitForPage } from '../e2e/page-wait.mjs';

const e2e = fileURLToPath(new URL('../e2e/', import.meta.url));

test('no browser file gives waitForFunction a predicate that returns a promise', () => {
  const asyncPredicate = /waitForFunction\(\s*(async\b|(\([^)]*\)|\w+)\s*=>\s*(import\(|[^,]*\.then\())/g;
  const found = [];
  for (const name of readdirSync(e2e).filter((n) => n.endsWith('.mjs'))) {
    const text = readFileSync(join(e2e, name), 'utf8');
    for (const match of text.matchAll(asyncPredicate)) found.push(`${name}:${text.slice(0, match.index).split('\n').length}`);
  }
  assert.deepEqual(found, []);
});

// A page whose evaluate answers the given values in turn, awaiting the check as Playwright does.
const pageAnswering = (...values) => {
  const calls = [];
  return { calls, evaluate: async (check, arg) => { calls.push(arg); return values.shift() ?? false; } };
};

test('waitForPage polls until the awaited check holds, and names what it waited for at its limit', async () => {
  const page = pageAnswering(false, 0, 7);
  assert.equal(await waitForPage(page, async () => true, 'arg', { polling: 1 }), 7);
  assert.deepEqual(page.calls, ['arg', 'arg', 'arg']);

  await assert.rejects(waitForPage(pageAnswering(), async () => false, null, { timeout: 20, polling: 5, what: 'three samples' }),
    /timed out after 20 ms waiting for three samples/);
});
