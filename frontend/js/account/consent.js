// The consent flow (console tag [Consent]): asks once, in two separate dialogs, whether usage
// analytics and hardware insights may run, records each answer in config.json and starts
// what was accepted. Escape counts as "No Thanks".

import { createFocusTrap } from '../ui/focus-trap.js';

export const CONSENT_VERSION = '1.0';
export const ANALYTICS_PROMPT_MS = 5_000;
export const HARDWARE_PROMPT_MS = 8_000;

const TAG = '[Consent]';

export const QUESTIONS = Object.freeze({
  analytics: {
    template: 'modals/analytics-consent', modal: 'analytics-consent-modal',
    accept: 'analytics-consent-accept', decline: 'analytics-consent-decline',
  },
  hardware: {
    template: 'modals/hardware-consent', modal: 'hardware-consent-modal',
    accept: 'hardware-consent-accept', decline: 'hardware-consent-decline',
  },
});

// deps: config (getAnalyticsSettings, getHardwareInsightsSettings, setAnalyticsSettings,
// setHardwareInsightsSettings, saveConfig), loadFragment(name) -> DocumentFragment,
// translate(element), startAnalytics(), startHardwareInsights(), now(), document, console,
// timers {setTimeout}.
export function createConsent(deps) {
  const { config } = deps;
  const doc = deps.document ?? globalThis.document;
  const log = deps.console ?? console;
  const now = deps.now ?? (() => Date.now());
  const setTimer = deps.timers?.setTimeout ?? globalThis.setTimeout.bind(globalThis);
  const pending = new Map();

  const asked = (which) => (which === 'analytics' ? config.getAnalyticsSettings() : config.getHardwareInsightsSettings())
    ?.consent_asked === true;

  async function ensureModal(which) {
    const q = QUESTIONS[which];
    const present = doc.getElementById(q.modal);
    if (present) return present;
    const fragment = await deps.loadFragment(q.template);
    const element = fragment.querySelector(`#${q.modal}`);
    doc.body.appendChild(fragment);
    if (element) deps.translate?.(element);
    return element;
  }

  async function record(which, accepted) {
    const answer = { enabled: accepted, consent_asked: true, consent_at: new Date(now()).toISOString(), consent_version: CONSENT_VERSION };
    if (which === 'analytics') config.setAnalyticsSettings(answer);
    else config.setHardwareInsightsSettings(answer);
    await config.saveConfig();
    if (!accepted) return;
    try {
      if (which === 'analytics') await deps.startAnalytics?.();
      else await deps.startHardwareInsights?.();
    } catch (error) {
      log.error(`${TAG} Could not start ${which}:`, error);
    }
  }

  // Shows the modal and resolves with true (accept) or false (decline, Escape). One answer per
  // showing; a second caller while it is open shares it.
  function ask(which, modal) {
    if (pending.has(which)) return pending.get(which);
    const q = QUESTIONS[which];
    const answer = new Promise((resolve) => {
      const acceptButton = modal.querySelector(`#${q.accept}`);
      const declineButton = modal.querySelector(`#${q.decline}`);
      const trap = createFocusTrap(modal, { initialFocus: acceptButton });
      const finish = (accepted) => {
        trap.deactivate();
        acceptButton?.removeEventListener('click', onAccept);
        declineButton?.removeEventListener('click', onDecline);
        doc.removeEventListener('keydown', onKey, true);
        pending.delete(which);
        resolve(accepted);
      };
      const onAccept = () => finish(true);
      const onDecline = () => finish(false);
      const onKey = (event) => {
        if (event.key === 'Escape') {
          event.preventDefault?.();
          finish(false);
        }
      };
      acceptButton?.addEventListener('click', onAccept);
      declineButton?.addEventListener('click', onDecline);
      doc.addEventListener('keydown', onKey, true);
      modal.classList.remove('hidden');
      trap.activate();
      acceptButton?.focus?.();
    });
    pending.set(which, answer);
    return answer;
  }

  async function showConsentScreens() {
    const open = ['analytics', 'hardware'].filter((which) => !asked(which));
    if (open.length === 0) return;
    const modals = {};
    await Promise.all(open.map(async (which) => { modals[which] = await ensureModal(which); }));
    log.log(`${TAG} Templates preloaded`);
    if (!asked('analytics') && modals.analytics) {
      const accepted = await ask('analytics', modals.analytics);
      await record('analytics', accepted);
      if (!asked('hardware') && modals.hardware) modals.hardware.classList.remove('hidden');
      modals.analytics.remove();
    }
    if (!asked('hardware') && modals.hardware) {
      const accepted = await ask('hardware', modals.hardware);
      await record('hardware', accepted);
      modals.hardware.remove();
    }
    log.log(`${TAG} All consent screens complete`);
  }

  // A later, non-blocking prompt for a question still unanswered then.
  function promptLater(which, delay) {
    setTimer(async () => {
      if (asked(which)) return;
      try {
        const modal = await ensureModal(which);
        if (!modal || asked(which)) return;
        const accepted = await ask(which, modal);
        if (!asked(which)) await record(which, accepted);
        modal.classList.add('hidden');
      } catch (error) {
        log.error(`${TAG} Prompt failed:`, error);
      }
    }, delay);
  }

  return {
    showConsentScreens,
    promptAnalyticsConsentLater: () => promptLater('analytics', ANALYTICS_PROMPT_MS),
    promptHardwareConsentLater: () => promptLater('hardware', HARDWARE_PROMPT_MS),
  };
}
