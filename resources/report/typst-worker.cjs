// Typesets one report: reads a JSON request on stdin, answers one JSON line on stdout.
// Request: {template, inputs (JSON text), files: [{name, base64}], fonts: [path]}.
// Answer: {ok: true, pdf: base64} or {ok: false, stage: "inputs"|"compile"|"export", diagnostics: [...]}.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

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

function readStdin() {
  const chunks = [];
  let fd = 0;
  const buf = Buffer.alloc(1 << 20);
  for (;;) {
    let n;
    try { n = fs.readSync(fd, buf, 0, buf.length, null); } catch (e) {
      if (e.code === 'EAGAIN') continue;
      if (e.code === 'EOF') break;
      throw e;
    }
    if (n === 0) break;
    chunks.push(Buffer.from(buf.subarray(0, n)));
  }
  return Buffer.concat(chunks).toString('utf8');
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

function diagnosticsOf(compiler, err) {
  if (!err) return [];
  let list = [];
  try { list = compiler.fetchDiagnostics(err); } catch (_) { list = []; }
  if (!Array.isArray(list) || list.length === 0) list = err.shortDiagnostics || [];
  return describe(list);
}

function answer(obj) {
  process.stdout.write(JSON.stringify(obj) + '\n');
}

function main() {
  const request = JSON.parse(readStdin());
  const { NodeCompiler } = loadCompiler();
  const timing = {};
  let t = process.hrtime.bigint();
  const lap = (key) => {
    const now = process.hrtime.bigint();
    timing[key] = Number(now - t) / 1e6;
    t = now;
  };
  const fontBlobs = request.fonts.map((p) => fs.readFileSync(p));
  lap('fontsReadMs');
  let compiler;
  try {
    compiler = NodeCompiler.create({
      workspace: '/palox-report',
      fontArgs: [{ fontBlobs }],
      inputs: { payload: request.inputs },
    });
  } catch (e) {
    answer({ ok: false, stage: 'inputs', diagnostics: [{ severity: 'error', message: String(e && e.message || e), trace: [], hints: [] }] });
    return;
  }
  lap('fontsParsedMs');
  for (const f of request.files) compiler.mapShadow('/palox-report/' + f.name, Buffer.from(f.base64, 'base64'));
  const result = compiler.compile({ mainFileContent: request.template });
  const err = result.takeError();
  const doc = result.result;
  lap('compileMs');
  if (err || !doc) {
    answer({ ok: false, stage: 'compile', diagnostics: diagnosticsOf(compiler, err) });
    return;
  }
  let pdf;
  try {
    pdf = compiler.pdf(doc, { pdfTags: true });
  } catch (e) {
    answer({ ok: false, stage: 'export', diagnostics: [{ severity: 'error', message: String(e && e.message || e), trace: [], hints: [] }] });
    return;
  }
  lap('exportMs');
  timing.peakRssKb = process.resourceUsage().maxRSS;
  answer({ ok: true, pages: doc.numOfPages, timing, pdf: pdf.toString('base64') });
}

try {
  main();
} catch (e) {
  answer({ ok: false, stage: 'worker', diagnostics: [{ severity: 'error', message: String(e && e.stack || e), trace: [], hints: [] }] });
  process.exitCode = 1;
}
