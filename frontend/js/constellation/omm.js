// OMM records of the satellite-data service turned into classic two-line element sets.

export const SUPPLEMENTAL_FROM = 799500;

// Digits summed, 1 for every "-", modulo 10.
export function tleChecksum(line68) {
  let sum = 0;
  for (const c of line68) {
    if (c >= '0' && c <= '9') sum += c.charCodeAt(0) - 48;
    else if (c === '-') sum += 1;
  }
  return sum % 10;
}

// The TLE exponent form: 0.00028976 → " 28976-3".
export function tleExponent(value) {
  const v = Number(value);
  if (!v || !Number.isFinite(v)) return ' 00000-0';
  let e = Math.floor(Math.log10(Math.abs(v))) + 1;
  let m = Math.round((Math.abs(v) / 10 ** e) * 100000);
  if (m >= 100000) {
    m = Math.round(m / 10);
    e += 1;
  }
  if (m === 0) return ' 00000-0';
  return `${v < 0 ? '-' : ' '}${String(m).padStart(5, '0')}${e >= 0 ? '+' : '-'}${Math.abs(e)}`;
}

// An ISO date-time without a zone is UTC.
export function parseUtc(text) {
  if (typeof text !== 'string' || text === '') return NaN;
  const zoned = /(?:Z|[+-]\d\d:?\d\d)$/i.test(text) ? text : `${text}Z`;
  return Date.parse(zoned);
}

// "26079.40976852": two-digit year, day of year from 1.0 at midnight of 1 January.
export function tleEpoch(text) {
  const ms = parseUtc(text);
  if (!Number.isFinite(ms)) throw new Error(`bad EPOCH ${text}`);
  const date = new Date(ms);
  const year = date.getUTCFullYear();
  const day = (ms - Date.UTC(year, 0, 1)) / 86400000 + 1;
  return `${String(year % 100).padStart(2, '0')}${day.toFixed(8).padStart(12, '0')}`;
}

const num = (v, fallback) => {
  const n = Number(v);
  return v === undefined || v === null || v === '' || !Number.isFinite(n) ? fallback : n;
};
const angle = (v) => num(v, 0).toFixed(4).padStart(8, ' ');
const fit = (line) => {
  const body = line.padEnd(68, ' ').slice(0, 68);
  return body + tleChecksum(body);
};

export function catalogueNumber(record) {
  const n = Math.trunc(num(record.NORAD_CAT_ID, NaN));
  if (!Number.isFinite(n) || n < 0) throw new Error('no NORAD_CAT_ID');
  return n;
}

export function ommToLines(record) {
  const norad = catalogueNumber(record);
  const id = String(norad % 100000).padStart(5, '0');
  const cls = typeof record.CLASSIFICATION_TYPE === 'string' && record.CLASSIFICATION_TYPE ? record.CLASSIFICATION_TYPE[0] : 'U';
  const ndot = num(record.MEAN_MOTION_DOT, 0);
  const ndotText = `${ndot < 0 ? '-' : ' '}.${Math.abs(ndot).toFixed(8).split('.')[1]}`;
  const line1 = `1 ${id}${cls}${' '.repeat(10)}${tleEpoch(record.EPOCH)} ${ndotText} ${tleExponent(record.MEAN_MOTION_DDOT)} `
    + `${tleExponent(record.BSTAR)} ${Math.trunc(num(record.EPHEMERIS_TYPE, 0))} ${String(Math.trunc(num(record.ELEMENT_SET_NO, 999))).padStart(4, ' ')}`;
  const ecc = String(Math.round(num(record.ECCENTRICITY, 0) * 1e7)).padStart(7, '0');
  const line2 = `2 ${id} ${angle(record.INCLINATION)} ${angle(record.RA_OF_ASC_NODE)} ${ecc} ${angle(record.ARG_OF_PERICENTER)} `
    + `${angle(record.MEAN_ANOMALY)} ${num(record.MEAN_MOTION, 15).toFixed(8).padStart(11, ' ')}`
    + `${String(Math.trunc(num(record.REV_AT_EPOCH, 0))).padStart(5, ' ')}`;
  return [fit(line1), fit(line2)];
}

export function launchOf(objectId) {
  if (typeof objectId !== 'string') return null;
  const prefix = objectId.slice(0, 8);
  return /^\d{4}-\d{3}$/.test(prefix) ? prefix : null;
}

// TLE entries {name, norad_id, line1, line2, supplemental, launch}; a record that cannot be
// converted is skipped.
export function parseOMMJSON(records) {
  const out = [];
  for (const record of Array.isArray(records) ? records : []) {
    try {
      if (!record || typeof record !== 'object') continue;
      const norad = catalogueNumber(record);
      const [line1, line2] = ommToLines(record);
      out.push({
        name: typeof record.OBJECT_NAME === 'string' && record.OBJECT_NAME ? record.OBJECT_NAME : 'UNKNOWN',
        norad_id: String(norad),
        line1,
        line2,
        supplemental: norad >= SUPPLEMENTAL_FROM,
        launch: launchOf(record.OBJECT_ID),
      });
    } catch {
      // skipped
    }
  }
  return out;
}
