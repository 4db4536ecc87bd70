// One synchronous publish/subscribe bus of named events ("area:verb"), one payload each.

export class EventBus {
  constructor() {
    this._handlers = new Map();
  }

  on(event, handler) {
    let set = this._handlers.get(event);
    if (!set) {
      set = new Set();
      this._handlers.set(event, set);
    }
    set.add(handler);
    return () => this.off(event, handler);
  }

  once(event, handler) {
    const wrapper = (payload) => {
      this.off(event, wrapper);
      handler(payload);
    };
    wrapper.original = handler;
    return this.on(event, wrapper);
  }

  off(event, handler) {
    const set = this._handlers.get(event);
    if (!set) return;
    if (!set.delete(handler)) {
      // A handler registered through once() is held as its wrapper.
      for (const h of set) {
        if (h.original === handler) {
          set.delete(h);
          break;
        }
      }
    }
    if (set.size === 0) this._handlers.delete(event);
  }

  emit(event, payload) {
    const set = this._handlers.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      // Removed by an earlier handler of this same emit.
      if (!this._handlers.get(event)?.has(handler)) continue;
      try {
        handler(payload);
      } catch (error) {
        console.error(`[EventBus] Error in handler for "${event}":`, error);
      }
    }
  }

  clear(event) {
    if (event === undefined) this._handlers.clear();
    else this._handlers.delete(event);
  }

  listenerCount(event) {
    return this._handlers.get(event)?.size ?? 0;
  }
}

export const eventBus = new EventBus();
