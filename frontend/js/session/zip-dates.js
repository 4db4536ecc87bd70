// Gives every entry of a zip archive (a workbook) a valid modification time. The spreadsheet
// library writes zeros there, which reads as the impossible date 1980-00-00; archivers and
// file managers show or reject that. Only the headers' time fields change: the entries' data
// and checksums stay as they are.

const END_OF_DIRECTORY = 0x06054b50;
const DIRECTORY_ENTRY = 0x02014b50;
const LOCAL_HEADER = 0x04034b50;

// The MS-DOS time and date words of a local time (two-second steps, years 1980 to 2107).
export function dosDateTime(date) {
  const year = Math.min(Math.max(date.getFullYear(), 1980), 2107);
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

// `bytes`: the archive (ArrayBuffer or a typed array), changed in place; answers it as a Uint8Array.
// An archive whose directory cannot be found is left as it is.
export function stampZipDates(bytes, date) {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes.buffer ?? bytes, bytes.byteOffset ?? 0, bytes.byteLength);
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  const { time, date: day } = dosDateTime(date);
  // The end record is the last 22 bytes unless the archive has a comment.
  let end = -1;
  for (let at = data.byteLength - 22; at >= Math.max(0, data.byteLength - 22 - 0xffff); at -= 1) {
    if (view.getUint32(at, true) === END_OF_DIRECTORY) { end = at; break; }
  }
  if (end < 0) return data;
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  for (let i = 0; i < count && at + 46 <= data.byteLength; i += 1) {
    if (view.getUint32(at, true) !== DIRECTORY_ENTRY) break;
    view.setUint16(at + 12, time, true);
    view.setUint16(at + 14, day, true);
    const local = view.getUint32(at + 42, true);
    if (local + 30 <= data.byteLength && view.getUint32(local, true) === LOCAL_HEADER) {
      view.setUint16(local + 10, time, true);
      view.setUint16(local + 12, day, true);
    }
    at += 46 + view.getUint16(at + 28, true) + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  return data;
}
