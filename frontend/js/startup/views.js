// View switching and the one-time wiring of each view when its template arrives. Views whose
// modules are not part of the page yet register nothing here and simply show their panel.

export const VIEW_IDS = ['live', 'session', 'network', 'tools', 'devices', 'router', 'starlink', 'alerts', 'debug', 'export', 'settings'];

// hooks.enter[view](), hooks.leave[view](), hooks.wire[view](panel): supplied by the view modules.
// hooks.stopPingRefresh(), hooks.startPingRefresh(), hooks.onAlertsEntered()
export function createViews({ bus, announce = () => {}, t, rail = () => null, hooks = {}, document: doc = globalThis.document, console: log = console } = {}) {
  const page = { currentView: 'live', lastNonSettingsView: 'live' };
  const wiredViews = new Set();
  const enter = hooks.enter ?? {};
  const leave = hooks.leave ?? {};
  const wire = hooks.wire ?? {};

  const run = (what, fn, ...args) => {
    if (typeof fn !== 'function') return;
    try {
      const result = fn(...args);
      if (result && typeof result.catch === 'function') result.catch((error) => log.error(`[Index] ${what} failed:`, error));
    } catch (error) {
      log.error(`[Index] ${what} failed:`, error);
    }
  };

  function switchView(view) {
    run(`Leaving ${page.currentView}`, leave[page.currentView]);
    page.currentView = view;
    if (view !== 'settings') page.lastNonSettingsView = view;
    rail()?.setActive?.(view);
    bus.emit('view:change', { view });
    announce(t(`nav.${view}`), 'polite');
    if (view === 'network') run('Starting the ping refresh', hooks.startPingRefresh);
    else run('Stopping the ping refresh', hooks.stopPingRefresh);
    run(`Entering ${view}`, enter[view]);
    for (const id of ['session-bar', 'session-sidebar']) doc?.getElementById(id)?.classList.add('hidden');
  }

  function initView(view) {
    if (wiredViews.has(view)) return false;
    wiredViews.add(view);
    const panel = doc?.getElementById(`panel-${view}`) ?? doc?.getElementById(`view-${view}`);
    run(`Wiring ${view}`, wire[view], panel);
    return true;
  }

  return {
    switchView,
    initView,
    currentView: () => page.currentView,
    lastNonSettingsView: () => page.lastNonSettingsView,
    isWired: (view) => wiredViews.has(view),
  };
}
