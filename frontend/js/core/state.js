// Path-keyed store of one nested object. Writes notify the exact path, then each ancestor
// (nearest first), then "*". Batches defer notification until the outermost batch ends.

function splitPath(path) {
  return String(path).split('.');
}

function isObject(value) {
  return typeof value === 'object' && value !== null;
}

export class State {
  constructor(initial = {}) {
    this._root = initial;
    this._subscribers = new Map();
    this._batchDepth = 0;
    this._pending = new Set();
  }

  get(path, fallback = undefined) {
    if (path === undefined || path === null || path === '') return this._root;
    let current = this._root;
    for (const segment of splitPath(path)) {
      if (!isObject(current)) return fallback;
      current = current[segment];
    }
    return current === undefined ? fallback : current;
  }

  set(path, value) {
    if (path === undefined || path === null || path === '') {
      console.error('[State] set() needs a path; use reset() to replace the root');
      return;
    }
    const segments = splitPath(path);
    const key = segments.pop();
    let current = this._root;
    for (const segment of segments) {
      if (!isObject(current[segment])) current[segment] = {};
      current = current[segment];
    }
    current[key] = value;
    this._notify(String(path));
  }

  update(path, partial) {
    const current = this.get(path);
    const base = current ? { ...current } : {};
    this.set(path, Object.assign(base, partial));
  }

  subscribe(path, callback) {
    const key = String(path);
    let set = this._subscribers.get(key);
    if (!set) {
      set = new Set();
      this._subscribers.set(key, set);
    }
    set.add(callback);
    let removed = false;
    return () => {
      if (removed) return;
      removed = true;
      const subs = this._subscribers.get(key);
      if (!subs) return;
      subs.delete(callback);
      if (subs.size === 0) this._subscribers.delete(key);
    };
  }

  batch(fn) {
    this._batchDepth += 1;
    try {
      return fn();
    } finally {
      this._batchDepth -= 1;
      if (this._batchDepth === 0) this._flush();
    }
  }

  reset(root = {}) {
    this._root = root;
    this._call('*', root);
  }

  getState() {
    return this._root;
  }

  _flush() {
    const paths = [...this._pending];
    this._pending.clear();
    for (const path of paths) this._dispatch(path);
  }

  _notify(path) {
    if (this._batchDepth > 0) {
      this._pending.add(path);
      return;
    }
    this._dispatch(path);
  }

  _dispatch(path) {
    this._call(path, this.get(path));
    const segments = splitPath(path);
    for (let n = segments.length - 1; n >= 1; n -= 1) {
      const ancestor = segments.slice(0, n).join('.');
      this._call(ancestor, this.get(ancestor));
    }
    this._call('*', this._root);
  }

  _call(path, value) {
    const subs = this._subscribers.get(path);
    if (!subs) return;
    for (const callback of [...subs]) {
      try {
        callback(value, path);
      } catch (error) {
        console.error(`[State] Error in subscriber for "${path}":`, error);
      }
    }
  }
}

export const state = new State({
  vozedudoz: {
    dishOnline: false,
    routerOnline: false,
    download: 0,
    upload: 0,
    latency: 0,
    dropRate: 0,
    power: 0,
    satellites: 0,
  },
  session: { recording: false, duration: 0, dataPoints: 0 },
  ui: { currentView: 'live', showRouteMap: false, privacyMode: false },
});
