// The world region of a ping target: a cloud-region code in its host name wins; otherwise the
// place names in its location and service. A city is more specific than a state or country, so
// every region's city names are tried before any state or country name ("Seattle, Washington"
// is US-West even though "washington" is also a US-East name).

export const REGIONS = ['EU', 'US-East', 'US-West', 'Asia-Pacific', 'Other'];

const CODES = {
  'us-east': 'US-East', 'us-west': 'US-West', 'ca-central': 'Other', 'eu-west': 'EU', 'eu-central': 'EU', 'eu-north': 'EU',
  'eu-south': 'EU', 'ap-south': 'Asia-Pacific', 'ap-southeast': 'Asia-Pacific', 'ap-northeast': 'Asia-Pacific',
  'ap-east': 'Asia-Pacific', 'il-central': 'Other', 'sa-east': 'Other', 'me-south': 'Other', 'me-central': 'Other',
  'af-south': 'Other', 'cn-north': 'Asia-Pacific', 'cn-northwest': 'Asia-Pacific',
};

const CITIES = [
  ['US-East', ['new york', 'atlanta', 'miami', 'boston', 'chicago', 'montreal']],
  ['US-West', ['los angeles', 'san francisco', 'seattle', 'phoenix', 'denver']],
  ['EU', ['london', 'frankfurt', 'paris', 'stockholm', 'milan', 'amsterdam', 'luxembourg', 'brussels', 'zurich', 'warsaw',
    'madrid', 'helsinki', 'bucharest', 'vienna']],
  ['Asia-Pacific', ['tokyo', 'osaka', 'seoul', 'singapore', 'mumbai', 'sydney', 'melbourne', 'hong kong', 'taipei', 'jakarta',
    'beijing']],
];

const AREAS = [
  ['US-East', ['virginia', 'ohio', 'washington']],
  ['US-West', ['oregon', 'california']],
  ['EU', ['ireland', 'europe']],
  ['Asia-Pacific', ['japan', 'korea', 'india', 'australia', 'ningxia']],
];

const CODE_PATTERN = /\.([a-z]{2}-[a-z]+)-\d+\./;

export function classifyPingRegion({ address, location, service } = {}) {
  const match = CODE_PATTERN.exec(String(address ?? ''));
  if (match && CODES[match[1]]) return CODES[match[1]];
  const text = `${location ?? ''} ${service ?? ''}`.toLowerCase();
  for (const tier of [CITIES, AREAS]) {
    for (const [region, patterns] of tier) {
      if (patterns.some((p) => text.includes(p))) return region;
    }
  }
  return 'Other';
}
