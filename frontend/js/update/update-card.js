// The update card of the About section and the update steps around it: the manual check, the
// install with its progress bar, the restart, the background check's banner and notification,
// and the card showing the update a background check found.

import { serviceFailureOrText } from '../core/service-failure.js';
import { formatReleaseNotes } from './release-notes.js';
import { writePlainText, writeText } from '../i18n/bind.js';
import { LANGUAGE_CHANGED } from '../core/language-change.js';

export const CARD_STATES = ['idle', 'checking', 'uptodate', 'available', 'downloading', 'ready', 'error'];
export const UP_TO_DATE_MS = 5000;

const CARD_HTML = `
<div class="update-card">
  <div id="update-idle" class="update-state">
    <span class="update-line" data-i18n="settings.about.updateCheck">Check for a newer version of Palox</span>
    <button type="button" id="btn-check-update" class="btn btn-secondary" data-i18n="settings.about.checkForUpdates">Check for Updates</button>
  </div>
  <div id="update-checking" class="update-state hidden">
    <span class="update-spinner" aria-hidden="true"></span>
    <span data-i18n="settings.about.checking">Checking for updates...</span>
  </div>
  <div id="update-uptodate" class="update-state hidden">
    <span class="update-tick" aria-hidden="true">&#10003;</span>
    <span data-i18n="settings.about.upToDate">Palox is up to date</span>
  </div>
  <div id="update-available" class="update-state update-state-column hidden">
    <div class="update-available-head">
      <span data-i18n="settings.about.updateAvailable">Update available</span>
      <span id="update-available-version" class="update-version-badge"></span>
    </div>
    <div id="update-available-notes" class="update-notes"></div>
    <p id="update-install-needs" class="update-install-needs" hidden></p>
    <div class="update-actions">
      <a class="update-notes-link" target="_blank" rel="noopener noreferrer" data-i18n="settings.about.viewReleaseNotes">View full release notes</a>
      <button type="button" id="btn-download-update" class="btn btn-primary" data-i18n="settings.about.downloadInstall">Download &amp; Install</button>
    </div>
  </div>
  <div id="update-downloading" class="update-state update-state-column hidden">
    <span data-i18n="settings.about.downloading">Downloading update...</span>
    <div class="update-progress"><div id="update-progress-bar" class="update-progress-bar" style="width: 0%"></div></div>
    <span id="update-progress-text" class="update-progress-text">0%</span>
  </div>
  <div id="update-ready" class="update-state hidden">
    <span data-i18n="settings.about.readyRelaunch">Update installed. Restart to apply.</span>
    <button type="button" id="btn-relaunch" class="btn btn-primary" data-i18n="settings.about.restart">Restart Now</button>
  </div>
  <div id="update-error" class="update-state update-state-column hidden">
    <strong id="update-error-heading" data-i18n="settings.about.updateError">Update check failed</strong>
    <span id="update-error-detail" class="update-error-detail"></span>
    <button type="button" id="btn-retry-update" class="btn btn-secondary" data-i18n="settings.about.retry">Retry</button>
  </div>
</div>`;

// deps: { updater, t, bus, addLog(level, message), notify(kind, title, body), releaseNotesUrl,
//         document, setTimeout, clearTimeout, console }
export function createUpdateCard(deps) {
  const { updater, t } = deps;
  const doc = deps.document ?? globalThis.document;
  const later = deps.setTimeout ?? globalThis.setTimeout;
  const log = deps.console ?? console;
  const addLog = deps.addLog ?? (() => {});
  const notify = deps.notify ?? (() => {});
  const found = { version: null, notes: '', installNeeds: null };
  let showOnOpen = false;
  let cardState = 'idle';
  let serial = 0; // counts the card's state changes
  let root = null;
  let shownError = null; // the failure the card shows, worded again at a change of language

  const el = (id) => root?.querySelector(`#${id}`) ?? doc.getElementById(id);
  // A failure of the update service in the interface language; the updater's own sentences as
  // they are.
  const errorText = (error) => serviceFailureOrText(error, t);

  function setUpdateCardState(state) {
    cardState = state;
    serial += 1;
    for (const name of CARD_STATES) el(`update-${name}`)?.classList.toggle('hidden', name !== state);
  }

  function showBanner(version) {
    const text = doc.getElementById('update-banner-text');
    if (text) writeText(text, 'update.versionAvailable', { version }, t);
    doc.getElementById('update-banner')?.classList.remove('hidden');
  }

  function remember(result) {
    found.version = result.version;
    found.notes = result.notes ?? '';
    found.installNeeds = result.installNeeds ?? null;
  }

  // The update last found, with a plain word before the download when installing cannot work here.
  function showAvailable() {
    const badge = el('update-available-version');
    if (badge) badge.textContent = `v${found.version}`;
    const area = el('update-available-notes');
    if (area) area.innerHTML = formatReleaseNotes(found.notes);
    const needs = el('update-install-needs');
    if (needs) {
      const program = found.installNeeds ?? '';
      needs.hidden = !program;
      // Keyed only while it says something: a binding pass never fills the hidden line.
      if (program) writeText(needs, 'settings.about.installNeeds', { program }, t);
      else {
        writePlainText(needs, '');
        needs.removeAttribute('data-i18n-params');
      }
    }
    setUpdateCardState('available');
  }

  function setProgress(percent) {
    const bar = el('update-progress-bar');
    if (bar) bar.style.width = `${percent}%`;
    const text = el('update-progress-text');
    if (text) text.textContent = `${percent}%`;
  }

  // The heading names what failed: the check, or the download and install.
  function showError(error, headingKey) {
    const heading = el('update-error-heading');
    if (heading) {
      heading.dataset.i18n = headingKey;
      heading.textContent = t(headingKey);
    }
    shownError = error;
    const detail = el('update-error-detail');
    if (detail) detail.textContent = errorText(error);
    setUpdateCardState('error');
  }

  // The card's words built in code, in the language now current; its keyed texts are the page's.
  function retext() {
    if (cardState === 'error') {
      const detail = el('update-error-detail');
      if (detail) detail.textContent = errorText(shownError);
    }
    if (cardState === 'available' && found.version) showAvailable();
  }
  deps.bus?.on?.(LANGUAGE_CHANGED, retext);

  async function runUpdateCheck() {
    setUpdateCardState('checking');
    addLog('info', t('log.updateChecking'));
    let result;
    try {
      result = await updater.checkForUpdate();
    } catch (error) {
      showError(error, 'settings.about.updateError');
      addLog('warn', t('log.updateCheckFailed', { error: errorText(error) }));
      return;
    }
    if (result?.available) {
      remember(result);
      showAvailable();
      addLog('success', t('log.updateAvailable', { version: result.version }));
      showBanner(result.version);
      return;
    }
    setUpdateCardState('uptodate');
    addLog('info', t('log.updateUpToDate'));
    // Back to idle only when nothing has changed the card meanwhile.
    const mine = serial;
    later(() => {
      if (serial === mine) setUpdateCardState('idle');
    }, UP_TO_DATE_MS);
  }

  async function runUpdateInstall() {
    setUpdateCardState('downloading');
    setProgress(0);
    addLog('info', t('log.updateDownloading'));
    try {
      await updater.installUpdate(({ percent }) => setProgress(percent));
    } catch (error) {
      showError(error, 'settings.about.downloadError');
      addLog('warn', t('log.updateDownloadFailed', { error: errorText(error) }));
      return;
    }
    setUpdateCardState('ready');
    addLog('success', t('log.updateReady'));
  }

  async function runBackgroundUpdateCheck() {
    addLog('info', t('log.updateChecking'));
    let result;
    try {
      result = await updater.checkForUpdate();
    } catch {
      return; // the next hourly check tries again
    }
    if (!result?.available) {
      addLog('info', t('log.updateUpToDate'));
      return;
    }
    remember(result);
    addLog('success', t('log.updateAvailable', { version: result.version }));
    showBanner(result.version);
    notifyAvailable(result.version);
    showFound();
  }

  // The card at rest shows the update last found, so it never says less than the banner. A
  // check or a download under way, an installed update and a failure still to be read stay.
  function showFound() {
    if (!found.version || !['idle', 'uptodate', 'available'].includes(cardState)) return;
    showAvailable();
  }

  function notifyAvailable(version) {
    notify('update_available', t('settings.about.updateAvailable', { version }), t('settings.about.updateAvailableBody', { version }));
  }

  // The settings view has been shown: the update found, also after a banner click. The view's
  // refresh can end after the user has begun a check or the install from the card it opened:
  // that stays, and so does an installed update.
  function showOnOpenStep() {
    if (showOnOpen && found.version) {
      showOnOpen = false;
      if (!['checking', 'downloading', 'ready'].includes(cardState)) showAvailable();
      return;
    }
    showFound();
  }

  const guarded = (what, fn) => () =>
    Promise.resolve()
      .then(fn)
      .catch((error) => log.error(`[Updater] ${what} failed:`, error));

  function mount(container) {
    container.innerHTML = CARD_HTML;
    root = container;
    const link = container.querySelector('.update-notes-link');
    if (link && deps.releaseNotesUrl) link.href = deps.releaseNotesUrl;
    el('btn-check-update')?.addEventListener('click', guarded('Update check', runUpdateCheck));
    el('btn-retry-update')?.addEventListener('click', guarded('Update check', runUpdateCheck));
    el('btn-download-update')?.addEventListener('click', guarded('Update install', runUpdateInstall));
    el('btn-relaunch')?.addEventListener('click', guarded('Restart', () => updater.relaunchApp()));
    if (cardState === 'available' && found.version) showAvailable();
    else setUpdateCardState(cardState);
    return { refresh: () => showOnOpenStep() };
  }

  return {
    mount,
    runUpdateCheck,
    runUpdateInstall,
    runBackgroundUpdateCheck,
    showOnOpenStep,
    remember,
    notifyAvailable,
    requestShowOnOpen: () => {
      showOnOpen = true;
    },
    cardState: () => cardState,
    foundUpdate: () => ({ ...found }),
  };
}
