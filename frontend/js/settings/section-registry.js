// Sections of the settings view that other features fill. A feature registers its section's
// body here from its own module; the settings view mounts it into the section's panel when the
// view is wired, and shows only the panel's frame for sections nobody registered.
//
//   registerSettingsSection(id, mount)
//     mount(container, ctx) -> optional { refresh(), leave() }
//     ctx: { invoke, listen, bus, t, config }   (bridge calls, event bus, translator, config module)

const sections = new Map();

export function registerSettingsSection(id, mount) {
  if (typeof id !== 'string' || !id || typeof mount !== 'function') {
    throw new TypeError('registerSettingsSection needs a section id and a mount function');
  }
  sections.set(id, mount);
}

export function settingsSectionMount(id) {
  return sections.get(id) ?? null;
}

export function registeredSettingsSections() {
  return [...sections.keys()];
}

export function resetSettingsSectionsForTests() {
  sections.clear();
}
