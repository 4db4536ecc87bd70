// Back-end answers and event payloads arrive as JSON text, or already parsed from a fake or the
// loopback shell.

// Throws on text that is not JSON, so a caller's catch shows the parser's own message.
export const jsonValue = (value) => (typeof value === 'string' ? JSON.parse(value) : value);

// For answers a caller only reads when they make sense: text that is not JSON, and nothing at
// all, are null.
export function jsonOrNull(value) {
  if (typeof value !== 'string') return value ?? null;
  try {
    return JSON.parse(value);
  } catch {
    return null;
  }
}
