// Page elements by name: a fixed set looked up at once, the rest looked up on first use and
// kept once found (an element that does not exist yet is looked up again next time).

export function createElementRegistry({ fixed = {}, lazy = {}, document: doc = globalThis.document } = {}) {
  const found = new Map();
  for (const [name, id] of Object.entries(fixed)) {
    const el = doc.getElementById(id);
    if (el) found.set(name, el);
  }
  const ids = { ...fixed, ...lazy };
  return {
    get(name) {
      if (found.has(name)) return found.get(name);
      const id = ids[name];
      const el = id ? doc.getElementById(id) : null;
      if (el) found.set(name, el);
      return el ?? null;
    },
  };
}
