// English texts of the frame until the translation layer is wired in. Same contract as the
// translation layer's t(): "{{name}}" placeholders, `count` picks "_one" / "_other", and an
// unknown key gives the key itself.

const ENGLISH = {
  'common.ok': 'OK',
  'common.cancel': 'Cancel',
  'common.close': 'Close',
  'common.actions': 'Actions',
  'dataTable.search': 'Search...',
  'dataTable.empty': 'No items to display',
  'dataTable.count_one': '{{count}} item',
  'dataTable.count_other': '{{count}} items',
  'dataTable.filtered_one': '{{count}} of {{total}} item',
  'dataTable.filtered_other': '{{count}} of {{total}} items',
  'strip.hardware': 'Hardware',
  'strip.software': 'Software',
  'strip.uptime': 'Uptime',
  'strip.wan': 'WAN',
  'strip.public': 'Public',
  'nav.live': 'Live Vozedudoz',
  'nav.session': 'Session',
  'nav.network': 'Ping Dashboard',
  'nav.tools': 'Network Tools',
  'nav.devices': 'Devices',
  'nav.router': 'Router',
  'nav.starlink': 'Starlink',
  'nav.alerts': 'Outages & Alerts',
  'nav.debug': 'Debug',
  'nav.blur': 'Blur Mode',
  'nav.screenshot': 'Screenshot',
  'nav.settings': 'Settings',
  'nav.export': 'Export',
};

let table = ENGLISH;

function fill(text, values) {
  return text.replace(/\{\{\s*(\w+)\s*\}\}/g, (whole, name) =>
    (values && values[name] !== undefined && values[name] !== null ? String(values[name]) : whole));
}

export function t(key, values = {}) {
  let text;
  if (values && typeof values.count === 'number') {
    const form = values.count === 1 ? 'one' : 'other';
    text = table[`${key}_${form}`] ?? table[`${key}_other`];
  }
  text ??= table[key] ?? key;
  return fill(text, values);
}

// Lets the translation layer (or a test) supply another table with the same keys.
export function setTextTable(next) {
  table = next ? { ...ENGLISH, ...next } : ENGLISH;
}
