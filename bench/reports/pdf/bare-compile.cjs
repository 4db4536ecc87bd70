// The baseline of the report benchmark: typesetting alone, in a warm process whose fonts are
// read and whose engine has compiled the report before. Reads a worker request (the bytes the
// program sends typst-worker.cjs) from the file named by argv[2] and prints, as one JSON line,
// the milliseconds of compile + PDF export per run:
//   fresh:  each run by a compiler made beforehand (not timed), as the worker does per report;
//   reused: each run by one compiler compiling the same document again (the engine's memo
//           answers most of it).
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const { NodeCompiler } = require(path.join(process.env.PALOX_NODE_MODULES, '@myriaddreamin/typst-ts-node-compiler'));
const raw = fs.readFileSync(process.argv[2]);
const runs = Number(process.argv[3] || 10);
const eol = raw.indexOf(10);
const header = JSON.parse(raw.subarray(0, eol).toString('utf8'));
const body = raw.subarray(eol + 1);
const fontBlobs = header.fonts.map((p) => fs.readFileSync(p));
const now = () => Number(process.hrtime.bigint()) / 1e6;

function made() {
  const c = NodeCompiler.create({ workspace: '/palox-report', fontArgs: [{ fontBlobs }] });
  let offset = 0;
  for (const f of header.files) {
    c.mapShadow('/palox-report/' + f.name, body.subarray(offset, offset + f.size));
    offset += f.size;
  }
  return c;
}

function compileAndExport(c) {
  const t = now();
  const result = c.compile({ mainFileContent: header.template, inputs: { payload: header.inputs } });
  const err = result.takeError();
  if (err) throw new Error(JSON.stringify(c.fetchDiagnostics(err)));
  c.pdf(result.result, { pdfTags: true });
  return now() - t;
}

for (let i = 0; i < 3; ++i) compileAndExport(made());  // warm
const fresh = [];
for (let i = 0; i < runs; ++i) {
  const c = made();
  fresh.push(compileAndExport(c));
}
const one = made();
compileAndExport(one);
const reused = [];
for (let i = 0; i < runs; ++i) reused.push(compileAndExport(one));
process.stdout.write(JSON.stringify({ fresh, reused }) + '\n');
