// Fixture start-up: a fake shell, a tiny bus, the shipped tables plus a small German one.
import { TABLES } from '/js/i18n/tables/index.js';
import { init, configureI18n, translatePage, changeLanguage, getCurrentLanguage } from '/js/i18n/i18n.js';
import de from './de.js';

const glanceCalls = [];
window.__PALOX__ = {
  core: {
    invoke(name, args) {
      if (name === 'get_system_locale') return Promise.resolve('en-GB');
      if (name === 'set_glance_strings') { glanceCalls.push(args.strings); return Promise.resolve(null); }
      return Promise.reject(`unknown command ${name}`);
    },
  },
};

const handlers = new Map();
const bus = {
  on(name, fn) { if (!handlers.has(name)) handlers.set(name, new Set()); handlers.get(name).add(fn); return () => handlers.get(name).delete(fn); },
  emit(name, payload) { for (const fn of handlers.get(name) ?? []) fn(payload); },
};
const events = [];
bus.on('i18n:languageChanged', (payload) => events.push(payload.language));

configureI18n({ tables: { ...TABLES, de } });
await init({ storedLanguage: null, bus });
translatePage(document.body);

window.fixture = { changeLanguage, getCurrentLanguage, events, glanceCalls };
document.body.dataset.ready = 'yes';
