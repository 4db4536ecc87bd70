// What each kind of position source is called and the icon that stands for it, shared by the
// strip's location card and the source cards of the settings.

// Source type → [label key, English label, icon].
export const SOURCE_LABELS = {
  serial: ['location.source.serial', 'USB GPS', '\u{1F50C}'],
  nmea_tcp: ['location.source.nmea_tcp', 'TCP', '\u{1F310}'],
  nmea_udp: ['location.source.nmea_udp', 'UDP', '\u{1F4E1}'],
  gpsd: ['location.source.gpsd', 'gpsd', '\u{1F6F0}'],
  starlink: ['location.source.starlink', 'Starlink', '\u{1F4E1}'],
  manual: ['location.source.manual', 'Manual', '\u{1F4CC}'],
  gps: ['location.source.gps', 'Saved', '\u{1F4BE}'],
};

const UNKNOWN_SOURCE_ICON = '\u{1F4CD}';

export function sourceTypeIcon(type) {
  return SOURCE_LABELS[type]?.[2] ?? UNKNOWN_SOURCE_ICON;
}

