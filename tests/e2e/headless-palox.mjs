// Starts `build/palox --headless` in a temporary home whose settings point every device
// address, the public-IP service and the update feed at a closed loopback port, so a loaded page reaches
// nothing but 127.0.0.1. Resolves with the printed addresses once they are out.
import { spawn } from 'node:child_process';
import http from 'node:http';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = path.join(root, process.env.BUILD_DIR ?? 'build');
export const bin = process.env.PALOX_BIN ?? path.join(buildDir, 'palox');
export const identifier = process.env.PALOX_IDENTIFIER ?? 'uk.co.quartzmantle.pro';
const closed = '127.0.0.1:9';

// `env`: further variables for the program (test-only settings of a feature); `config`: records
// laid over the settings file written here.
// `args`: further launch arguments after --headless.
export async function startHeadless({ env: extraEnv = {}, config: extraConfig = {}, args = [] } = {}) {
  const home = mkdtempSync(path.join(tmpdir(), 'palox-e2e-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_DOWNLOAD_DIR: path.join(home, 'Downloads'),
    PALOX_PUBLIC_IP_BASE_URL: `http://${closed}`,
    PALOX_UPDATE_ENDPOINT: `http://${closed}/pro/latest.json`,
    PALOX_WEATHER_BASE_URL: `http://${closed}`,
    PALOX_ACCOUNT_SERVICE_URL: `http://${closed}`,
    PALOX_SATELLITE_DATA_URL: `http://${closed}`,
    ...extraEnv,
  };
  const appData = path.join(env.XDG_DATA_HOME, identifier);
  mkdirSync(appData, { recursive: true });
  writeFileSync(path.join(appData, 'config.json'), JSON.stringify({
    version: 26,
    language: 'en',
    network: {
      dishAddress: closed, routerAddress: closed, connectTimeoutSecs: 2, requestTimeoutSecs: 2,
      bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false,
    },
    analytics: { enabled: false, consent_asked: true },
    hardware_insights: { enabled: false, consent_asked: true },
    mapServices: { tileBaseUrl: '', rasterBaseUrl: `http://${closed}`, placeSearchBaseUrl: `http://${closed}`, docsBaseUrl: `http://${closed}` },
    accountService: { baseUrl: `http://${closed}` },
    ...extraConfig,
  }));

  const proc = spawn(bin, ['--headless', ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const log = []; // the starts of the program's log lines
  let partial = '';
  proc.stderr.on('data', (d) => {
    const lines = (partial + d).split('\n');
    partial = lines.pop().slice(0, 200);
    for (const line of lines) log.push(line.slice(0, 200));
  });
  const windows = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('palox printed no addresses: ' + out)), 15000);
    proc.stdout.on('data', (d) => {
      out += d;
      const main = out.match(/\[Shell\] Open ((http:\/\/127\.0\.0\.1:\d+)(\/\S*)\?token=([0-9a-f]+))/);
      const glance = out.match(/\[Shell\] Window glance: ((http:\/\/127\.0\.0\.1:\d+)(\/\S*)\?token=([0-9a-f]+))/);
      if (main && glance) {
        clearTimeout(timer);
        const door = (m) => ({ url: m[1], origin: m[2], path: m[3], ticket: m[4] });
        resolve({ main: door(main), glance: door(glance) });
      }
    });
    proc.on('exit', (code, signal) => reject(new Error(`palox exited early with ${code ?? signal}`)));
  });

  return {
    proc, home, appData, log, ...windows,
    alive: () => proc.exitCode === null && proc.signalCode === null,
    // Ends the program with SIGTERM; resolves with the milliseconds it took.
    async stop() {
      const started = Date.now();
      if (proc.exitCode === null && proc.signalCode === null) {
        const exited = new Promise((r) => proc.once('exit', r));
        proc.kill('SIGTERM');
        await exited;
      }
      rmSync(home, { recursive: true, force: true });
      return Date.now() - started;
    },
  };
}

// A client that calls the program's commands over the loopback bridge as a page does, without a
// browser: the printed ticket buys the cookie, the page gives the token. `call` resolves with the
// parsed answer.
export async function bridgeClient(door) {
  const request = (method, target, headers = {}, body) => new Promise((resolve, reject) => {
    const req = http.request(door.origin + target, { method, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
  const ticket = await request('GET', `${door.path}?token=${door.ticket}`);
  const cookie = ticket.headers['set-cookie'][0].split(';')[0];
  const token = (await request('GET', '/index.html', { Cookie: cookie })).body.match(/"token":"([0-9a-f]+)"/)[1];
  const call = async (cmd, args = {}) => {
    const r = await request('POST', '/__palox__/ipc',
      { 'Content-Type': 'application/json', Origin: door.origin, 'X-Palox-Token': token }, JSON.stringify({ id: 1, cmd, args }));
    return JSON.parse(r.body);
  };
  return { request, call };
}
