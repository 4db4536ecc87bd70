import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installShell } from './dom-env.mjs';

const shell = installShell();
const commands = await import('../../../frontend/js/commands.js');

// [wrapper, arguments, command, argument object, answer given, answer expected]
const JSON_CASES = [
  ['dishRequest', ['get_status'], 'dish_request', { command: 'get_status' }],
  ['routerRequest', ['get_status'], 'router_request', { command: 'get_status' }],
  ['listNetworkInterfaces', [], 'list_network_interfaces', {}],
  ['checkRoute', ['127.0.0.1'], 'check_route', { address: '127.0.0.1' }],
  ['getDbStats', [], 'get_db_stats_cmd', {}],
  ['runRetentionCleanup', [], 'run_retention_cleanup_cmd', {}],
  ['vacuumDb', [], 'vacuum_db_cmd', {}],
  ['queryChartBackfill', ['ut', 1, 2], 'query_chart_backfill_cmd', { deviceId: 'ut', fromTs: 1, toTs: 2 }],
  ['queryChartBackfillBucketed', ['ut', 1, 2, 3], 'query_chart_backfill_bucketed_cmd', { deviceId: 'ut', fromTs: 1, toTs: 2, bucketMs: 3 }],
  ['queryChartArchive', ['ut', 1, 2, 3], 'query_chart_archive_cmd', { deviceId: 'ut', fromTs: 1, toTs: 2, bucketMs: 3 }],
  ['queryPingSamplesBucketed', ['ut', 1, 2, 3], 'query_ping_samples_bucketed_cmd', { deviceId: 'ut', fromTs: 1, toTs: 2, bucketMs: 3 }],
  ['fetchPublicIp', [], 'fetch_public_ip', {}],
  ['fetchTleData', [], 'fetch_tle_data', {}],
  ['submitDiagnostics', ['{}'], 'submit_diagnostics', { payload: '{}' }],
  ['submitAnalytics', ['{}'], 'submit_analytics', { payload: '{}' }],
  ['submitFirmwareSnapshot', ['{}'], 'submit_firmware_snapshot', { payload: '{}' }],
  ['collectFirmwareReport', [true, false], 'collect_firmware_report', { dish: true, router: false }],
  ['rebootDish', [], 'dish_request', { command: 'reboot' }],
  ['startRouterSpeedTest', [], 'router_request', { command: 'start_speedtest' }],
];

const PLAIN_CASES = [
  ['isDishReachable', [], 'is_dish_reachable', {}],
  ['isRouterReachable', [], 'is_router_reachable', {}],
  ['resetChannels', [], 'reset_channels', {}],
  ['setMinimiseToTray', [true], 'set_minimise_to_tray', { enabled: true }],
  ['setTrayTitle', [false], 'set_tray_title', { enabled: false }],
  ['isTrayTitleSupported', [], 'is_tray_title_supported', {}],
  ['isAutostartLaunch', [], 'is_autostart_launch', {}],
  ['setGlanceIdentity', ['Roof'], 'set_glance_identity', { terminalName: 'Roof' }],
  ['setGlanceIdentity', [''], 'set_glance_identity', { terminalName: null }],
  ['setGlanceStrings', [{ a: 'b' }], 'set_glance_strings', { strings: { a: 'b' } }],
  ['setBindInterface', ['eth0'], 'set_bind_interface', { interface: 'eth0' }],
  ['setDeviceAddresses', ['127.0.0.1:9200', null], 'set_device_addresses', { dishAddress: '127.0.0.1:9200', routerAddress: null }],
  ['setConnectionTimeouts', [5, 10], 'set_connection_timeouts', { connectSecs: 5, requestSecs: 10 }],
  ['setCollectorRouterAbsent', [true], 'set_collector_router_absent', { absent: true }],
  ['setRetentionConfig', [30], 'set_retention_config', { days: 30 }],
  ['exportDbBackup', [], 'export_db_backup_cmd', {}],
  ['setSessionRetentionConfig', [0], 'set_session_retention_config', { days: 0 }],
  ['getDeviceId', [], 'get_device_id', {}],
  ['getSystemLocale', [], 'get_system_locale', {}],
  ['captureScreenshot', [], 'capture_screenshot', {}],
];

test('JSON-text wrappers send the table keys and parse the answer', async () => {
  for (const [wrapper, args, name, payload] of JSON_CASES) {
    shell.calls.length = 0;
    shell.answers[name] = '{"ok":[1,"x"]}';
    assert.deepEqual(await commands[wrapper](...args), { ok: [1, 'x'] }, wrapper);
    assert.deepEqual(shell.calls, [[name, payload]], wrapper);
  }
});

test('the other wrappers send the table keys and hand the answer back unchanged', async () => {
  for (const [wrapper, args, name, payload] of PLAIN_CASES) {
    shell.calls.length = 0;
    shell.answers[name] = '{"raw":true}';
    assert.equal(await commands[wrapper](...args), '{"raw":true}', wrapper);
    assert.deepEqual(shell.calls, [[name, payload]], wrapper);
  }
});

test('every command of the page frame is covered by the cases above', () => {
  const names = new Set([...JSON_CASES, ...PLAIN_CASES].map(([, , name]) => name));
  assert.equal(names.size, 36);
  const covered = new Set([...JSON_CASES, ...PLAIN_CASES].map(([wrapper]) => wrapper));
  assert.deepEqual(Object.keys(commands).filter((w) => !covered.has(w) && w !== 'invokeJson'), []);
});

test('a rejected call rejects with the same error text; bad JSON rejects too', async () => {
  shell.failures.check_route = 'invalid args `address` for command `check_route`: command check_route missing required key address';
  await assert.rejects(commands.checkRoute(), (e) => e === shell.failures.check_route);
  delete shell.failures.check_route;
  shell.answers.vacuum_db_cmd = '{"trunc';
  await assert.rejects(commands.vacuumDb(), SyntaxError);
});

test('invokeJson parses text answers of the given caller, passes other answers through and uses the shell without one', async () => {
  const answers = { text: '[1,{"a":null}]', object: { a: 1 }, none: null };
  const asked = [];
  const caller = async (name, args) => { asked.push([name, args]); return answers[name]; };
  assert.deepEqual(await commands.invokeJson('text', { x: 1 }, caller), [1, { a: null }]);
  assert.equal(await commands.invokeJson('object', {}, caller), answers.object);
  assert.equal(await commands.invokeJson('none', {}, caller), null);
  assert.deepEqual(asked, [['text', { x: 1 }], ['object', {}], ['none', {}]]);
  await assert.rejects(commands.invokeJson('x', {}, async () => { throw 'refused'; }), (e) => e === 'refused');
  shell.calls.length = 0;
  shell.answers.get_status_text = '{"up":true}';
  assert.deepEqual(await commands.invokeJson('get_status_text', {}), { up: true });
  assert.deepEqual(shell.calls, [['get_status_text', {}]]);
});
