// Defaults of the settings record kept in config.json, and the marker colour table.

export const CONFIG_VERSION = 26;

export const DEFAULT_MARKERS = [
  { id: 'tunnel-in', label: 'Tunnel In', labelKey: 'session.marker.tunnelIn', color: 'amber' },
  { id: 'tunnel-out', label: 'Tunnel Out', labelKey: 'session.marker.tunnelOut', color: 'cyan' },
  { id: 'obstruction', label: 'Obstruction', labelKey: 'session.marker.obstruction', color: 'red' },
  { id: 'weather', label: 'Weather', labelKey: 'session.marker.weather', color: 'sky' },
  { id: 'speed-change', label: 'Speed Change', labelKey: 'session.marker.speedChange', color: 'orange' },
  { id: 'location', label: 'Location', labelKey: 'session.marker.location', color: 'green' },
  { id: 'note', label: 'Note', labelKey: 'session.marker.note', color: 'purple' },
  { id: 'speed-test', label: 'Speed Test', labelKey: 'session.marker.speedTest', color: 'blue' },
  { id: 'outage', label: 'Outage', labelKey: 'session.marker.outage', color: 'red' },
  { id: 'hardware-fault', label: 'Hardware Fault', labelKey: 'session.marker.hardwareFault', color: 'red' },
];

export const DEFAULT_IPERF_SERVERS = [
  { id: 'he-us', name: 'Hurricane Electric (US)', server: 'iperf.he.net', port: 5201, isDefault: true },
  { id: 'online-eu', name: 'Online.net (EU)', server: 'ping.online.net', port: 5209, isDefault: true },
  { id: 'leaseweb-de', name: 'Leaseweb Frankfurt (DE)', server: 'speedtest.fra1.de.leaseweb.net', port: 5201, isDefault: true },
];

export const DEFAULT_NOTIFICATIONS = {
  _seeded: true,
  enabled: true,
  onlyWhenInactive: true,
  connectivity: { offline: true, online: true },
  obstruction: { high: true },
  latency: { high: true },
  download: { slow: false },
  weather: { impact: true },
  session: { finished: true },
  thresholds: {
    obstructionPercent: 10,
    obstructionSustainSeconds: 300,
    latencyMs: 150,
    latencySustainSeconds: 120,
    downloadMbps: 10,
    downloadSustainSeconds: 60,
  },
  cooldowns: { obstructionMinutes: 60, latencyMinutes: 30 },
  timing: { onlineConfirmSeconds: 5 },
};

// Key order here is the key order of a fresh config.json.
const DEFAULTS = {
  version: CONFIG_VERSION,
  language: null,
  polling: { vozedudozMs: 1000, routerMs: 10000 },
  markers: DEFAULT_MARKERS,
  customPingTargets: [],
  pinnedPingTargets: [],
  weather: {
    enabled: false,
    locationSource: 'dish',
    manualLat: null,
    manualLon: null,
    lastFetchedAt: null,
    tempUnit: 'C',
    windUnit: 'mph',
  },
  session: { gpsPollingMs: 1000, scheduledSpeedTests: { enabled: false, intervalMinutes: 30 } },
  retention: { backgroundDays: 30, sessionDays: 0 },
  minimiseToTray: false,
  trayTitle: true,
  launchAtLogin: false,
  lastAlertsViewedAt: 0,
  appearance: { theme: 'dark' },
  network: {
    bindInterfaceEnabled: false,
    bindInterface: 'en0',
    dishAddress: '',
    routerAddress: '',
    connectTimeoutSecs: 5,
    requestTimeoutSecs: 10,
    routerAbsent: false,
  },
  notifications: DEFAULT_NOTIFICATIONS,
  iperfServers: DEFAULT_IPERF_SERVERS,
  myIperfServer: null,
  iperfHistory: [],
  showPublicIperfServers: true,
  devices: {},
  clientDevices: {},
  analytics: {
    enabled: false,
    consent_asked: false,
    consent_at: null,
    consent_version: null,
    lastFlushDate: null,
    install_id: null,
  },
  hardware_insights: {
    enabled: false,
    consent_asked: false,
    consent_at: null,
    consent_version: null,
    lastSubmitDate: null,
  },
  uiScale: 100,
  translationMode: false,
  language_set: false,
  starlinkPerformance: 'balanced',
  privacy: { enabled: false },
  geolocation: { mode: 'single', activeSourceId: null, autoFallback: false, sources: [] },
  location: { lat: null, lon: null, alt: null, source: null, promptDismissed: false },
};

export function deepCopy(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

// An independent copy: changes to it never reach the defaults.
export function defaultConfig() {
  return deepCopy(DEFAULTS);
}

export function defaultOf(key) {
  return deepCopy(DEFAULTS[key]);
}

export const MARKER_COLOURS = [
  ['emerald', '#10b981'],
  ['amber', '#f59e0b'],
  ['cyan', '#06b6d4'],
  ['red', '#ef4444'],
  ['sky', '#0ea5e9'],
  ['orange', '#f97316'],
  ['green', '#22c55e'],
  ['purple', '#a855f7'],
  ['pink', '#ec4899'],
  ['blue', '#3b82f6'],
  ['yellow', '#eab308'],
  ['indigo', '#6366f1'],
  ['teal', '#14b8a6'],
  ['rose', '#f43f5e'],
  ['gray', '#6b7280'],
].map(([name, hex]) => ({ name, className: `bg-${name}-500`, textClass: `text-${name}-500`, hex }));

const FALLBACK_COLOUR = MARKER_COLOURS.find((c) => c.name === 'gray');

export function markerColour(name) {
  return MARKER_COLOURS.find((c) => c.name === name) ?? FALLBACK_COLOUR;
}

// Spreadsheet cells take the hex without "#", in upper case.
export function markerColourSheetHex(name) {
  return markerColour(name).hex.slice(1).toUpperCase();
}
