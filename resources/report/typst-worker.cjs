// Typesets reports, one after another, for as long as the program keeps it: each request is
// answered by a compiler made for it alone (no files, inputs or document of an earlier report
// can reach it). The next compiler is made while the worker waits, so a report does not wait
// for the fonts to be parsed. Ends when its input closes (the program went) or after
// PALOX_WORKER_IDLE_MS without a request.
//
// Request: one JSON line {template, inputs (JSON text), fonts: [path], files: [{name, size}]},
// then the files' bytes one after another.
// Answer: one JSON line, {ok: true, pages, timing, pdfSize} followed by the PDF's bytes, or
// {ok: false, stage: "inputs"|"compile"|"export"|"worker", diagnostics: [...]}.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const WORKSPACE = '/palox-report';

function loadCompiler() {
  const name = '@myriaddreamin/typst-ts-node-compiler';
  try {
    return require(name);
  } catch (first) {
    // An installed copy next to the binary may sit outside the source tree.
    for (const dir of (process.env.PALOX_NODE_MODULES || '').split(path.delimiter).filter(Boolean)) {
      try { return require(path.join(dir, name)); } catch (_) { /* next */ }
    }
    throw first;
  }
}

function describe(list) {
  return (list || []).map((d) => ({
    severity: String(d.severity ?? 'error'),
    path: d.path ?? null,
    range: d.range ?? null,
    message: String(d.message ?? ''),
    trace: Array.isArray(d.trace) ? d.trace : [],
    hints: Array.isArray(d.hints) ? d.hints.map(String) : [],
  }));
}

function failure(stage, e) {
  return { ok: false, stage, diagnostics: [{ severity: 'error', message: String((e && (e.stack || e.message)) || e), trace: [], hints: [] }] };
}

function diagnosticsOf(compiler, err) {
  if (!err) return [];
  let list = [];
  try { list = compiler.fetchDiagnostics(err); } catch (_) { list = []; }
  if (!Array.isArray(list) || list.length === 0) list = err.shortDiagnostics || [];
  return describe(list);
}

let NodeCompiler = null;
// The font files' bytes, read once per list of paths; they are the same for every report.
let fontKey = null;
let fontBlobs = null;
// A compiler made ahead for the next report, never used yet.
let spare = null;

function fontsFor(paths) {
  const key = JSON.stringify(paths);
  if (key !== fontKey) {
    fontBlobs = paths.map((p) => fs.readFileSync(p));
    fontKey = key;
    spare = null;
  }
  return fontBlobs;
}

function newCompiler() {
  return NodeCompiler.create({ workspace: WORKSPACE, fontArgs: [{ fontBlobs }] });
}

function typeset(header, body) {
  const timing = {};
  let t = process.hrtime.bigint();
  const lap = (key) => {
    const now = process.hrtime.bigint();
    timing[key] = Number(now - t) / 1e6;
    t = now;
  };
  if (!NodeCompiler) NodeCompiler = loadCompiler().NodeCompiler;
  fontsFor(header.fonts);
  lap('fontsReadMs');
  let compiler = spare;
  spare = null;
  try {
    if (!compiler) compiler = newCompiler();
  } catch (e) {
    return { answer: failure('inputs', e) };
  }
  lap('fontsParsedMs');
  let offset = 0;
  for (const f of header.files) {
    compiler.mapShadow(WORKSPACE + '/' + f.name, body.subarray(offset, offset + f.size));
    offset += f.size;
  }
  let result;
  try {
    result = compiler.compile({ mainFileContent: header.template, inputs: { payload: header.inputs } });
  } catch (e) {
    return { answer: failure('inputs', e) };
  }
  const err = result.takeError();
  const doc = result.result;
  lap('compileMs');
  if (err || !doc) return { answer: { ok: false, stage: 'compile', diagnostics: diagnosticsOf(compiler, err) } };
  let pdf;
  try {
    pdf = compiler.pdf(doc, { pdfTags: true });
  } catch (e) {
    return { answer: failure('export', e) };
  }
  lap('exportMs');
  // Keeps the engine's memo of layouts from growing without bound across reports.
  try { compiler.evictCache(10); } catch (_) { /* only a cache */ }
  timing.peakRssKb = process.resourceUsage().maxRSS;
  return { answer: { ok: true, pages: doc.numOfPages, timing, pdfSize: pdf.length }, pdf };
}

// `then` runs once the answer has left the process.
function send(answer, pdf, then) {
  process.stdout.write(JSON.stringify(answer) + '\n');
  process.stdout.write(pdf || Buffer.alloc(0), then);
}

const idleMs = Number(process.env.PALOX_WORKER_IDLE_MS || 180000);
let idleTimer = null;
let ending = false;
function armIdle() {
  if (idleTimer) clearTimeout(idleTimer);
  idleTimer = setTimeout(() => process.exit(0), idleMs);
}

// What has arrived and not been served yet, kept as chunks so a large request is joined once.
let chunks = [];
let have = 0;
let header = null;
let bodySize = 0;

function joined() {
  if (chunks.length > 1) chunks = [Buffer.concat(chunks, have)];
  return chunks[0] || Buffer.alloc(0);
}

function take(n) {
  const all = joined();
  const part = all.subarray(0, n);
  chunks = n < all.length ? [all.subarray(n)] : [];
  have -= n;
  return part;
}

function serve() {
  for (;;) {
    if (!header) {
      const eol = joined().indexOf(10);
      if (eol < 0) return;
      const line = take(eol + 1);
      try {
        header = JSON.parse(line.subarray(0, eol).toString('utf8'));
        bodySize = header.files.reduce((n, f) => n + f.size, 0);
      } catch (e) {
        send(failure('worker', e));
        process.exit(1);
      }
    }
    if (have < bodySize) return;
    const body = take(bodySize);
    const request = header;
    header = null;
    let done;
    try {
      done = typeset(request, body);
    } catch (e) {
      done = { answer: failure('worker', e) };
    }
    // The next compiler is made while the program has nothing to ask, only after the PDF
    // is out (making it holds the worker for a while); dropped if the fonts change.
    send(done.answer, done.pdf, () => setImmediate(() => {
      if (ending || spare || !fontBlobs || !NodeCompiler) return;
      try { spare = newCompiler(); } catch (_) { spare = null; }
    }));
  }
}

armIdle();
process.stdin.on('data', (chunk) => {
  armIdle();
  chunks.push(chunk);
  have += chunk.length;
  // Only a whole header line or body is worth joining.
  if (header ? have >= bodySize : chunk.indexOf(10) >= 0) serve();
});
// Ends once the answers written so far have gone out; nothing more is started.
process.stdin.on('end', () => {
  ending = true;
  clearTimeout(idleTimer);
});
