// Reading the two forms of "gps:update": an external fix {lat, lon, alt, accuracy, satellites,
// source} and the dish's location answer {…: {lla: {lat, lon, alt}, sigmaM}}.

const DISH_KEYS = ['dishGetLocation', 'dish_get_location', 'getLocation', 'get_location'];

const numberOrNull = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : null);

// {lat, lon, alt, accuracy, satellites, source} or null when no position is in it.
export function readGpsUpdate(payload) {
  let value = payload;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  if (!value || typeof value !== 'object') return null;
  const dish = DISH_KEYS.map((key) => value[key]).find((v) => v && typeof v === 'object');
  const holder = dish ?? (value.lla ? value : null);
  if (holder) {
    const lla = holder.lla ?? {};
    const lat = numberOrNull(lla.lat);
    const lon = numberOrNull(lla.lon);
    if (lat === null || lon === null) return null;
    return {
      lat, lon, alt: numberOrNull(lla.alt), accuracy: numberOrNull(holder.sigmaM ?? holder.sigma_m),
      satellites: null, source: 'starlink', dish: true,
    };
  }
  const lat = numberOrNull(value.lat);
  const lon = numberOrNull(value.lon);
  if (lat === null || lon === null) return null;
  return {
    lat, lon, alt: numberOrNull(value.alt), accuracy: numberOrNull(value.accuracy),
    satellites: numberOrNull(value.satellites), source: value.source || null, dish: false,
  };
}
