// The page side of the shell: defines window.__PALOX__ before any page script runs.
// The shell puts window.__PALOX_INIT__ ({ label, transport, token, os }) in front of it.
(function () {
  'use strict';
  if (window.__PALOX__) return;
  const init = window.__PALOX_INIT__ || {};
  delete window.__PALOX_INIT__;
  const label = init.label || 'main';
  const pending = new Map();
  const listeners = new Map(); // event name -> Map(listener id -> handler)
  let nextCallId = 1;

  function settle(id, ok, value) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(typeof value === 'string' ? value : String(value));
  }

  function deliver(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const [id, handler] of [...handlers]) {
      try {
        handler({ event, id, payload });
      } catch (e) {
        console.error('[Shell] Event handler for ' + event + ' failed:', e);
      }
    }
  }

  let send;
  // Resolves once events can reach the page: a listener is registered only after it, so an
  // event sent right after a page's start-up is not lost to a stream still connecting.
  let streamReady = Promise.resolve();
  if (init.transport === 'webkit') {
    send = (id, cmd, args) =>
      window.webkit.messageHandlers.palox.postMessage(JSON.stringify({ id, cmd, args }));
  } else {
    send = (id, cmd, args) => {
      fetch('/__palox__/ipc', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Palox-Token': init.token },
        body: JSON.stringify({ id, cmd, args }),
      }).then(
        async (r) => {
          let body;
          try {
            body = await r.json();
          } catch (e) {
            body = { ok: false, error: 'invalid answer (status ' + r.status + ')' };
          }
          settle(id, body.ok === true, body.ok === true ? body.value : body.error);
        },
        (e) => settle(id, false, String(e)),
      );
    };
    const source = new EventSource('/__palox__/events?w=' + encodeURIComponent(init.token));
    // An error also lets listeners on: the stream reconnects by itself, and a call must not hang.
    streamReady = new Promise((resolve) => {
      source.addEventListener('open', resolve, { once: true });
      source.addEventListener('error', resolve, { once: true });
    });
    source.onmessage = (m) => {
      try {
        const d = JSON.parse(m.data);
        deliver(d.event, d.payload);
      } catch (e) {
        console.error('[Shell] Bad event:', e);
      }
    };
  }

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextCallId++;
      pending.set(id, { resolve, reject });
      try {
        send(id, String(cmd), args === undefined || args === null ? {} : args);
      } catch (e) {
        pending.delete(id);
        reject(e instanceof Error ? e.message : String(e));
      }
    });
  }

  async function listen(event, handler) {
    await streamReady;
    const id = await invoke('plugin:event|listen', { event, target: { kind: 'Any' } });
    let handlers = listeners.get(event);
    if (!handlers) {
      handlers = new Map();
      listeners.set(event, handlers);
    }
    handlers.set(id, handler);
    return () => {
      handlers.delete(id);
      return invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
    };
  }

  async function once(event, handler) {
    const unlisten = await listen(event, (e) => {
      unlisten();
      handler(e);
    });
    return unlisten;
  }

  const plugin = (name) => (cmd, args) => invoke('plugin:' + name + '|' + cmd, args);
  const fsCall = plugin('fs');
  const windowCall = (cmd, args) => invoke('plugin:window|' + cmd, Object.assign({ label }, args || {}));
  const currentWindow = Object.freeze({
    label,
    setTheme: (theme) => windowCall('set_theme', { value: theme === undefined ? null : theme }),
    theme: () => windowCall('theme'),
    startDragging: () => windowCall('start_dragging'),
    toggleMaximize: () => windowCall('internal_toggle_maximize'),
    isFullscreen: () => windowCall('is_fullscreen'),
    title: () => windowCall('title'),
  });
  const osInfo = init.os || {};
  const notificationCall = plugin('notification');

  window.__PALOX__ = Object.freeze({
    core: Object.freeze({ invoke }),
    event: Object.freeze({
      listen,
      once,
      emit: (event, payload) => invoke('plugin:event|emit', { event, payload }),
      emitTo: (target, event, payload) => invoke('plugin:event|emit_to', { target, event, payload }),
    }),
    app: Object.freeze({
      getVersion: () => invoke('plugin:app|version'),
      getName: () => invoke('plugin:app|name'),
      getIdentifier: () => invoke('plugin:app|identifier'),
      setTheme: (theme) => invoke('plugin:app|set_app_theme', { theme: theme === undefined ? null : theme }),
    }),
    window: Object.freeze({ getCurrentWindow: () => currentWindow, getCurrent: () => currentWindow }),
    fs: Object.freeze({
      BaseDirectory: Object.freeze({ AppData: 'AppData', AppLocalData: 'AppLocalData', AppCache: 'AppCache' }),
      readTextFile: (path, options) => fsCall('read_text_file', { path, options }),
      writeTextFile: (path, data, options) => fsCall('write_text_file', { path, data, options }),
      mkdir: (path, options) => fsCall('mkdir', { path, options }),
      exists: (path, options) => fsCall('exists', { path, options }),
      rename: (oldPath, newPath, options) => fsCall('rename', { oldPath, newPath, options }),
      remove: (path, options) => fsCall('remove', { path, options }),
      readDir: (path, options) => fsCall('read_dir', { path, options }),
    }),
    shell: Object.freeze({ open: (path) => invoke('plugin:shell|open', { path }) }),
    os: Object.freeze({
      platform: () => osInfo.platform,
      arch: () => osInfo.arch,
      family: () => osInfo.family,
      type: () => osInfo.os_type,
      version: () => osInfo.version,
      exeExtension: () => osInfo.exe_extension,
      eol: () => osInfo.eol,
      locale: () => invoke('plugin:os|locale'),
    }),
    notification: Object.freeze({
      isPermissionGranted: () => notificationCall('is_permission_granted'),
      requestPermission: () => notificationCall('request_permission'),
      sendNotification: (options) =>
        notificationCall('notify', { options: typeof options === 'string' ? { title: options } : options }),
    }),
    autostart: Object.freeze({
      enable: () => invoke('plugin:autostart|enable'),
      disable: () => invoke('plugin:autostart|disable'),
      isEnabled: () => invoke('plugin:autostart|is_enabled'),
    }),
    process: Object.freeze({ relaunch: () => invoke('plugin:process|restart') }),
    // In the desktop window the shell writes the page's downloads itself and tells how each
    // ended (event "download:finished"); a browser keeps its downloads to itself.
    downloads: Object.freeze({ reported: init.transport === 'webkit' }),
  });
  Object.defineProperty(window, '__PALOX_INTERNAL__', { value: Object.freeze({ settle, deliver }) });

  // The page's standard notification interface goes to the notification plugin.
  let permission = 'default';
  class ShellNotification {
    constructor(title, options) {
      const body = options && options.body;
      notificationCall('notify', { options: { title: String(title), body } }).catch((e) =>
        console.warn('[Shell] Notification failed:', e),
      );
    }
    static get permission() {
      return permission;
    }
    static requestPermission() {
      return notificationCall('request_permission').then((p) => (permission = p));
    }
  }
  if (label === 'main') {
    notificationCall('is_permission_granted')
      .then((granted) => {
        if (granted) permission = 'granted';
      })
      .catch(() => {});
  }
  Object.defineProperty(window, 'Notification', { value: ShellNotification, configurable: true, writable: true });

  // Drag regions: a press drags the window, a double press toggles maximisation.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const region = e.target.closest('[data-palox-drag-region]');
    if (!region || e.target.closest('button, a, input, select, textarea, [data-no-drag]')) return;
    e.preventDefault();
    const call = e.detail === 2 ? currentWindow.toggleMaximize() : currentWindow.startDragging();
    call.catch((err) => console.warn('[Shell] Window drag failed:', err));
  });
})();
