// Fixtures and a controllable clock for the live telemetry tests.

import { EventBus } from '../../../frontend/js/core/event-bus.js';

export function fakeClock(start = 1_700_000_000_000) {
  let now = start;
  let nextId = 1;
  const timers = new Map();
  const clock = {
    now: () => now,
    setTimeout(fn, ms) {
      const id = nextId++;
      timers.set(id, { at: now + ms, fn });
      return id;
    },
    clearTimeout(id) {
      timers.delete(id);
    },
    setInterval() {
      return nextId++;
    },
    // Moves time on, firing due timers in order.
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, tm]) => tm.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
    },
  };
  return clock;
}

export function dishStatus({ id = 'ut01000000-00000000-abcdef01', hw = 'rev4_prod1', down = 120.5e6, up = 15.25e6, latency = 32.6, drop = 0, extra = {} } = {}) {
  return {
    apiVersion: '25',
    dishGetStatus: {
      deviceInfo: { id, hardwareVersion: hw, softwareVersion: '2024.10.13.mr44429', countryCode: 'GB', bootcount: 7 },
      deviceState: { uptimeS: '93784' },
      popPingDropRate: drop,
      downlinkThroughputBps: down,
      uplinkThroughputBps: up,
      popPingLatencyMs: latency,
      gpsStats: { gpsValid: true, gpsSats: 14 },
      ...extra,
    },
  };
}

// A live telemetry module wired to fakes: the invoked commands, the emitted bus events, the
// log lines and the announcements are recorded.
export async function liveUnderTest(createVozedudoz, { answers = {}, visible = true, t } = {}) {
  const clock = fakeClock();
  const bus = new EventBus();
  const calls = [];
  const logLines = [];
  const announced = [];
  const updates = [];
  const reconnects = [];
  const switches = [];
  const retexts = [];
  const emitted = [];
  const listeners = new Map();
  const originalEmit = bus.emit.bind(bus);
  bus.emit = (name, payload) => {
    emitted.push([name, payload]);
    originalEmit(name, payload);
  };
  const quiet = { log() {}, warn() {}, error() {} };
  const doc = { visibilityState: visible ? 'visible' : 'hidden', addEventListener() {}, getElementById: () => null };
  const live = createVozedudoz({
    invoke: async (name, args) => {
      calls.push([name, args]);
      const answer = answers[name];
      if (answer instanceof Error) throw answer.message;
      return typeof answer === 'function' ? answer(args) : answer ?? null;
    },
    listen: async (name, handler) => {
      listeners.set(name, handler);
      return () => {};
    },
    bus,
    t: t ?? ((key, values) => (values && typeof values === 'object' ? `${key}${JSON.stringify(values)}` : key)),
    announce: (message, priority) => announced.push([message, priority]),
    addLog: (level, message) => logLines.push([level, message]),
    settings: { pollMs: () => 1000, routerAbsent: () => false },
    strip: null,
    clock,
    document: doc,
    window: { addEventListener() {} },
    console: quiet,
  });
  live.init({}, {
    onVozedudozUpdate: (record) => updates.push(record ? { online: true, latency: record.latency } : null),
    onReconnect: () => reconnects.push(clock.now()),
    onTerminalSwitch: (id, hw) => switches.push([id, hw]),
    onRetext: (record) => retexts.push(record),
  });
  await live.startLiveVozedudoz();
  const fire = (name, payload) => listeners.get(name)({ event: name, payload });
  return { live, clock, bus, calls, logLines, announced, updates, reconnects, switches, retexts, emitted, fire, doc, listeners };
}

export const settle = () => new Promise((resolve) => setImmediate(resolve));
