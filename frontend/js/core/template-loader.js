// HTML fragments from ./templates/<group>/<name>.html, fetched on first use and kept in memory.

const BASE_PATH = './templates';
const cache = new Map();
const mounted = new Set();
const mounting = new Map();

function templateUrl(name) {
  return `${BASE_PATH}/${name}.html`;
}

export async function loadTemplate(name) {
  if (cache.has(name)) return cache.get(name);
  const url = templateUrl(name);
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`Template not found: ${url} (${response.status})`);
    const text = await response.text();
    cache.set(name, text);
    return text;
  } catch (error) {
    console.error(`[TemplateLoader] Failed to load template "${name}":`, error);
    throw error;
  }
}

export async function preloadTemplates(names) {
  await Promise.all(names.map((name) => loadTemplate(name)));
}

export function getCachedTemplate(name) {
  if (!cache.has(name)) {
    throw new Error(`Template "${name}" not in cache. Call loadTemplate() first.`);
  }
  return cache.get(name);
}

export function hasTemplate(name) {
  return cache.has(name);
}

export function createFragment(html) {
  const template = document.createElement('template');
  template.innerHTML = String(html).trim();
  return template.content;
}

export async function loadFragment(name) {
  return createFragment(await loadTemplate(name));
}

function mountedElement(name) {
  return document.getElementById(name.split('/').pop());
}

export async function mountTemplate(name, container = document.body) {
  if (mounted.has(name)) return mountedElement(name);
  // Two first openings that overlap share one mount, so the markup is appended once.
  if (mounting.has(name)) return mounting.get(name);
  const job = (async () => {
    const fragment = await loadFragment(name);
    const id = name.split('/').pop();
    const element = [...fragment.querySelectorAll('[id]')].find((el) => el.id === id) ?? null;
    container.appendChild(fragment);
    mounted.add(name);
    return element;
  })();
  mounting.set(name, job);
  try {
    return await job;
  } finally {
    mounting.delete(name);
  }
}

export function isTemplateMounted(name) {
  return mounted.has(name);
}
