// The MQTT and Home Assistant panel: what it shows of the back end's answer, what it saves on a
// change, the checks that keep a wrong value from being saved, and the broker's state in words.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { brokerProblem, mountMqttSection, statusLines } from '../../frontend/js/mqtt/mqtt-section.js';
import { translate } from '../../frontend/js/i18n/translate.js';
import { TABLES } from '../../frontend/js/i18n/tables/index.js';

const tIn = (language) => (key, options) => translate(TABLES, [language, 'en'], key, options);
const t = tIn('en');

function setUp(answer = {}) {
  const { window } = new JSDOM('<div id="mount"></div>');
  const doc = window.document;
  const calls = [];
  let current = {
    enabled: false, broker: '', caFile: '', discoveryPrefix: 'homeassistant', stateIntervalSecs: 10, hasPassword: false,
    runBroker: null, status: { state: 'off', detail: '', broker: '' }, ...answer,
  };
  const invoke = async (name, args) => {
    calls.push([name, args]);
    if (name === 'set_mqtt_settings') current = { ...current, ...args.settings, runBroker: null };
    if (name === 'set_mqtt_password') current = { ...current, hasPassword: Boolean(args.password) };
    return current;
  };
  const timers = [];
  const section = mountMqttSection(doc.getElementById('mount'), {
    invoke, t, document: doc, console: { error: () => {} },
    setInterval: (fn) => { timers.push(fn); return timers.length; }, clearInterval: () => timers.splice(0),
  });
  const q = (id) => doc.getElementById(id);
  const change = (id, value) => {
    if (value !== undefined) q(id).value = value;
    q(id).dispatchEvent(new window.Event('change'));
  };
  return { doc, q, calls, section, change, timers, window };
}

const flush = () => new Promise((ok) => setTimeout(ok, 0));

test('shows the saved settings, never a password, and polls the state only while shown', async () => {
  const { q, section, timers } = setUp({ enabled: true, broker: 'mqtt://ha@broker:1883', hasPassword: true,
    runBroker: 'mqtt://other:1883', status: { state: 'connected', broker: 'mqtt://ha@broker:1883', lastPublishedAt: null } });
  await section.refresh();
  assert.equal(q('setting-mqtt-enabled').checked, true);
  assert.equal(q('setting-mqtt-broker').value, 'mqtt://ha@broker:1883');
  assert.equal(q('setting-mqtt-password').value, '');
  assert.equal(q('setting-mqtt-password').placeholder, 'A password is saved');
  assert.equal(q('setting-mqtt-forget-password').classList.contains('hidden'), false);
  assert.match(q('mqtt-run-broker').textContent, /--mqtt-broker is used: mqtt:\/\/other:1883/);
  assert.equal(q('mqtt-status').textContent, "Connected to mqtt://ha@broker:1883 \u00b7 waiting for the terminal's first answer");
  assert.equal(timers.length, 1);
  section.leave();
  assert.equal(timers.length, 0);
});

test('a change saves the whole record; a wrong value is marked, told and not saved', async () => {
  const { q, calls, section, change } = setUp();
  await section.refresh();
  q('setting-mqtt-broker').value = 'mqtt://ha@192.0.2.10:1884';
  q('setting-mqtt-interval').value = '30';
  q('setting-mqtt-enabled').checked = true;
  change('setting-mqtt-enabled');
  await flush();
  assert.deepEqual(calls.find(([n]) => n === 'set_mqtt_settings')[1].settings, {
    enabled: true, broker: 'mqtt://ha@192.0.2.10:1884', caFile: '', discoveryPrefix: 'homeassistant', stateIntervalSecs: 30,
  });
  const cases = [
    ['setting-mqtt-broker', 'mqtt://user:secret@broker', 'This broker address does not parse'],
    ['setting-mqtt-broker', 'broker:1883', 'This broker address does not parse'],
    ['setting-mqtt-broker', 'mqtt://broker:70000', 'This broker address does not parse'],
    ['setting-mqtt-broker', '', 'Give the broker address before turning MQTT on'],
    ['setting-mqtt-prefix', 'ha/#', 'The discovery prefix may hold only'],
    ['setting-mqtt-interval', '0', 'The state interval is a whole number'],
    ['setting-mqtt-interval', '2.5', 'The state interval is a whole number'],
    ['setting-mqtt-ca-file', 'ca.pem', 'Give the CA file with its full path'],
  ];
  for (const [id, value, says] of cases) {
    const before = calls.length;
    const good = q(id).value;
    change(id, value);
    await flush();
    assert.equal(calls.length, before, `${id}=${value} was saved`);
    assert.ok(q(id).classList.contains('!border-error'), id);
    assert.match(q('mqtt-problem').textContent, new RegExp(says.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')), value);
    change(id, good);
    await flush();
  }
});

test('leaving the broker field by clicking the switch saves both, in order, and the switch stays on', async () => {
  // The back end is slow to answer the first save: the second must neither overtake it nor be undone by it.
  const { window } = new JSDOM('<div id="mount"></div>');
  const doc = window.document;
  let stored = { enabled: false, broker: '', caFile: '', discoveryPrefix: 'homeassistant', stateIntervalSecs: 10,
    hasPassword: false, runBroker: null, status: { state: 'off', detail: '', broker: '' } };
  const saves = [];
  const answers = [];
  const invoke = async (name, args) => {
    if (name !== 'set_mqtt_settings') return stored;
    saves.push(args.settings);
    await new Promise((ok) => answers.push(ok));
    stored = { ...stored, ...args.settings };
    return stored;
  };
  const section = mountMqttSection(doc.getElementById('mount'), {
    invoke, t, document: doc, console: { error: () => {} }, setInterval: () => 1, clearInterval: () => {},
  });
  await section.refresh();
  const q = (id) => doc.getElementById(id);
  q('setting-mqtt-broker').value = 'mqtt://127.0.0.1:1883';
  q('setting-mqtt-broker').dispatchEvent(new window.Event('change'));
  await flush();
  q('setting-mqtt-enabled').checked = true;
  q('setting-mqtt-enabled').dispatchEvent(new window.Event('change'));
  await flush();
  assert.equal(saves.length, 1, 'the second save waits for the first');
  answers.shift()();
  await flush();
  assert.equal(q('setting-mqtt-enabled').checked, true, 'the first answer did not undo the switch');
  assert.equal(saves.length, 2);
  assert.deepEqual(saves.map((x) => [x.enabled, x.broker]), [[false, 'mqtt://127.0.0.1:1883'], [true, 'mqtt://127.0.0.1:1883']]);
  answers.shift()();
  await flush();
  assert.equal(stored.enabled, true);
  assert.equal(q('setting-mqtt-enabled').checked, true);
});

test('the password goes to the back end once and the field is emptied; forgetting sends none', async () => {
  const { q, calls, section, change } = setUp();
  await section.refresh();
  change('setting-mqtt-password', 's3cret');
  await flush(); await flush();
  assert.deepEqual(calls.filter(([n]) => n === 'set_mqtt_password'), [['set_mqtt_password', { password: 's3cret' }]]);
  assert.equal(q('setting-mqtt-password').value, '');
  q('setting-mqtt-forget-password').click();
  await flush(); await flush();
  assert.deepEqual(calls.filter(([n]) => n === 'set_mqtt_password').at(-1), ['set_mqtt_password', {}]);
});

test('every state of the broker is a sentence, in the interface language too', () => {
  const broker = 'mqtt://ha@b:1883';
  const cases = [
    [{ state: 'off' }, /^Off$/, 'muted'],
    [{ state: 'connecting', broker }, /^Connecting to mqtt:\/\/ha@b:1883/, 'muted'],
    [{ state: 'connected', broker, lastPublishedAt: Date.UTC(2026, 0, 1, 12, 0, 0) }, /^Connected to .*figures last published at/, 'success'],
    [{ state: 'unreachable', broker, detail: 'Connection refused', retryAt: Date.now() + 4000 }, /^Cannot reach .* next try in [34] s$/, 'error'],
    [{ state: 'silent', broker }, /accepted the connection but never answered it/, 'error'],
    [{ state: 'badLogin', broker }, /refused the user name or password/, 'error'],
    [{ state: 'refused', broker, detail: '2' }, /refused the connection \(code 2\)/, 'error'],
    [{ state: 'lost', broker }, /^The connection to .* was lost/, 'error'],
    [{ state: 'notBroker', broker, detail: 'it answered in HTTP, as a web server does', retryAt: Date.now() + 4000 },
      /^mqtt:\/\/ha@b:1883 answered, but not as an MQTT broker does · next try in [34] s$/, 'error'],
    [{ state: 'invalid', detail: 'x' }, /does not parse/, 'error'],
  ];
  for (const [status, text, kind] of cases) {
    const lines = statusLines(status, t, 'en');
    assert.match(lines.text, text, status.state);
    assert.equal(lines.kind, kind, status.state);
  }
  assert.equal(statusLines({ state: 'unreachable', broker, detail: 'Connection refused' }, t).detail, 'Connection refused');
  const ja = statusLines({ state: 'badLogin', broker }, tIn('ja'), 'ja');
  assert.equal(ja.text, `${broker} がユーザー名またはパスワードを拒否しました`);
  // The program's own words on how it answered are for the log, not a line in another language.
  const notBroker = statusLines({ state: 'notBroker', broker, detail: 'it answered in HTTP, as a web server does' }, tIn('ja'), 'ja');
  assert.deepEqual([notBroker.text, notBroker.detail], [`${broker} は応答しましたが、MQTT ブローカーとしての応答ではありません`, '']);
  assert.equal(brokerProblem('mqtts://[::1]:8883'), null);
});
