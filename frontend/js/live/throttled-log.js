// Error log that writes a repeated error once per window and counts the repeats.

export function createThrottledLog({ now = () => Date.now(), windowMs = 30_000, log = console } = {}) {
  const lastLogged = new Map();
  let suppressed = 0;

  return function logThrottled(prefix, error) {
    const text = error instanceof Error ? error.message : String(error ?? '');
    const key = prefix + text.slice(0, 50);
    const at = now();
    const last = lastLogged.get(key);
    if (last !== undefined && at - last < windowMs) {
      suppressed += 1;
      return false;
    }
    if (suppressed > 0) {
      log.warn(`[Vozedudoz] Suppressed ${suppressed} repeated error(s)`);
      suppressed = 0;
    }
    lastLogged.set(key, at);
    log.error(prefix, text);
    return true;
  };
}
