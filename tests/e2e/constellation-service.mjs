// A local fake of the satellite-data service for the constellation checks: it serves the element
// sets of the shipped frontend/data/starlink.tle as OMM records. Catalogue numbers of 99500 and
// above in that file stand for objects not yet in the public catalogue (799500 + n in OMM).
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

// Software WebGL for the globe in headless Chromium.
export const GLOBE_ARGS = ['--headless', '--no-sandbox', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
  '--ignore-gpu-blocklist', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-quic'];

const field = (line, from, to) => line.slice(from - 1, to).trim();
const expValue = (text) => {
  const t = text.trim();
  if (!t) return 0;
  const m = t.match(/^([+-]?)(\d+)([+-]\d)$/);
  return m ? Number(`${m[1]}0.${m[2]}e${m[3]}`) : 0;
};

export function tleFileToOmm(text) {
  const lines = text.split('\n').filter((l) => l.length > 0);
  const records = [];
  for (let i = 0; i + 2 < lines.length + 1; i += 3) {
    const [name, l1, l2] = [lines[i], lines[i + 1], lines[i + 2]];
    if (!l1?.startsWith('1 ') || !l2?.startsWith('2 ')) continue;
    const catalogue = Number(field(l1, 3, 7));
    const norad = catalogue >= 99500 ? catalogue + 700000 : catalogue;
    const yy = Number(field(l1, 19, 20));
    const day = Number(field(l1, 21, 32));
    const epoch = new Date(Date.UTC(2000 + yy, 0, 1) + (day - 1) * 86400000).toISOString().replace('Z', '');
    const intl = field(l1, 10, 17);
    records.push({
      OBJECT_NAME: name.trim(), OBJECT_ID: `20${intl.slice(0, 2)}-${intl.slice(2, 5)}${intl.slice(5)}`, EPOCH: epoch,
      MEAN_MOTION: Number(field(l2, 53, 63)), ECCENTRICITY: Number(`0.${field(l2, 27, 33)}`), INCLINATION: Number(field(l2, 9, 16)),
      RA_OF_ASC_NODE: Number(field(l2, 18, 25)), ARG_OF_PERICENTER: Number(field(l2, 35, 42)), MEAN_ANOMALY: Number(field(l2, 44, 51)),
      EPHEMERIS_TYPE: Number(field(l1, 63, 63)), CLASSIFICATION_TYPE: field(l1, 8, 8), NORAD_CAT_ID: norad,
      ELEMENT_SET_NO: Number(field(l1, 65, 68)), REV_AT_EPOCH: Number(field(l2, 64, 68)), BSTAR: expValue(l1.slice(53, 61)),
      MEAN_MOTION_DOT: Number(l1.slice(33, 43).trim()), MEAN_MOTION_DDOT: expValue(l1.slice(44, 52)),
    });
  }
  return records;
}

export function shippedRecords(repo) {
  return tleFileToOmm(readFileSync(join(repo, 'frontend/data/starlink.tle'), 'utf8'));
}

// Resolves with {base, requests, close()}.
export function startSatelliteService(records) {
  const requests = [];
  const body = JSON.stringify(records);
  const server = createServer((req, res) => {
    requests.push(req.url);
    res.setHeader('content-type', 'application/json');
    if (req.url === '/starlink/metadata.json') res.end(JSON.stringify({ newest_epoch: '2026-12-07T12:00:00Z', record_count: records.length }));
    else if (req.url === '/starlink/current.json') res.end(body);
    else { res.statusCode = 404; res.end('{}'); }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    base: `http://127.0.0.1:${server.address().port}`, requests, close: () => new Promise((r) => server.close(r)),
  })));
}
