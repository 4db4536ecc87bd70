// The world imagery that ships with the globe library (Natural Earth II, level 2 of its geodetic
// pyramid: 8 × 4 tiles of 256 px, rows counted from the south), put together once into one
// picture: as it is (latitude/longitude, for the globe) or redrawn into Web Mercator (the 2D maps).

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

// A blob URL of the world picture in `projection` ('geographic' or 'mercator'); made once per page.
export function worldImageryUrl(projection, doc = globalThis.document) {
  if (!made.has(projection)) {
    const picture = (async () => {
      const plain = await plainOf(doc);
      return blobUrl(projection === 'mercator' ? mercator(doc, plain) : plain);
    })();
    made.set(projection, picture);
    picture.catch(() => made.delete(projection));
  }
  return made.get(projection);
}
