// What the update browser tests share: a minisign key pair, the program started headless with
// the test-only updater settings (a local feed, the key, a folder as the installer) and a page
// past the splash, and the wait for a state of the update card.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHeadless } from './headless-palox.mjs';
import { passSplash } from './splash-env.mjs';

export const CHROMIUM = '/usr/bin/chromium';

// A key pair made in `dir`: its public key file as base64, and a signer of files.
export function keyPair(dir) {
  execFileSync('minisign', ['-G', '-W', '-f', '-p', join(dir, 'k.pub'), '-s', join(dir, 'k.key')], { stdio: 'ignore' });
  return {
    publicKey: readFileSync(join(dir, 'k.pub')).toString('base64'),
    sign(file) {
      execFileSync('minisign', ['-S', '-s', join(dir, 'k.key'), '-m', file, '-x', `${file}.${dir.length}.sig`, '-t', 'e2e'], { stdio: 'ignore' });
      return readFileSync(`${file}.${dir.length}.sig`).toString('base64');
    },
  };
}

// The program with its updater on `feedUrl`, verifying with `publicKey` and installing into
// `installDir`; a browser page on its main window, past the splash.
export async function startWithUpdater({ feedUrl, publicKey, installDir, env = {} }) {
  const palox = await startHeadless({
    env: { PALOX_UPDATE_ENDPOINT: feedUrl, PALOX_UPDATE_PUBKEY: publicKey, PALOX_UPDATE_INSTALL_DIR: installDir, ...env },
  });
  const { chromium } = await import('playwright-core');
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on('pageerror', (error) => console.log('[page error]', error.message));
  await page.goto(palox.main.url);
  await passSplash(page);
  return { palox, browser, page };
}

// Resolves once the card's block for `state` is shown.
export const waitForCardState = (page, state, timeout = 15_000) => page.waitForFunction((s) => {
  const block = document.getElementById(`update-${s}`);
  return block && !block.classList.contains('hidden') && block.offsetParent !== null;
}, state, { timeout });
