// A fake of the maker's account service on 127.0.0.1 for the page's upload modules, and an
// invoke that carries the three upload commands to it the way the back end does (POST the
// payload as is, answer {success, error} or {success, bundleId, error}).
import { createServer } from 'node:http';

const PATHS = { submit_analytics: '/analytics/ingest', submit_diagnostics: '/diagnostics/submit', submit_firmware_snapshot: '/firmware/snapshot' };
const LIMITS = { '/analytics/ingest': 65_536, '/diagnostics/submit': 5_242_880, '/firmware/snapshot': 1_048_576 };

export async function startFakeAccountService() {
  const requests = [];
  const state = { status: 200, body: '{}' };
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      requests.push({ path: req.url, headers: req.headers, body: body.toString('utf8'), bytes: body.length });
      // The real service refuses a body over its limit.
      const status = body.length > (LIMITS[req.url] ?? 0) ? 413 : state.status;
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(state.body);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    requests,
    answer(status, body = '{}') { state.status = status; state.body = body; },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// invoke(name, args) for the upload commands; other commands go to `others`.
export function uploadInvoke(service, others = {}) {
  return async (name, args) => {
    const path = PATHS[name];
    if (!path) {
      const other = others[name];
      if (typeof other === 'function') return other(args);
      if (other !== undefined) return other;
      throw `Command ${name} not found`;
    }
    const headers = { 'Content-Type': 'application/json' };
    if (name === 'submit_diagnostics') headers['X-Device-Id'] = 'PLX-0123456789abcdef0123456789abcdef';
    let response;
    try {
      response = await fetch(service.base + path, { method: 'POST', headers, body: args.payload });
    } catch (error) {
      return JSON.stringify({ success: false, error: `Could not reach the server. (${error.message})` });
    }
    const text = await response.text();
    if (!response.ok) return JSON.stringify({ success: false, ...(name === 'submit_diagnostics' ? { bundleId: null } : {}), error: `Server returned an error (${response.status}).` });
    if (name !== 'submit_diagnostics') return JSON.stringify({ success: true, error: null });
    let bundleId = null;
    try {
      const parsed = JSON.parse(text);
      if (typeof parsed?.bundleId === 'string') bundleId = parsed.bundleId;
    } catch { /* not JSON */ }
    return JSON.stringify({ success: true, bundleId, error: null });
  };
}

// Timers that run only when a test says so.
export function manualTimers() {
  let next = 1;
  const pending = new Map();
  const add = (fn, ms, repeat) => { const id = next++; pending.set(id, { fn, ms, repeat }); return id; };
  return {
    setTimeout: (fn, ms) => add(fn, ms, false),
    setInterval: (fn, ms) => add(fn, ms, true),
    clearTimeout: (id) => pending.delete(id),
    clearInterval: (id) => pending.delete(id),
    // Runs every pending timer of that delay once (a timeout is then gone).
    async fire(ms) {
      const due = [...pending.entries()].filter(([, t]) => t.ms === ms);
      for (const [id, t] of due) {
        if (!t.repeat) pending.delete(id);
        await t.fn();
      }
      return due.length;
    },
    delays: () => [...pending.values()].map((t) => t.ms).sort((a, b) => a - b),
  };
}
