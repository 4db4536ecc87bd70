#!/usr/bin/env node
// Writes the constellation data the front end ships: frontend/data/starlink.tle, a made-up but
// valid set of orbital elements (three-line sets with correct checksums) spread over the orbital
// shells, with a few not-yet-catalogued launches, and frontend/data/gateways.json, a list of
// ground stations written for this program. Deterministic: the same files on every run.
//   node tools/constellation-data/generate.mjs [OUT_DIR]
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const out = process.argv[2] ?? path.join(root, 'frontend/data');

let seed = 20261215;
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};

const MU = 398600.4418;
const EARTH_KM = 6378.137;
const revsPerDay = (altKm) => Math.sqrt(MU / (EARTH_KM + altKm) ** 3) * 86400 / (2 * Math.PI);

export function checksum(line68) {
  let sum = 0;
  for (const c of line68) {
    if (c >= '0' && c <= '9') sum += Number(c);
    else if (c === '-') sum += 1;
  }
  return sum % 10;
}

const fixed = (v, decimals, width) => v.toFixed(decimals).padStart(width, ' ');

function expForm(v) {
  if (!v) return ' 00000-0';
  let e = Math.floor(Math.log10(Math.abs(v))) + 1;
  let m = Math.round((Math.abs(v) / 10 ** e) * 100000);
  if (m >= 100000) { m = Math.round(m / 10); e += 1; }
  return `${v < 0 ? '-' : ' '}${String(m).padStart(5, '0')}${e >= 0 ? '+' : '-'}${Math.abs(e)}`;
}

function lines(sat) {
  const id = String(sat.norad % 100000).padStart(5, '0');
  const intl = `${String(sat.year % 100).padStart(2, '0')}${String(sat.launchNo).padStart(3, '0')}${sat.piece}`.padEnd(8, ' ');
  const epoch = `${String(sat.epochYear % 100).padStart(2, '0')}${sat.epochDay.toFixed(8).padStart(12, '0')}`;
  let l1 = `1 ${id}U ${intl} ${epoch}  .00001000  00000-0 ${expForm(sat.bstar)} 0  999`;
  let l2 = `2 ${id} ${fixed(sat.inc, 4, 8)} ${fixed(sat.raan, 4, 8)} ${String(Math.round(sat.ecc * 1e7)).padStart(7, '0')} `
    + `${fixed(sat.argp, 4, 8)} ${fixed(sat.ma, 4, 8)} ${fixed(sat.n, 8, 11)}${String(sat.rev).padStart(5, ' ')}`;
  l1 = l1.padEnd(68, ' ').slice(0, 68);
  l2 = l2.padEnd(68, ' ').slice(0, 68);
  return [l1 + checksum(l1), l2 + checksum(l2)];
}

// Shells: inclination, altitude, planes, satellites per plane.
const SHELLS = [
  { inc: 53.05, alt: 550, planes: 28, perPlane: 22 },
  { inc: 53.2, alt: 540, planes: 12, perPlane: 14 },
  { inc: 43.0, alt: 530, planes: 10, perPlane: 12 },
  { inc: 70.0, alt: 570, planes: 6, perPlane: 10 },
  { inc: 97.6, alt: 560, planes: 6, perPlane: 8 },
  { inc: 33.0, alt: 525, planes: 4, perPlane: 8 },
];
const EPOCH_YEAR = 2026;
const EPOCH_DAY = 340.5;

const sats = [];
let norad = 44700;
let launchNo = 10;
for (const shell of SHELLS) {
  for (let p = 0; p < shell.planes; p += 1) {
    if (p % 3 === 0) launchNo += 1;
    for (let s = 0; s < shell.perPlane; s += 1) {
      norad += 1;
      sats.push({
        name: `STARLINK-${norad - 43700}`, norad, year: 2020 + (launchNo % 6), launchNo, piece: String.fromCharCode(65 + (s % 26)),
        epochYear: EPOCH_YEAR, epochDay: EPOCH_DAY + random() * 2, bstar: 0.00001 + random() * 0.00004,
        inc: shell.inc + (random() - 0.5) * 0.02, raan: (360 / shell.planes) * p + random() * 0.5,
        ecc: 0.0001 + random() * 0.0002, argp: random() * 360, ma: ((360 / shell.perPlane) * s + p * 7) % 360,
        n: revsPerDay(shell.alt + (random() - 0.5) * 2), rev: Math.floor(1000 + random() * 30000),
      });
    }
  }
}
// Two recent launches not yet in the public catalogue, still close together in one plane.
for (const [group, count] of [[0, 22], [1, 21]]) {
  const raan = 40 + group * 95;
  for (let s = 0; s < count; s += 1) {
    norad += 1;
    sats.push({
      name: `STARLINK-${30000 + group * 100 + s}`, norad: 799500 + group * 100 + s, year: 2026, launchNo: 240 + group,
      piece: String.fromCharCode(65 + s), epochYear: EPOCH_YEAR, epochDay: EPOCH_DAY + 1.5, bstar: 0.0005,
      inc: 43.0, raan, ecc: 0.0002, argp: 90, ma: s * 0.9, n: revsPerDay(350), rev: 20 + group,
    });
  }
}

const tle = sats.map((sat) => [sat.name.padEnd(24, ' '), ...lines(sat)].join('\n')).join('\n') + '\n';

const STATIONS = [
  ['Lekki, NG', 6.44, 3.5], ['Punta Arenas, CL', -53.15, -70.91], ['Gravelines, FR', 50.99, 2.13],
  ['Goonhilly, GB', 50.05, -5.18], ['Chalfont Grove, GB', 51.62, -0.56], ['Aerzen, DE', 52.05, 9.26],
  ['Usingen, DE', 50.33, 8.53], ['Villenave, FR', 44.78, -0.57], ['Fucino, IT', 41.98, 13.6],
  ['Ibi, ES', 38.63, -0.57], ['Alfouvar, PT', 39.25, -8.73], ['Kaunas, LT', 54.9, 23.9],
  ['Elfordstown, IE', 51.95, -8.17], ['Tromso, NO', 69.65, 18.96], ['Warkworth, NZ', -36.43, 174.66],
  ['Awarua, NZ', -46.53, 168.38], ['Boorowa, AU', -34.44, 148.72], ['Merredin, AU', -31.48, 118.28],
  ['Bogantungan, AU', -23.65, 147.29], ['Broken Hill, AU', -31.95, 141.45], ['Tokyo, JP', 35.68, 139.69],
  ['Yamaguchi, JP', 34.18, 131.47], ['Manila, PH', 14.6, 120.98], ['Santiago, CL', -33.45, -70.67],
  ['Lima, PE', -12.05, -77.04], ['Bogota, CO', 4.71, -74.07], ['Queretaro, MX', 20.59, -100.39],
  ['Conrad, MT, US', 48.17, -111.95], ['Redmond, WA, US', 47.67, -122.12], ['Hawthorne, CA, US', 33.92, -118.35],
  ['Boca Chica, TX, US', 25.99, -97.18], ['Merrillan, WI, US', 44.45, -90.83], ['Greenville, PA, US', 41.4, -80.39],
  ['Hitterdal, MN, US', 46.98, -96.26], ['Loring, ME, US', 46.95, -67.89], ['Prosser, WA, US', 46.21, -119.77],
  ['Anchorage, AK, US', 61.22, -149.9], ['St. John\'s, CA', 47.56, -52.71], ['Saguenay, CA', 48.43, -71.07],
  ['Cabo Frio, BR', -22.88, -42.02], ['Manaus, BR', -3.12, -60.02], ['Nairobi, KE', -1.29, 36.82],
  ['Muallim, TR', 38.85, 35.42], ['Gaborone, BW', -24.65, 25.91], ['Maputo, MZ', -25.97, 32.57],
];
const band = (operational, up, down) => ({ numAntennas: operational ? 8 : 0, antennaSize: 1.47, uplinkGhz: up, downlinkGhz: down, minElevation: 25, operational });
const gateways = STATIONS.map(([town, lat, lng], i) => {
  const ka = i % 7 !== 3;
  const e = i % 4 === 0;
  return {
    town, notes: ka ? '' : 'planned', freq: ka && e ? 'Ka+E' : e ? 'E' : 'Ka',
    ka: band(ka, 28.5, 18.5), e: band(e, 81, 71), lat, lng,
    uuid: (0x1f00a000 + i * 0x3b1).toString(16).padStart(8, '0'),
  };
});

mkdirSync(out, { recursive: true });
writeFileSync(path.join(out, 'starlink.tle'), tle);
writeFileSync(path.join(out, 'gateways.json'), JSON.stringify(gateways, null, 1) + '\n');
console.log(`[constellation-data] ${sats.length} element sets, ${gateways.length} ground stations in ${out}`);
