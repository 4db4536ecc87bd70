// The Ping Targets section of the settings view: the user's custom targets with an add / edit
// form and a confirmed delete. Every change is announced on the bus as ping:targets-changed.

import { html } from '../core/html.js';
import { writeAttribute, writeText } from '../i18n/bind.js';

export const MAX_SHOWN_TARGETS = 10;

const MARKUP = `
  <div class="settings-card ping-targets-card">
    <div class="ping-targets-head">
      <h4 data-i18n="settings.pingTargets.customTargets">Custom Targets</h4>
      <span id="ping-targets-count" class="text-muted"></span>
      <button type="button" id="btn-add-ping-target" class="ping-targets-button"></button>
    </div>
    <div id="ping-targets-list" class="ping-targets-list"></div>
    <div id="ping-target-form" class="ping-target-form hidden">
      <h5 id="ping-target-form-title"></h5>
      <input type="hidden" id="ping-target-form-id">
      <label><span data-i18n="settings.pingTargets.address">Address</span>
        <input type="text" id="ping-target-form-address" data-privacy="sensitive"></label>
      <label><span data-i18n="settings.pingTargets.label">Label (optional)</span>
        <input type="text" id="ping-target-form-label"></label>
      <div class="ping-target-form-actions">
        <button type="button" id="ping-target-form-cancel" class="ping-targets-button" data-i18n="common.cancel">Cancel</button>
        <button type="button" id="ping-target-form-save" class="ping-targets-button primary"></button>
      </div>
    </div>
    <p class="settings-note" data-i18n="settings.pingTargets.help"></p>
  </div>`;

// ctx: { bus, t, config (customPingTargets list edits and getter) }, extra: { alert, confirm, addLog, countUsage }.
export function mountPingTargetsSection(container, ctx, extra = {}) {
  const { t, bus, config } = ctx;
  const alert = extra.alert ?? ((message) => globalThis.alert?.(message));
  const confirm = extra.confirm ?? (async () => false);
  const addLog = extra.addLog ?? (() => {});
  const countUsage = extra.countUsage ?? (() => {});
  container.innerHTML = MARKUP;
  const q = (id) => container.querySelector(`#${id}`);
  for (const node of container.querySelectorAll('[data-i18n]')) node.textContent = t(node.dataset.i18n);
  const text = (id, key, values) => writeText(q(id), key, values, t);
  writeAttribute(q('ping-target-form-address'), 'placeholder', 'settings.pingTargets.addressPlaceholder', undefined, t);
  writeAttribute(q('ping-target-form-label'), 'placeholder', 'settings.pingTargets.labelPlaceholder', undefined, t);
  text('btn-add-ping-target', 'settings.pingTargets.addTarget');

  const targets = () => config.getCustomPingTargets() ?? [];

  function render() {
    const list = q('ping-targets-list');
    const all = targets();
    text('ping-targets-count', 'settings.pingTargets.nOfMax', { n: all.length, max: MAX_SHOWN_TARGETS });
    if (!all.length) {
      list.innerHTML = html`<p class="ping-targets-empty"><em data-i18n="log.noCustomTargetsYet">${t('log.noCustomTargetsYet')}</em></p>`;
      return;
    }
    const edit = t('common.edit');
    const remove = t('common.delete');
    list.innerHTML = html`${all.map((target) => html`<div class="ping-target-row" data-id="${target.id}">${[
      html`<span class="ping-target-dot">●</span>`,
      html`<code class="ping-target-address" data-privacy="sensitive">${target.address}</code>`,
      target.label ? html`<span class="ping-target-label">${target.label}</span>` : '',
      html`<button type="button" class="ping-target-edit" title="${edit}" aria-label="${edit}"
        data-i18n-title="common.edit" data-i18n-aria-label="common.edit">✎</button>`,
      html`<button type="button" class="ping-target-delete" title="${remove}" aria-label="${remove}"
        data-i18n-title="common.delete" data-i18n-aria-label="common.delete">✕</button>`,
    ]}</div>`)}`;
  }

  function openForm(target = null) {
    q('ping-target-form').classList.remove('hidden');
    q('ping-target-form-id').value = target?.id ?? '';
    q('ping-target-form-address').value = target?.address ?? '';
    q('ping-target-form-label').value = target?.label ?? '';
    text('ping-target-form-title', target ? 'settings.pingTargets.editTitle' : 'settings.pingTargets.addTitle');
    text('ping-target-form-save', target ? 'common.save' : 'settings.pingTargets.addTarget');
    q('ping-target-form-address').focus();
  }

  function resetForm() {
    q('ping-target-form-id').value = '';
    q('ping-target-form-address').value = '';
    q('ping-target-form-label').value = '';
    text('ping-target-form-title', 'settings.pingTargets.addTitle');
    text('ping-target-form-save', 'settings.pingTargets.addTarget');
    q('ping-target-form').classList.add('hidden');
  }

  async function save() {
    const address = q('ping-target-form-address').value.trim();
    if (!address) {
      await alert(t('log.pleaseEnterAddress'));
      return;
    }
    const label = q('ping-target-form-label').value.trim();
    const id = q('ping-target-form-id').value;
    try {
      if (id) {
        await config.updateCustomPingTarget(id, { address, label });
        addLog('success', t('log.pingTargetUpdated', { address }));
      } else {
        await config.addCustomPingTarget({ address, label });
        addLog('success', t('log.pingTargetAdded', { address }));
        countUsage('ping_custom_added');
      }
    } catch (error) {
      await alert(error?.message ?? String(error));
      return;
    }
    resetForm();
    render();
    bus?.emit?.('ping:targets-changed');
  }

  function editPingTarget(id) {
    const target = targets().find((x) => x.id === id);
    if (target) openForm(target);
  }

  async function deletePingTargetConfirm(id) {
    const target = targets().find((x) => x.id === id);
    if (!target) return;
    const message = `"${target.address}"${target.label ? ` (${target.label})` : ''}\n\n${t('session.cannotBeUndone')}`;
    const ok = await confirm(message, { title: t('log.deletePingTargetTitle'), confirmLabel: t('common.delete'), danger: true });
    if (!ok) return;
    try {
      await config.deleteCustomPingTarget(id);
    } catch (error) {
      await alert(error?.message ?? String(error));
      return;
    }
    addLog('info', t('log.pingTargetDeleted', { address: target.address }));
    render();
    bus?.emit?.('ping:targets-changed');
  }

  q('btn-add-ping-target').addEventListener('click', () => openForm(null));
  q('ping-target-form-cancel').addEventListener('click', () => resetForm());
  q('ping-target-form-save').addEventListener('click', () => save());
  q('ping-target-form-address').addEventListener('keydown', (event) => { if (event.key === 'Enter') save(); });
  q('ping-targets-list').addEventListener('click', (event) => {
    const id = event.target.closest('.ping-target-row')?.dataset.id;
    if (!id) return;
    if (event.target.closest('.ping-target-edit')) editPingTarget(id);
    else if (event.target.closest('.ping-target-delete')) deletePingTargetConfirm(id);
  });
  render();
  return { refresh: render, editPingTarget, deletePingTargetConfirm, save };
}
