// End to end with a real Mosquitto on a free loopback port: `palox --headless --mqtt-broker` on the
// fake terminal publishes Home Assistant's retained discovery configs and the fixture's figures; a
// broker killed and started again gets them again within 30 s; a broker that refuses the user or
// never answers, or a web server in its place, costs the page and the polling nothing, and Settings
// says in words what happened.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { once } from 'node:events';
import http from 'node:http';
import net from 'node:net';
import { userInfo } from 'node:os';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { createEnv, passSplash, skip as baseSkip, repo, SHOTS, until } from './splash-env.mjs';
import { skipUnless } from './needs.mjs';

const MOSQUITTO = '/usr/sbin/mosquitto';
const MOSQUITTO_SUB = '/usr/bin/mosquitto_sub';
const skip = baseSkip || skipUnless([[MOSQUITTO, 'mosquitto'], [MOSQUITTO_SUB, 'mosquitto_sub (mosquitto-clients)'],
  ['/usr/bin/mosquitto_passwd', 'mosquitto_passwd']]);

let env;
let terminal;
let fixture;
before(async () => {
  if (skip) return;
  env = await createEnv();
  fixture = JSON.parse(await readFile(join(repo, 'tools/fake-terminal/fixtures/dish.json'), 'utf8')).commands.get_status.answer.dishGetStatus;
  terminal = await env.startFakeTerminal();
});
after(async () => {
  for (const broker of brokers) broker.kill('SIGKILL');
  await env?.close();
});

async function freePort() {
  const server = net.createServer().listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

const brokers = [];
// A Mosquitto of its own on `port`, anonymous or with one user, plain or TLS; resolves once it listens.
async function startBroker(port, { user, tls } = {}) {
  const dir = env.tmp;
  // Run as root, Mosquitto would drop to its own user, which cannot read this test's private folder.
  const lines = [`listener ${port} 127.0.0.1`, 'persistence false', `user ${userInfo().username}`];
  if (user) {
    const file = join(dir, `passwd-${port}`);
    execFileSync('/usr/bin/mosquitto_passwd', ['-c', '-b', file, user.name, user.password]);
    lines.push('allow_anonymous false', `password_file ${file}`);
  } else {
    lines.push('allow_anonymous true');
  }
  if (tls) lines.push(`cafile ${tls.ca}`, `certfile ${tls.cert}`, `keyfile ${tls.key}`);
  const conf = join(dir, `mosquitto-${port}.conf`);
  await writeFile(conf, `${lines.join('\n')}\n`);
  const child = spawn(MOSQUITTO, ['-c', conf], { stdio: ['ignore', 'pipe', 'pipe'] });
  brokers.push(child);
  let said = '';
  child.stderr.on('data', (d) => { said += d; });
  child.stdout.on('data', (d) => { said += d; });
  child.on('exit', (code) => { if (code) console.log(`mosquitto on ${port} ended with ${code}: ${said}`); });
  await until(() => new Promise((ok) => {
    const socket = net.connect(port, '127.0.0.1', () => { socket.destroy(); ok(true); });
    socket.on('error', () => ok(false));
  }), `mosquitto on port ${port}`);
  return child;
}

// Every retained message and every publication under the topics for `seconds` (or until `done`).
async function subscribe(port, { seconds = 15, done = () => false } = {}) {
  const sub = spawn(MOSQUITTO_SUB, ['-h', '127.0.0.1', '-p', String(port), '-v', '-t', 'homeassistant/#', '-t', 'palox/#',
    '-W', String(seconds)], { stdio: ['ignore', 'pipe', 'pipe'] });
  const messages = new Map();
  let partial = '';
  sub.stdout.on('data', (chunk) => {
    const lines = (partial + chunk).split('\n');
    partial = lines.pop();
    for (const line of lines) {
      const space = line.indexOf(' ');
      messages.set(line.slice(0, space), line.slice(space + 1));
    }
    if (done(messages)) sub.kill('SIGTERM');
  });
  await once(sub, 'exit');
  return messages;
}

async function openMqttPanel(page) {
  if (!(await page.locator('#panel-settings').isVisible())) await page.locator('#tab-settings').click();
  await page.locator('.settings-nav-item[data-target="settings-connections"]').click();
  await page.waitForSelector('#setting-mqtt-broker');
}

const statusText = (page) => page.locator('#mqtt-status').textContent();

// The collector runs and the strip shows the fixture's latency: the broker's trouble reached neither.
async function assertPollingAndPageGoOn(page) {
  const status = JSON.parse(await page.evaluate(() => window.__PALOX__.core.invoke('get_collector_status', {})));
  assert.equal(status.running, true);
  assert.equal(status.deviceId, fixture.deviceInfo.id);
  await page.waitForFunction((want) => document.querySelector('#strip-latency [data-ref="value"]')?.textContent === want,
    fixture.popPingLatencyMs.toFixed(0), { timeout: 10_000 });
}

test('the retained configs and the states carry the terminal\'s figures, and come back after the broker restarts',
  { skip, timeout: 150_000 }, async () => {
    const port = await freePort();
    let broker = await startBroker(port);
    await env.writeConfig({ network: { dishAddress: terminal.dish, routerAddress: terminal.router, connectTimeoutSecs: 2,
      requestTimeoutSecs: 2, bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false } });
    // No page is opened before the figures are checked: the program polls on its own for MQTT.
    await env.startPalox(['--mqtt-broker', `mqtt://127.0.0.1:${port}`]);
    const node = fixture.deviceInfo.id;
    const stateOf = (messages) => [...messages].find(([topic]) => topic.endsWith(`/${node}/state`));
    let messages = new Map();
    await until(async () => {
      messages = await subscribe(port, { seconds: 3, done: (m) => stateOf(m) && m.size > 30 });
      return stateOf(messages) !== undefined;
    }, 'a state on the broker', 60_000);

    const config = JSON.parse(messages.get(`homeassistant/sensor/${node}/pop_latency/config`));
    assert.equal(config.unique_id, `palox_${node}_pop_latency`);
    assert.equal(config.unit_of_measurement, 'ms');
    assert.equal(config.device_class, 'duration');
    assert.deepEqual(config.device.identifiers, [`palox_${node}`]);
    assert.equal(config.device.model, fixture.deviceInfo.hardwareVersion);
    assert.equal(config.device.sw_version, fixture.deviceInfo.softwareVersion);
    assert.match(config.availability_topic, /^palox\/[0-9a-f]{16}\/availability$/);
    assert.equal(messages.get(config.availability_topic), 'online');
    assert.equal(JSON.parse(messages.get(`homeassistant/sensor/${node}/download/config`)).unit_of_measurement, 'Mbit/s');
    assert.equal(JSON.parse(messages.get(`homeassistant/sensor/${node}/power/config`)).unit_of_measurement, 'W');
    assert.equal(JSON.parse(messages.get(`homeassistant/sensor/${node}/obstruction/config`)).unit_of_measurement, '%');
    assert.equal(JSON.parse(messages.get(`homeassistant/binary_sensor/${node}/connected/config`)).device_class, 'connectivity');
    assert.equal(JSON.parse(messages.get(`homeassistant/binary_sensor/${node}/alert_is_heating/config`)).device_class, 'problem');

    const [, stateText] = stateOf(messages);
    const state = JSON.parse(stateText);
    assert.equal(state.connected, 'ON');
    assert.equal(state.pop_latency, fixture.popPingLatencyMs);
    assert.equal(state.download, Math.round(fixture.downlinkThroughputBps / 1e3) / 1e3);
    assert.equal(state.upload, Math.round(fixture.uplinkThroughputBps / 1e3) / 1e3);
    assert.equal(state.obstruction, fixture.obstructionStats.fractionObstructed * 100);
    assert.equal(state.ping_drop, fixture.popPingDropRate * 100);
    assert.equal(state.gps_satellites, fixture.gpsStats.gpsSats);
    assert.equal(state.alerts.is_heating, fixture.alerts.isHeating ? 'ON' : 'OFF');

    // Settings says so in words, and names the broker given for this run.
    const page = await env.openPage();
    await passSplash(page);
    await openMqttPanel(page);
    await until(async () => /^Connected to mqtt:\/\/127\.0\.0\.1:\d+/.test(await statusText(page)), 'the connected state in Settings');
    assert.match(await page.locator('#mqtt-run-broker').textContent(), /--mqtt-broker/);
    await page.screenshot({ path: join(SHOTS, 'mqtt-connected.png') });

    // The broker goes away; while it is away Settings says so.
    broker.kill('SIGKILL');
    await once(broker, 'exit');
    await until(async () => /lost|Cannot reach/.test(await statusText(page)), 'the lost connection in Settings', 15_000);
    broker = await startBroker(port);
    const back = Date.now();
    // A fresh broker keeps nothing: every config it holds was published again.
    const again = await subscribe(port, { seconds: 30, done: (m) => m.has(`homeassistant/sensor/${node}/pop_latency/config`) && stateOf(m) });
    assert.ok(again.has(`homeassistant/sensor/${node}/pop_latency/config`), 'configs published again within 30 s');
    assert.ok(stateOf(again), 'state published again within 30 s');
    assert.ok(Date.now() - back < 30_000);
    await until(async () => /^Connected to/.test(await statusText(page)), 'connected again in Settings');
    await page.close();
    await env.stopPalox();
  });

test('refused credentials and a silent broker: the page and the polling go on, and Settings words what happened',
  { skip, timeout: 150_000 }, async () => {
    const port = await freePort();
    await startBroker(port, { user: { name: 'ha', password: 'right-password' } });
    await env.writeConfig({ network: { dishAddress: terminal.dish, routerAddress: terminal.router, connectTimeoutSecs: 2,
      requestTimeoutSecs: 2, bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false } });
    // No password is saved: the broker refuses the user.
    await env.startPalox(['--mqtt-broker', `mqtt://ha@127.0.0.1:${port}`]);
    const page = await env.openPage();
    await passSplash(page);
    await openMqttPanel(page);
    await until(async () => /refused the user name or password/.test(await statusText(page)), 'the refusal in Settings', 30_000);
    assert.match(await statusText(page), /next try in \d+ s/);
    await assertPollingAndPageGoOn(page);

    // A server that takes the connection and never says a word: the bridge gives up on it and says so.
    const silent = net.createServer(() => {}).listen(0, '127.0.0.1');
    await once(silent, 'listening');
    const held = [];
    silent.on('connection', (socket) => held.push(socket));
    await page.fill('#setting-mqtt-broker', `mqtt://127.0.0.1:${silent.address().port}`);
    await page.locator('#setting-mqtt-enabled').check();
    await page.locator('#setting-mqtt-prefix').click();  // leaves the field: saved
    await until(async () => /accepted the connection but never answered it/.test(await statusText(page)),
      'the silent broker in Settings', 40_000).catch(async (error) => {
      throw new Error(`${error.message}; Settings said "${await statusText(page)}" and "${await page.locator('#mqtt-problem').textContent()}"`);
    });

    // Meanwhile the collector kept polling and the page kept its live figures.
    const answer = await page.evaluate(() => window.__PALOX__.core.invoke('get_mqtt_settings', {}));
    assert.equal(answer.status.state, 'silent');
    await assertPollingAndPageGoOn(page);
    await page.screenshot({ path: join(SHOTS, 'mqtt-silent.png') });

    // A wrong address is told in words and nothing is saved.
    await page.fill('#setting-mqtt-broker', 'mqtt://user:secret@broker');
    await page.locator('#setting-mqtt-prefix').click();
    await until(async () => page.locator('#mqtt-problem').isVisible(), 'the address problem');
    assert.match(await page.locator('#mqtt-problem').textContent(), /does not parse/);
    const stored = JSON.parse(await readFile(join(env.appData, 'mqtt.json'), 'utf8'));
    assert.equal(stored.broker, `mqtt://127.0.0.1:${silent.address().port}`);
    assert.ok(!JSON.stringify(stored).includes('secret'));

    // A web server on the port answers, but not as a broker does: said so, never as a broker out of reach.
    const web = http.createServer((request, response) => response.end('hello')).listen(0, '127.0.0.1');
    await once(web, 'listening');
    const webBroker = `mqtt://127.0.0.1:${web.address().port}`;
    await page.fill('#setting-mqtt-broker', webBroker);
    await page.locator('#setting-mqtt-prefix').click();
    await until(async () => (await statusText(page)).startsWith(`${webBroker} answered, but not as an MQTT broker does`),
      'the web server in Settings', 30_000).catch(async (error) => {
      throw new Error(`${error.message}; Settings said "${await statusText(page)}"`);
    });
    const said = env.paloxOutput().split('\n').filter((line) => line.includes('[MQTT]'));
    assert.ok(said.includes(`[MQTT] The address ${webBroker} answered, but not as an MQTT broker does: it answered in HTTP, as a web server does`),
      said.join('\n'));
    assert.ok(!said.some((line) => line.includes('Success')), said.join('\n'));
    await assertPollingAndPageGoOn(page);
    const setLanguage = (code) => page.evaluate((c) => import('/js/i18n/i18n.js').then((m) => m.changeLanguage(c)), code);
    await setLanguage('ja');
    await until(async () => (await statusText(page)).startsWith(`${webBroker} は応答しましたが、MQTT ブローカーとしての応答ではありません`),
      'the web server in Settings in Japanese', 10_000);
    assert.equal(await page.locator('#mqtt-status-detail').textContent(), '');
    await page.locator('#mqtt-status').scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(SHOTS, 'mqtt-not-broker-ja.png') });
    await setLanguage('en');
    web.close();

    for (const socket of held) socket.destroy();
    silent.close();
    await page.close();
    await env.stopPalox();
  });

test('saved settings with mqtts:// and a CA file connect at start with no page open, and only to a broker the CA vouches for',
  { skip: skip || skipUnless([['/usr/bin/openssl', 'openssl']]), timeout: 90_000 }, async () => {
    const dir = join(env.tmp, 'tls');
    await mkdir(dir, { recursive: true });
    const ssl = (...args) => execFileSync('/usr/bin/openssl', args, { cwd: dir, stdio: 'ignore' });
    ssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Test CA');
    ssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'broker.key', '-out', 'broker.csr', '-subj', '/CN=localhost');
    await writeFile(join(dir, 'ext'), 'subjectAltName=DNS:localhost\n');
    ssl('x509', '-req', '-in', 'broker.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'broker.pem',
      '-days', '2', '-extfile', 'ext');
    const port = await freePort();
    await startBroker(port, { tls: { ca: join(dir, 'ca.pem'), cert: join(dir, 'broker.pem'), key: join(dir, 'broker.key') } });
    await env.writeConfig({ network: { dishAddress: terminal.dish, routerAddress: terminal.router, connectTimeoutSecs: 2,
      requestTimeoutSecs: 2, bindInterfaceEnabled: false, bindInterface: 'en0', routerAbsent: false } });
    const settings = { enabled: true, broker: `mqtts://localhost:${port}`, caFile: join(dir, 'ca.pem'), discoveryPrefix: 'site-1/ha',
      stateIntervalSecs: 2 };
    await writeFile(join(env.appData, 'mqtt.json'), JSON.stringify(settings));
    await env.startPalox();
    const node = fixture.deviceInfo.id;
    const configTopic = `site-1/ha/sensor/${node}/pop_latency/config`;
    const sub = (extra) => new Promise((ok) => {
      const child = spawn(MOSQUITTO_SUB, ['-h', 'localhost', '-p', String(port), '--cafile', join(dir, 'ca.pem'), '-v',
        '-t', 'site-1/ha/#', '-C', '1', '-W', '5', ...extra], { stdio: ['ignore', 'pipe', 'ignore'] });
      let out = '';
      child.stdout.on('data', (d) => { out += d; });
      child.on('exit', () => ok(out));
    });
    let seen = '';
    await until(async () => { seen = await sub([]); return seen.startsWith(configTopic); }, 'the config under the own prefix', 60_000);
    await env.stopPalox();

    // The system's CA store does not vouch for this broker: nothing is published, and the reason is logged.
    await writeFile(join(env.appData, 'mqtt.json'), JSON.stringify({ ...settings, caFile: '', discoveryPrefix: 'other' }));
    await env.startPalox();
    await until(async () => /\[MQTT\] Could not reach the broker mqtts:\/\/localhost:\d+: A TLS error/.test(env.paloxOutput()),
      'the TLS refusal in the log', 30_000).catch((error) => {
      const said = env.paloxOutput().split('\n').filter((line) => line.includes('[MQTT]')).join('\n');
      throw new Error(`${error.message}; the program said:\n${said}`);
    });
    const other = await new Promise((ok) => {
      const child = spawn(MOSQUITTO_SUB, ['-h', 'localhost', '-p', String(port), '--cafile', join(dir, 'ca.pem'), '-v',
        '-t', 'other/#', '-W', '2'], { stdio: ['ignore', 'pipe', 'ignore'] });
      let out = '';
      child.stdout.on('data', (d) => { out += d; });
      child.on('exit', () => ok(out));
    });
    assert.equal(other, '');
    await env.stopPalox();
  });
