// The page's only door to the back end. The shell injects `window.__PALOX__` before any
// page script runs (GTK web view or the loopback transport); tests install a fake one.
//
//   __PALOX__.core.invoke(name, args) -> Promise   resolves with the command's value,
//                                                  rejects with its error text (a string)
//   __PALOX__.event.listen(name, handler) -> Promise<unlisten>
//                                                  handler receives { event, payload }
//   __PALOX__.window.getCurrentWindow() -> the calling window's handle (setTheme, ...)
//
// Plugin calls use the same invoke with "plugin:<plugin>|<command>" names.

function shell() {
  const g = globalThis.__PALOX__;
  if (!g || !g.core || typeof g.core.invoke !== 'function') {
    throw new Error('The application shell is not available');
  }
  return g;
}

export function invoke(name, args = {}) {
  try {
    return shell().core.invoke(name, args);
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

export function listen(name, handler) {
  try {
    return shell().event.listen(name, handler);
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

export function hasShell() {
  return Boolean(globalThis.__PALOX__ && globalThis.__PALOX__.core);
}

// The calling window's handle, or null when the shell has none; a throwing shell throws here.
export function currentWindow() {
  return globalThis.__PALOX__?.window?.getCurrentWindow?.() ?? null;
}

// True when the shell reports how each download of the page ended (the desktop window).
export function downloadsReported() {
  return globalThis.__PALOX__?.downloads?.reported === true;
}
