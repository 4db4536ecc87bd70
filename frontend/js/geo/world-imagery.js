// The world imagery that ships with the globe library (Natural Earth II, level 2 of its geodetic
// pyramid: 8 × 4 tiles of 256 px, rows counted from the south), put together once into one
// picture: as it is (latitude/longitude, for the globe) or redrawn into Web Mercator (the 2D maps),
// for the dark theme dimmed into the picture itself.

export const WORLD_IMAGERY_TILES = 'js/vendor/cesium/Assets/Textures/NaturalEarthII/2';
const TILE = 256;
const COLUMNS = 8;
const ROWS = 4;
export const MERCATOR_LIMIT = 85.0511287798;

// Latitude (degrees) at the middle of Mercator row `row` of `rows` covering ±MERCATOR_LIMIT.
export function mercatorRowLatitude(row, rows) {
  const y = Math.PI * (1 - (2 * (row + 0.5)) / rows);
  return (Math.atan(Math.sinh(y)) * 180) / Math.PI;
}

function loadImage(doc, src) {
  const Picture = doc?.defaultView?.Image ?? globalThis.Image;
  if (typeof Picture !== 'function') return Promise.reject(new Error('no image loader in this page'));
  return new Promise((resolve, reject) => {
    const image = new Picture();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`world imagery tile missing: ${src}`));
    image.src = src;
  });
}

async function mosaic(doc) {
  const tiles = [];
  for (let x = 0; x < COLUMNS; x += 1) {
    for (let y = 0; y < ROWS; y += 1) tiles.push(loadImage(doc, `${WORLD_IMAGERY_TILES}/${x}/${y}.jpg`).then((image) => ({ x, y, image })));
  }
  const loaded = await Promise.all(tiles);
  const plain = doc.createElement('canvas');
  plain.width = COLUMNS * TILE;
  plain.height = ROWS * TILE;
  const source = plain.getContext('2d');
  for (const { x, y, image } of loaded) source.drawImage(image, x * TILE, (ROWS - 1 - y) * TILE);
  return plain;
}

function mercator(doc, plain) {
  const out = doc.createElement('canvas');
  out.width = plain.width;
  out.height = plain.width;
  const target = out.getContext('2d');
  for (let row = 0; row < out.height; row += 1) {
    const sourceRow = ((90 - mercatorRowLatitude(row, out.height)) / 180) * plain.height;
    target.drawImage(plain, 0, Math.min(plain.height - 1, Math.max(0, Math.floor(sourceRow))), plain.width, 1, 0, row, out.width, 1);
  }
  return out;
}

// How the dark theme tones the imagery down.
export const DARK_IMAGERY = Object.freeze({ brightness: 0.75, saturate: 0.85 });

// RGBA pixels through brightness(b) then saturate(s), the sRGB matrices of the CSS filters of
// those names. Done once in the picture: a CSS filter on the 2D maps' 4096 px image was redone
// over all of it whenever anything near the map was repainted.
export function dimPixels(data, { brightness, saturate } = DARK_IMAGERY) {
  const s = saturate;
  const m = [
    0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s,
    0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s,
    0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s,
  ].map((v) => v * brightness);
  for (let i = 0; i < data.length; i += 4) {
    const r = data[i], g = data[i + 1], b = data[i + 2];
    data[i] = m[0] * r + m[1] * g + m[2] * b;
    data[i + 1] = m[3] * r + m[4] * g + m[5] * b;
    data[i + 2] = m[6] * r + m[7] * g + m[8] * b;
  }
  return data;
}

function dimmed(canvas) {
  const context = canvas.getContext('2d');
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height);
  dimPixels(pixels.data);
  context.putImageData(pixels, 0, 0);
  return canvas;
}

async function blobUrl(canvas) {
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.85));
  if (!blob) throw new Error('world imagery could not be encoded');
  return URL.createObjectURL(blob);
}

const made = new Map();
let plainMade = null;

function plainOf(doc) {
  plainMade ??= mosaic(doc);
  plainMade.catch(() => { plainMade = null; });
  return plainMade;
}

// A blob URL of the world picture in `projection` ('geographic' or 'mercator'), `dark` for the
// dark theme's Mercator maps; each made once per page.
export function worldImageryUrl(projection, doc = globalThis.document, { dark = false } = {}) {
  const key = dark && projection === 'mercator' ? 'mercator-dark' : projection;
  if (!made.has(key)) {
    const picture = (async () => {
      const plain = await plainOf(doc);
      if (projection !== 'mercator') return blobUrl(plain);
      const flat = mercator(doc, plain);
      return blobUrl(dark ? dimmed(flat) : flat);
    })();
    made.set(key, picture);
    picture.catch(() => made.delete(key));
  }
  return made.get(key);
}
