// The front end's updater layer over the shell's updater plugin: one check, the download and
// install with progress reports, the restart. Shared by the update card and the hourly check.
//
//   checkForUpdate() -> { available, version?, notes?, date?, installNeeds? }   (rejects with the plugin's error)
//   installUpdate(onProgress({ percent, downloadedBytes, totalBytes })) -> resolves once installed
//   relaunchApp()

export const NO_PENDING_UPDATE = 'No update available. Call checkForUpdate() first.';

// A whole percentage within 0..100; 0 while the size is unknown.
export function progressPercent(received, total) {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.max(0, Math.round((received / total) * 100)));
}

const count = (value) => (Number.isFinite(value) && value > 0 ? value : 0);
const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));

export function createUpdater({ invoke, listen, hasShell, console: log = console, now = Date.now } = {}) {
  let pending = null;
  let channels = 0;
  // Channel ids differ between page loads, so a reloaded page never hears an old download.
  const channelBase = (now() % 1e12) * 1000;

  async function checkForUpdate() {
    if (!hasShell()) return { available: false };
    let record;
    try {
      record = await invoke('plugin:updater|check', {});
    } catch (error) {
      if (!errorText(error).includes('does not have any endpoints')) log.error('[Updater] Check failed:', error);
      throw error;
    }
    if (!record) return { available: false };
    pending = record;
    const result = { available: true, version: record.version, notes: record.body ?? '', date: record.date ?? '' };
    // A program the install step lacks (pkexec), named by the back end before any download.
    if (typeof record.installNeeds === 'string' && record.installNeeds) result.installNeeds = record.installNeeds;
    return result;
  }

  async function installUpdate(onProgress = () => {}) {
    const update = pending;
    if (!update) throw new Error(NO_PENDING_UPDATE);
    let total = 0;
    let received = 0;
    const report = (percent, downloadedBytes, totalBytes) => onProgress({ percent, downloadedBytes, totalBytes });
    const handle = (message) => {
      const data = message?.data ?? {};
      if (message?.event === 'Started') {
        total = count(data.contentLength);
        received = 0;
      } else if (message?.event === 'Progress') {
        received += count(data.chunkLength);
        report(progressPercent(received, total), received, total);
      } else if (message?.event === 'Finished') {
        report(100, total > 0 ? total : received, total > 0 ? total : received);
      }
    };
    // Events are handled in the order the back end numbered them.
    const waiting = new Map();
    let next = 0;
    const onEvent = ({ payload } = {}) => {
      if (!Number.isInteger(payload?.index)) return handle(payload);
      waiting.set(payload.index, payload);
      while (waiting.has(next)) {
        const message = waiting.get(next);
        waiting.delete(next);
        next += 1;
        handle(message);
      }
      return undefined;
    };
    const id = channelBase + (channels += 1);
    let unlisten = null;
    try {
      unlisten = await listen(`updater:channel-${id}`, onEvent);
      await invoke('plugin:updater|download_and_install', { rid: update.rid, onEvent: `__CHANNEL__:${id}` });
    } catch (error) {
      log.error('[Updater] Download/install failed:', error);
      throw error;
    } finally {
      if (typeof unlisten === 'function') Promise.resolve(unlisten()).catch(() => {});
    }
  }

  async function relaunchApp() {
    try {
      await invoke('plugin:process|restart', {});
    } catch (error) {
      log.error('[Updater] Relaunch failed:', error);
      throw error;
    }
  }

  return { checkForUpdate, installUpdate, relaunchApp, pendingUpdate: () => pending };
}

export { errorText };
