// Files one after another on one kept-alive connection, as the page loads its ~370 modules and
// style sheets over a few connections: through the program's bridge, and the same bytes from a bare
// node server in the same run (the baseline). Prints both medians and their ratio.
//   node bench/shell/bridge/kept-alive.mjs [--rounds=N]   (PALOX_BIN: the program)
import http from 'node:http';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startHeadless } from '../../../tests/e2e/headless-palox.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const rounds = Number(process.argv.find((a) => a.startsWith('--rounds='))?.slice(9) ?? 5);
const tables = path.join(root, 'frontend/js/i18n/tables');
const files = readdirSync(tables, { withFileTypes: true }).filter((d) => d.isDirectory()).map((d) => d.name).flatMap((lang) =>
  readdirSync(path.join(tables, lang)).map((f) => `/js/i18n/tables/${lang}/${f}`));

const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
const get = (origin, target, headers = {}) => new Promise((resolve, reject) => {
  const req = http.request(origin + target, { headers, agent }, (res) => {
    const chunks = [];
    res.on('data', (d) => chunks.push(d));
    res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
  });
  req.on('error', reject);
  req.end();
});

// Each answer's milliseconds, over every file, `rounds` times.
async function measure(origin, headers) {
  const times = [];
  for (let r = 0; r < rounds; r++) {
    for (const f of files) {
      const started = performance.now();
      const answer = await get(origin, f, headers);
      if (answer.status !== 200) throw new Error(`${f}: ${answer.status}`);
      times.push(performance.now() - started);
    }
  }
  return times.sort((a, b) => a - b)[times.length >> 1];
}

const bare = http.createServer((req, res) => {
  const body = readFileSync(path.join(root, 'frontend', req.url));
  res.writeHead(200, { 'Content-Type': 'text/javascript', 'Content-Length': body.length });
  res.end(body);
});
await new Promise((ok) => bare.listen(0, '127.0.0.1', ok));
const palox = await startHeadless();
try {
  const ticket = await get(palox.main.origin, `${palox.main.path}?token=${palox.main.ticket}`);
  const cookie = ticket.headers['set-cookie'][0].split(';')[0];
  const baseline = await measure(`http://127.0.0.1:${bare.address().port}`, {});
  const bridge = await measure(palox.main.origin, { Cookie: cookie, 'Accept-Encoding': 'br, gzip' });
  console.log(`[kept-alive] ${files.length} files × ${rounds}: bare server median ${baseline.toFixed(2)} ms,`
    + ` bridge median ${bridge.toFixed(2)} ms = ${(bridge / baseline).toFixed(1)} × the bare server`);
} finally {
  await palox.stop();
  bare.close();
  agent.destroy();
}
