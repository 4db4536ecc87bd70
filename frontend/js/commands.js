// Wrappers of the back-end commands the page frame and start-up call. Results that the back
// end answers as JSON text are parsed here; a rejected call rejects with the same error text.

import { invoke } from './core/bridge.js';
import { jsonValue } from './core/json.js';

// call: the shell's invoke, or the one a module was given (so that its tests can fake it).
export async function invokeJson(name, args, call = invoke) {
  return jsonValue(await call(name, args));
}

// Answered as JSON text.
export const dishRequest = (command) => invokeJson('dish_request', { command });
export const routerRequest = (command) => invokeJson('router_request', { command });
export const listNetworkInterfaces = () => invokeJson('list_network_interfaces', {});
export const checkRoute = (address) => invokeJson('check_route', { address });
export const getDbStats = () => invokeJson('get_db_stats_cmd', {});
export const runRetentionCleanup = () => invokeJson('run_retention_cleanup_cmd', {});
export const vacuumDb = () => invokeJson('vacuum_db_cmd', {});
export const queryChartBackfill = (deviceId, fromTs, toTs) =>
  invokeJson('query_chart_backfill_cmd', { deviceId, fromTs, toTs });
export const queryChartBackfillBucketed = (deviceId, fromTs, toTs, bucketMs) =>
  invokeJson('query_chart_backfill_bucketed_cmd', { deviceId, fromTs, toTs, bucketMs });
export const queryChartArchive = (deviceId, fromTs, toTs, bucketMs) =>
  invokeJson('query_chart_archive_cmd', { deviceId, fromTs, toTs, bucketMs });
export const queryPingSamplesBucketed = (deviceId, fromTs, toTs, bucketMs) =>
  invokeJson('query_ping_samples_bucketed_cmd', { deviceId, fromTs, toTs, bucketMs });
export const fetchPublicIp = () => invokeJson('fetch_public_ip', {});
export const fetchTleData = () => invokeJson('fetch_tle_data', {});
export const submitDiagnostics = (payload) => invokeJson('submit_diagnostics', { payload });
export const submitAnalytics = (payload) => invokeJson('submit_analytics', { payload });
export const submitFirmwareSnapshot = (payload) => invokeJson('submit_firmware_snapshot', { payload });
export const collectFirmwareReport = (dish, router) => invokeJson('collect_firmware_report', { dish, router });

// Answered as they come.
export const isDishReachable = () => invoke('is_dish_reachable', {});
export const isRouterReachable = () => invoke('is_router_reachable', {});
export const resetChannels = () => invoke('reset_channels', {});
export const setMinimiseToTray = (enabled) => invoke('set_minimise_to_tray', { enabled });
export const setTrayTitle = (enabled) => invoke('set_tray_title', { enabled });
export const isTrayTitleSupported = () => invoke('is_tray_title_supported', {});
export const isAutostartLaunch = () => invoke('is_autostart_launch', {});
export const setGlanceIdentity = (terminalName) =>
  invoke('set_glance_identity', { terminalName: terminalName ? terminalName : null });
export const setGlanceStrings = (strings) => invoke('set_glance_strings', { strings });
export const setBindInterface = (iface) => invoke('set_bind_interface', { interface: iface });
export const setDeviceAddresses = (dishAddress, routerAddress) =>
  invoke('set_device_addresses', { dishAddress, routerAddress });
export const setConnectionTimeouts = (connectSecs, requestSecs) =>
  invoke('set_connection_timeouts', { connectSecs, requestSecs });
export const setCollectorRouterAbsent = (absent) => invoke('set_collector_router_absent', { absent });
export const setRetentionConfig = (days) => invoke('set_retention_config', { days });
export const exportDbBackup = () => invoke('export_db_backup_cmd', {});
export const setSessionRetentionConfig = (days) => invoke('set_session_retention_config', { days });
export const getDeviceId = () => invoke('get_device_id', {});
export const getSystemLocale = () => invoke('get_system_locale', {});
export const captureScreenshot = () => invoke('capture_screenshot', {});

// Fixed device requests.
export const rebootDish = () => dishRequest('reboot');
export const startRouterSpeedTest = () => routerRequest('start_speedtest');
