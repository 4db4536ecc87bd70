// Translation suggestions: the record, the request to the account service and the dialog that
// sends it. Nothing of a suggestion is kept except the e-mail address, for this run.

import { html, raw } from '../core/html.js';
import { TRANSLATE_ICON } from './translation-mode.js';

export const EMAIL_KEY = 'palox-translation-email';
export const BUILT_IN_VERSION = '1.0.14';
export const SUBMIT_TIMEOUT_MS = 15_000;
const SUGGEST_PATH = '/translations/suggest';

const CHECK_ICON = raw('<svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2.5" aria-hidden="true"><path d="M20 6 9 17l-5-5"/></svg>');
const WARNING_ICON = raw('<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true"><path d="M12 9v4M12 17h.01"/><path d="M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z"/></svg>');

export function buildSuggestionPayload(key, locale, currentValue, suggestion, email, edition, now = new Date()) {
  const record = {
    key: String(key),
    locale: String(locale),
    currentValue: String(currentValue ?? ''),
    suggestion: String(suggestion ?? '').trim(),
    edition: String(edition),
    source: edition === 'pro' ? 'app-pro' : 'app-home',
    appVersion: BUILT_IN_VERSION,
    timestamp: now.toISOString(),
  };
  const address = String(email ?? '').trim();
  if (address) record.email = address;
  return record;
}

export class SubmitTimeout extends Error {
  constructor() {
    super(`Translation submit timed out after ${SUBMIT_TIMEOUT_MS} ms`);
    this.name = 'SubmitTimeout';
  }
}

// deps: { fetch, baseUrl(), version(): Promise<string|null>, timeoutMs }
// Resolves with the answer's JSON; a success without a JSON body (204, an empty or other body)
// is a failure, as is any status outside 200 to 299.
export async function submitSuggestion(record, deps) {
  const { fetch: fetchFn = globalThis.fetch, baseUrl, version, timeoutMs = SUBMIT_TIMEOUT_MS } = deps;
  const payload = { ...record };
  try {
    const shellVersion = await version?.();
    if (typeof shellVersion === 'string' && shellVersion) payload.appVersion = shellVersion;
  } catch {
    // the built-in version stays
  }
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  let response;
  try {
    response = await fetchFn(`${baseUrl()}${SUGGEST_PATH}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(payload),
      signal: controller.signal,
    });
  } catch (error) {
    clearTimeout(timer);
    if (timedOut) throw new SubmitTimeout();
    throw error;
  }
  clearTimeout(timer);
  if (response.status < 200 || response.status > 299) throw new Error(`Translation submit failed: ${response.status}`);
  // Only a JSON answer says the service took the suggestion; its content is not used.
  const text = await response.text();
  try {
    return JSON.parse(text);
  } catch {
    throw new Error(`Translation submit failed: the answer (status ${response.status}) is not JSON`);
  }
}

// { button, errorHost, payload, t, submit(record), isCurrent() }: true when the record was sent.
// An answer that arrives after its form was replaced touches nothing of the new form.
export async function sendSuggestion({ button, errorHost, payload, t, submit, isCurrent = () => button?.isConnected !== false, log = console }) {
  if (!button || button.disabled) return false;
  const content = button.innerHTML;
  button.disabled = true;
  button.textContent = t('translationMode.sending');
  errorHost?.querySelector('[data-translation-error]')?.remove();
  try {
    await submit(payload);
    return isCurrent();
  } catch (error) {
    log.warn?.('[TranslationMode] Submit failed:', error?.message ?? String(error));
    if (!isCurrent()) return false;
    button.innerHTML = content;
    button.disabled = false;
    if (errorHost) {
      const notice = errorHost.ownerDocument.createElement('div');
      notice.className = 'translation-error';
      notice.setAttribute('role', 'alert');
      notice.setAttribute('data-translation-error', '');
      // One notice for every failure; the console line above tells them apart.
      notice.innerHTML = html`${WARNING_ICON}<span>${t('translationMode.sendFailed')}</span>`;
      const emailBlock = errorHost.querySelector('#translation-email')?.closest('.translation-field');
      if (emailBlock) emailBlock.after(notice);
      else errorHost.appendChild(notice);
    }
    return false;
  }
}

// deps: { doc, i18n: { t, tEnglish, getCurrentLanguage, LANGUAGE_NAMES, translatePage }, storage, submit(record), log }
export function createSuggestionDialog({ doc = globalThis.document, i18n, storage = globalThis.sessionStorage, submit, log = console }) {
  let opening = 0; // each opening owns its form; a late answer of an earlier one is dropped
  let decorated = false;

  function storedEmail() {
    try {
      return storage?.getItem(EMAIL_KEY) ?? '';
    } catch {
      return '';
    }
  }

  function storeEmail(address) {
    try {
      storage?.setItem(EMAIL_KEY, address);
    } catch (error) {
      log.warn?.('[TranslationMode] Could not keep the e-mail address:', error?.message ?? String(error));
    }
  }

  function decorate(modal) {
    if (decorated) return;
    const title = modal.querySelector('.app-modal-title');
    if (!title) return;
    decorated = true;
    const icon = doc.createElement('span');
    icon.className = 'translation-modal-icon';
    icon.innerHTML = TRANSLATE_ICON;
    title.before(icon);
    const subtitle = doc.createElement('p');
    subtitle.className = 'translation-modal-subtitle';
    subtitle.setAttribute('data-i18n', 'translationMode.modalSubtitle');
    subtitle.textContent = i18n.t('translationMode.modalSubtitle');
    title.after(subtitle);
  }

  function openSuggestionModal(key) {
    const modal = doc.getElementById('translation-modal');
    const content = modal?.getContent?.();
    if (!modal || !content) return;
    const mine = ++opening;
    const { t } = i18n;
    const code = i18n.getCurrentLanguage();
    const languageName = i18n.LANGUAGE_NAMES?.[code] ?? code;
    const english = i18n.tEnglish(key);
    const current = i18n.t(key);
    const email = storedEmail();
    content.innerHTML = html`
      <div class="translation-field"><label data-i18n="translationMode.originalLabel">${t('translationMode.originalLabel')}</label>
        <div class="translation-text" data-role="original">${english}</div></div>
      <div class="translation-field"><label><span data-i18n="translationMode.currentLabel">${t('translationMode.currentLabel')}</span> (${languageName})</label>
        <div class="translation-text" data-role="current">${current}</div></div>
      <div class="translation-field"><label for="translation-suggestion" data-i18n="translationMode.suggestionLabel">${t('translationMode.suggestionLabel')}</label>
        <textarea id="translation-suggestion" rows="3" data-i18n-placeholder="translationMode.suggestionPlaceholder" placeholder="${t('translationMode.suggestionPlaceholder')}"></textarea></div>
      <div class="translation-field"><label for="translation-email"><span data-i18n="translationMode.emailLabel">${t('translationMode.emailLabel')}</span> <span class="translation-optional">optional</span></label>
        <input id="translation-email" type="email" data-i18n-placeholder="translationMode.emailPlaceholder" placeholder="${t('translationMode.emailPlaceholder')}" value="${email}"></div>`;
    for (const box of content.querySelectorAll('.translation-text')) {
      box.addEventListener('click', () => {
        const range = doc.createRange();
        range.selectNodeContents(box);
        const selection = doc.defaultView?.getSelection?.();
        selection?.removeAllRanges();
        selection?.addRange(range);
      });
    }
    modal.showFooter(html`<button type="button" id="translation-cancel" class="btn btn-secondary" data-i18n="translationMode.cancel">${t('translationMode.cancel')}</button>
      <button type="button" id="translation-send" class="btn btn-primary" data-i18n="translationMode.send">${t('translationMode.send')}</button>`);
    modal.setTitle(t('translationMode.modalTitle'));
    decorate(modal);
    i18n.translatePage(content);
    i18n.translatePage(modal);
    const footer = doc.getElementById('translation-send')?.parentElement;
    doc.getElementById('translation-cancel')?.addEventListener('click', () => modal.close());
    const sendButton = doc.getElementById('translation-send');
    sendButton?.addEventListener('click', async () => {
      const suggestion = (content.querySelector('#translation-suggestion')?.value ?? '').trim();
      if (!suggestion) return;
      const address = (content.querySelector('#translation-email')?.value ?? '').trim();
      if (address) storeEmail(address);
      const payload = buildSuggestionPayload(key, code, current, suggestion, address, 'pro');
      const sent = await sendSuggestion({
        button: sendButton, errorHost: content, payload, t, submit, log,
        isCurrent: () => mine === opening,
      });
      if (!sent) return;
      content.innerHTML = html`<div class="translation-thanks"><div class="translation-thanks-icon">${CHECK_ICON}</div>
        <h3 data-i18n="translationMode.thankYouTitle">${t('translationMode.thankYouTitle')}</h3>
        <p data-i18n="translationMode.thankYouMessage">${t('translationMode.thankYouMessage')}</p></div>`;
      modal.showFooter(html`<button type="button" id="translation-close" class="btn btn-primary" data-i18n="translationMode.close">${t('translationMode.close')}</button>`);
      doc.getElementById('translation-close')?.addEventListener('click', () => modal.close());
      i18n.translatePage(content);
      if (footer) i18n.translatePage(footer);
    });
    modal.open();
    content.querySelector('#translation-suggestion')?.focus();
  }

  return { openSuggestionModal };
}
