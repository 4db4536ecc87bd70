// The page side of the external GPS source: starts and stops it through the gps_* commands,
// turns each "gps:external" fix into "gps:update" on the bus, keeps a short log of raw
// sentences and runs a watchdog that reports a silent source stale, then lost.

export const STALE_MS = 10_000;
export const DROPPED_MS = 30_000;
export const LOG_CAPACITY = 200;
export const WATCHDOG_MS = 2_000;
const NUMERIC_KEYS = new Set(['baud_rate', 'tcp_port', 'udp_port', 'lat', 'lon']);
const BACKEND_EVENTS = ['gps:external', 'gps:checksum-error', 'gps:source-disconnected'];

// Accuracy in metres from the horizontal dilution: hdop × 5, one decimal.
export function hdopToAccuracy(hdop) {
  if (hdop === null || hdop === undefined || !Number.isFinite(Number(hdop))) return null;
  return Math.round(Number(hdop) * 5 * 10) / 10;
}

const finiteOrNull = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : null);

// The bus form of a back-end fix. An altitude, satellite count or heading of 0 goes on the
// bus as none.
export function toGpsUpdate(fix, activeType = null) {
  const altitude = finiteOrNull(fix.altitude);
  const satellites = finiteOrNull(fix.satellites);
  const heading = finiteOrNull(fix.heading);
  const knots = finiteOrNull(fix.speed_knots);
  return {
    lat: fix.latitude,
    lon: fix.longitude,
    alt: altitude === 0 ? null : altitude,
    accuracy: hdopToAccuracy(fix.hdop),
    satellites: satellites === 0 ? null : satellites,
    speed: knots === null ? null : knots * 1.852,
    heading: heading === 0 ? null : heading,
    source: fix.source_type || activeType,
  };
}

// The command configuration of a saved source entry.
export function toGpsSetSourceConfig(entry) {
  const config = { source_type: entry?.type };
  for (const [key, value] of Object.entries(entry?.config ?? {})) {
    config[key] = NUMERIC_KEYS.has(key) && value !== '' && value !== null && value !== undefined ? Number(value) : value;
  }
  return config;
}

export function createGeolocation({
  invoke, listen, bus, now = () => Date.now(),
  setInterval: startTimer = globalThis.setInterval, clearInterval: stopTimer = globalThis.clearInterval,
  getActiveEntry = () => null, console: log = console,
}) {
  let activeType = null;
  let lastFixAt = 0;
  let stale = false;
  let dropped = false;
  let watchdog = null;
  let unlisteners = null;
  const nmeaLog = [];

  const pushLog = (entry) => {
    if (nmeaLog.length >= LOG_CAPACITY) nmeaLog.shift();
    nmeaLog.push(entry);
  };

  const stopWatchdog = () => {
    if (watchdog !== null) stopTimer(watchdog);
    watchdog = null;
  };

  const lose = (sourceType) => {
    activeType = null;
    stale = false;
    bus.emit('gps:source-disconnected', { sourceType });
  };

  // Only a source that has delivered a fix can fall silent: a receiver still searching for
  // its first fix (a cold start takes minutes) is neither stale nor lost.
  const tick = () => {
    if (!activeType || !lastFixAt) return;
    const elapsed = now() - lastFixAt;
    if (elapsed > DROPPED_MS && !dropped) {
      dropped = true;
      const type = activeType;
      stopWatchdog();
      lose(type);
    } else if (elapsed > STALE_MS && !stale && !dropped) {
      stale = true;
      bus.emit('gps:stale', { sourceType: activeType, elapsed });
    }
  };

  const onExternal = (fix) => {
    if (!fix || fix.latitude === null || fix.latitude === undefined || fix.longitude === null || fix.longitude === undefined) return;
    lastFixAt = now();
    stale = false;
    dropped = false;
    pushLog({ time: lastFixAt, raw: fix.raw_sentence, source: fix.source_type, lat: fix.latitude, lon: fix.longitude, sats: fix.satellites, hdop: fix.hdop });
    bus.emit('gps:update', toGpsUpdate(fix, activeType));
    bus.emit('gps:external-update', fix);
  };

  const onChecksumError = (sentence) => {
    pushLog({ time: now(), raw: sentence, source: activeType, error: true });
  };

  const onDisconnected = (type) => {
    if (!activeType || type !== activeType) return;
    lose(type);
  };

  async function startGpsSource(config) {
    await invoke('gps_set_source', { config });
    activeType = config.source_type ?? config.sourceType ?? null;
    lastFixAt = 0;
    stale = false;
    dropped = false;
    nmeaLog.length = 0;
    stopWatchdog();
    watchdog = startTimer(tick, WATCHDOG_MS);
    bus.emit('gps:source-started', { sourceType: activeType });
  }

  async function stopGpsSource() {
    await invoke('gps_stop_source', {});
    stopWatchdog();
    const sourceType = activeType;
    activeType = null;
    stale = false;
    dropped = false;
    bus.emit('gps:source-stopped', { sourceType });
  }

  async function initGeolocation() {
    if (unlisteners) return;
    unlisteners = [];
    const handlers = { 'gps:external': onExternal, 'gps:checksum-error': onChecksumError, 'gps:source-disconnected': onDisconnected };
    // The shell hands each handler {event, payload}.
    for (const name of BACKEND_EVENTS) unlisteners.push(await listen(name, (event) => handlers[name](event?.payload)));
    const entry = getActiveEntry();
    if (entry) {
      try {
        await startGpsSource(toGpsSetSourceConfig(entry));
      } catch (error) {
        log.warn('[Geolocation] Auto-reconnect failed:', error);
      }
    }
  }

  async function disposeGeolocation() {
    stopWatchdog();
    for (const unlisten of unlisteners ?? []) {
      try { unlisten?.(); } catch { /* already gone */ }
    }
    unlisteners = null;
    if (activeType) await stopGpsSource();
  }

  return {
    initGeolocation,
    disposeGeolocation,
    startGpsSource,
    stopGpsSource,
    getActiveGpsSource: () => activeType,
    isGpsStale: () => stale,
    listSerialPorts: () => invoke('gps_list_serial_ports', {}),
    getNmeaLog: () => nmeaLog,
    // For the watchdog's tests and a page that wants an immediate check.
    tick,
  };
}

// The main module's answer to a lost source: with auto-fallback on, the next saved source
// (in list order, wrapping) that starts becomes the active one.
export function createAutoFallback({ geolocation, config, rerender = () => {}, console: log = console }) {
  return async function onSourceDisconnected({ sourceType } = {}) {
    log.warn(`[Geolocation] Source disconnected: ${sourceType}`);
    const settings = config.getGeolocation();
    if (!settings.autoFallback) {
      rerender();
      return;
    }
    const sources = Array.isArray(settings.sources) ? settings.sources : [];
    const activeIndex = sources.findIndex((s) => s?.id === settings.activeSourceId);
    for (let k = 1; k <= sources.length; k += 1) {
      const index = (((activeIndex + k) % sources.length) + sources.length) % sources.length;
      if (index === activeIndex) break;
      const entry = sources[index];
      config.setActiveGpsSourceId(entry.id);
      await config.saveConfig();
      try {
        await geolocation.startGpsSource(toGpsSetSourceConfig(entry));
        log.log(`[Geolocation] Fell back to: ${entry.name}`);
        rerender();
        return;
      } catch (error) {
        log.warn(`[Geolocation] Fallback to ${entry.name} failed:`, error);
      }
    }
    rerender();
  };
}
