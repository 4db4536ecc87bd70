// `palox --headless` pointed at a fresh fake terminal (dish and router) on 127.0.0.1, and a headless
// Chromium to drive it. The fake terminal is pushed to `children` for the caller to end.
import { join } from 'node:path';

import { startHeadless } from './headless-palox.mjs';
import { repo, startProgram } from './splash-env.mjs';

export const FAKE = process.env.PALOX_FAKE_TERMINAL ?? join(repo, 'build/fake-terminal');
export const CHROMIUM = '/usr/bin/chromium';

// `config`: further settings laid over the written settings file (for example a stored language).
export async function startPaloxOnFakeTerminal(children, { config = {}, env = {} } = {}) {
  const fake = await startProgram(children, FAKE, ['--port', '0', '--fixture', join(repo, 'tools/fake-terminal/fixtures/dish.json'),
    '--router-fixture', join(repo, 'tools/fake-terminal/fixtures/router.json'), '--router-port', '0'],
  process.env, /router listening 127\.0\.0\.1:(\d+)/, 'fake-terminal');
  const dishPort = fake.output().match(/listening 127\.0\.0\.1:(\d+)/)[1];
  return startHeadless({
    config: {
      network: {
        dishAddress: `127.0.0.1:${dishPort}`, routerAddress: `127.0.0.1:${fake.match[1]}`, connectTimeoutSecs: 2, requestTimeoutSecs: 2,
        bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false,
      },
      ...config,
    },
    env,
  });
}

export async function launchChromium() {
  const { chromium } = await import('playwright-core');
  return chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic'],
  });
}
