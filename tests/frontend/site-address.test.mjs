// The maker's web address: the build's PALOX_WEB_ADDRESS owns it and writes it into the front
// end's copy; the sources carry its default for unbuilt runs, and must carry the same one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { SITE_BASE, SITE_LINKS, SUPPORT_EMAIL } from '../../frontend/js/settings/site.js';

const cmake = new URL('../../src/config/CMakeLists.txt', import.meta.url);
const site = new URL('../../frontend/js/settings/site.js', import.meta.url);
const buildFrontend = new URL('../../scripts/build-frontend', import.meta.url).pathname;

test('the front end carries the default of the build\'s web address, on the one line the build replaces', async () => {
  const [, setting] = (await readFile(cmake, 'utf8')).match(/^set\(PALOX_WEB_ADDRESS "([^"]+)" CACHE STRING/m) ?? [];
  assert.ok(setting, 'src/config/CMakeLists.txt sets PALOX_WEB_ADDRESS');
  assert.equal(SITE_BASE, setting);
  const lines = (await readFile(site, 'utf8')).split('\n').filter((line) => /^export const SITE_BASE = '[^']*';$/.test(line));
  assert.deepEqual(lines, [`export const SITE_BASE = '${setting}';`]);
});

test('the support address and the links follow the web address', () => {
  const host = new URL(SITE_BASE).hostname;
  assert.equal(SUPPORT_EMAIL, `support@${host}`);
  for (const [name, link] of Object.entries(SITE_LINKS)) assert.equal(new URL(link).host, host, name);
});

test('the front end\'s build writes the address it is given into its copy, and takes only an https host', async () => {
  const dir = await mkdtemp(join(tmpdir(), 'palox-site-'));
  try {
    const out = join(dir, 'pro');
    execFileSync(buildFrontend, [out, 'https://maker.test'], { stdio: 'pipe' });
    const copy = await readFile(join(out, 'js/settings/site.js'), 'utf8');
    assert.match(copy, /^export const SITE_BASE = 'https:\/\/maker\.test';$/m);
    assert.equal(copy.replace("'https://maker.test'", `'${SITE_BASE}'`), await readFile(site, 'utf8'), 'nothing else changes');
    for (const bad of ['http://maker.test', "https://maker.test/'", 'https://maker.test/path']) {
      assert.throws(() => execFileSync(buildFrontend, [join(dir, 'bad'), bad], { stdio: 'pipe' }), bad);
    }
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});
