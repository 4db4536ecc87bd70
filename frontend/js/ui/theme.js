// Dark, light or system theme of the main window, remembered for the pre-paint script in
// local storage and kept in step with the native window frame.

import { eventBus } from '../core/event-bus.js';
import { currentWindow, hasShell, invoke } from '../core/bridge.js';

export const THEME_STORAGE_KEY = 'palox-theme';
const PREFERENCES = ['system', 'dark', 'light'];
const DARK_QUERY = '(prefers-color-scheme: dark)';
const TRANSITION_MS = 250;

const current = { preference: 'dark', resolved: 'dark' };
let media = null;
let mediaListener = null;

export function normalisePreference(preference) {
  return PREFERENCES.includes(preference) ? preference : 'system';
}

function systemMedia() {
  try {
    return typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
  } catch {
    return null;
  }
}

function resolve(preference) {
  if (preference !== 'system') return preference;
  const query = systemMedia();
  return query && !query.matches ? 'light' : 'dark';
}

function markPage(resolved) {
  const root = document.documentElement;
  root.classList.toggle('light', resolved === 'light');
  root.dataset.theme = resolved;
}

// The window's theme: "dark", "light", or null to follow the system.
function setNativeTheme(theme) {
  if (!hasShell()) return;
  try {
    const win = currentWindow();
    const request = win && typeof win.setTheme === 'function'
      ? win.setTheme(theme)
      : invoke('plugin:app|set_app_theme', { theme });
    Promise.resolve(request).catch((error) => console.warn('[Theme] Could not set the window theme:', error));
  } catch {
    // A shell without window theming keeps its frame as it is.
  }
}

export function readStoredPreference() {
  try {
    const value = localStorage.getItem(THEME_STORAGE_KEY);
    return PREFERENCES.includes(value) ? value : null;
  } catch (error) {
    console.warn('[Theme] Could not read stored preference:', error);
    return null;
  }
}

export function storePreference(preference) {
  try {
    localStorage.setItem(THEME_STORAGE_KEY, preference);
  } catch (error) {
    console.warn('[Theme] Could not persist preference:', error);
  }
}

function removeSystemListener() {
  if (media && mediaListener) media.removeEventListener('change', mediaListener);
  media = null;
  mediaListener = null;
}

function installSystemListener() {
  removeSystemListener();
  const query = systemMedia();
  if (!query || typeof query.addEventListener !== 'function') return;
  mediaListener = () => {
    if (current.preference !== 'system') return;
    const resolved = query.matches ? 'dark' : 'light';
    if (resolved === current.resolved) return;
    current.resolved = resolved;
    markPage(resolved);
    eventBus.emit('theme:change', { preference: current.preference, resolved });
  };
  media = query;
  media.addEventListener('change', mediaListener);
}

export function applyTheme(preference, { withTransition = true } = {}) {
  const normalised = normalisePreference(preference);
  if (normalised === 'system') setNativeTheme(null);
  const resolved = resolve(normalised);
  current.preference = normalised;
  current.resolved = resolved;
  if (withTransition) {
    const root = document.documentElement;
    root.classList.add('theme-transition');
    setTimeout(() => root.classList.remove('theme-transition'), TRANSITION_MS);
  }
  markPage(resolved);
  if (normalised === 'system') {
    installSystemListener();
  } else {
    setNativeTheme(resolved);
    removeSystemListener();
  }
  eventBus.emit('theme:change', { preference: normalised, resolved });
  return { preference: normalised, resolved };
}

export function initTheme(preference) {
  const chosen = PREFERENCES.includes(preference) ? preference : readStoredPreference() ?? 'dark';
  return applyTheme(chosen, { withTransition: false });
}

export function changeTheme(preference) {
  const normalised = normalisePreference(preference);
  storePreference(normalised);
  return applyTheme(normalised);
}

export function getTheme() {
  return { ...current };
}
