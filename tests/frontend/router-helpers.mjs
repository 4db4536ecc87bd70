// English look-ups for the router, devices and reboot tests, with {{name}} placeholders and
// _one/_other plurals, as the page's translation layer gives them.
import english from '../../frontend/js/i18n/tables/en/index.js';

export function t(key, options = {}) {
  const walk = (path) => path.split('.').reduce((node, part) => (node && typeof node === 'object' ? node[part] : undefined), english);
  let text = walk(key);
  if (text === undefined && typeof options.count === 'number') text = walk(`${key}_${options.count === 1 ? 'one' : 'other'}`);
  if (typeof text !== 'string') return key;
  return text.replace(/\{\{(\w+)\}\}/g, (_, name) => (options[name] === undefined ? `{{${name}}}` : String(options[name])));
}
