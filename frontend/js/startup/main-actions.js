// Page-wide actions of the main window that are not a view: the action banner, privacy (blur)
// mode, screenshots, the zoom keys and the page's visibility changes.

const BANNER_KINDS = ['banner-info', 'banner-success', 'banner-error', 'banner-warn'];
export const ZOOM_MIN = 80;
export const ZOOM_MAX = 150;
export const ZOOM_STEP = 5;
const PRIVACY_CLASS = 'privacy-mode';
const BLUR_PAINT_MS = 100;

// The transient banner at the top of the window. elements(): { banner, text }.
export function createActionBanner({ elements, clock = globalThis } = {}) {
  let timer = null;

  function cancel() {
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
  }

  function hide() {
    cancel();
    const { banner } = elements() ?? {};
    if (!banner) return;
    banner.classList.add('hidden');
    banner.setAttribute('hidden', '');
  }

  function show(text, { type = 'info', duration = 5000 } = {}) {
    cancel();
    const { banner, text: label } = elements() ?? {};
    if (!banner || !label) return;
    label.textContent = String(text ?? '');
    banner.classList.remove(...BANNER_KINDS);
    banner.classList.add(`banner-${type}`);
    banner.classList.remove('hidden');
    banner.removeAttribute('hidden');
    if (duration > 0) {
      timer = clock.setTimeout(() => {
        timer = null;
        hide();
      }, duration);
    }
  }

  return { show, hide };
}

// Clamps a zoom percentage to the allowed range; anything unreadable is 100.
export function clampZoom(percent) {
  const value = Number(percent);
  if (!Number.isFinite(value)) return 100;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round(value)));
}

// The zoom a key press asks for, or null when the key is not a zoom key.
export function zoomForKey(event, current) {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  if (event.key === '=' || event.key === '+') return clampZoom(current + ZOOM_STEP);
  if (event.key === '-') return clampZoom(current - ZOOM_STEP);
  if (event.key === '0') return 100;
  return null;
}

// deps: document, state, config { getUiScale, setUiScale, setPrivacyEnabled, saveConfig },
// banner (createActionBanner), t, invoke, rail(), countUsage(name), onScaleChanged(percent),
// sleep(ms), console.
export function createMainActions(deps) {
  const { state, config, banner, t, invoke } = deps;
  const doc = deps.document ?? globalThis.document;
  const log = deps.console ?? console;
  const rail = deps.rail ?? (() => null);
  const countUsage = deps.countUsage ?? (() => {});
  const onScaleChanged = deps.onScaleChanged ?? (() => {});
  const sleep = deps.sleep ?? ((ms) => new Promise((resolve) => setTimeout(resolve, ms)));
  let capturing = false;

  const root = () => doc.documentElement;
  const privacyOn = () => root().classList.contains(PRIVACY_CLASS);

  async function setPrivacy(enabled) {
    const on = Boolean(enabled);
    root().classList.toggle(PRIVACY_CLASS, on);
    state?.set?.('ui.privacyMode', on);
    rail()?.setPrivacyActive?.(on);
    config.setPrivacyEnabled(on);
    banner.show(t(on ? 'blur.enabled' : 'blur.disabled'), { type: 'info', duration: 2000 });
    await config.saveConfig();
  }

  async function captureScreenshot() {
    if (capturing) return false;
    capturing = true;
    const item = doc.querySelector('.rail-item[data-rail-action="take-screenshot"]');
    item?.classList.add('opacity-40', 'pointer-events-none');
    const addedBlur = !privacyOn();
    try {
      if (addedBlur) {
        root().classList.add(PRIVACY_CLASS);
        await sleep(BLUR_PAINT_MS);
      }
      try {
        const filename = await invoke('capture_screenshot', {});
        banner.show(t('screenshot.copiedToClipboard', { filename }), { type: 'success' });
        return true;
      } catch (error) {
        log.error('[Index] Screenshot failed:', error);
        banner.show(t('screenshot.failed'), { type: 'error' });
        return false;
      }
    } finally {
      if (addedBlur) root().classList.remove(PRIVACY_CLASS);
      item?.classList.remove('opacity-40', 'pointer-events-none');
      capturing = false;
    }
  }

  async function setZoom(percent) {
    const value = clampZoom(percent);
    root().style.zoom = String(value / 100);
    config.setUiScale(value);
    countUsage('scale_changed');
    onScaleChanged(value);
    await config.saveConfig();
    return value;
  }

  function onKeyDown(event) {
    const screenshotKey = (event.ctrlKey || event.metaKey) && event.shiftKey && (event.key === 'C' || event.key === 'c');
    if (screenshotKey) {
      event.preventDefault();
      event.stopPropagation();
      captureScreenshot();
      return;
    }
    const zoom = zoomForKey(event, config.getUiScale());
    if (zoom === null) return;
    // Consumed here, so the rail's one-key shortcuts ("0" is blur) do not also act on Ctrl+0.
    event.preventDefault();
    event.stopPropagation();
    setZoom(zoom);
  }

  // Installs the bus handlers and the keys; answers a function that removes the keys again.
  function install(bus) {
    bus.on('privacy:toggle', ({ enabled } = {}) => {
      setPrivacy(enabled).catch((error) => log.error('[Index] Failed to save privacy setting:', error));
    });
    bus.on('screenshot:capture', () => { captureScreenshot(); });
    bus.on('action:banner', ({ text, type, duration } = {}) => banner.show(text, { type, duration }));
    doc.addEventListener('keydown', onKeyDown, true);
    return () => doc.removeEventListener('keydown', onKeyDown, true);
  }

  return { install, setPrivacy, captureScreenshot, setZoom, onKeyDown, isCapturing: () => capturing };
}
