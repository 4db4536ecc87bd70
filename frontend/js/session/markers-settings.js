// The markers settings modal: the list of marker types with edit and delete, the add/edit
// form with its colour swatches, and the reset to the ten defaults.

import { MARKER_COLOURS, markerColour } from '../config/defaults.js';
import { closeOnEscape } from '../ui/dialogs.js';
import { createFocusTrap } from '../ui/focus-trap.js';
import { html } from '../core/html.js';

// deps: t, addLog, getMarkers(), store { addMarker, updateMarker, deleteMarker, resetMarkers },
// alert(message), confirm(message, options), mount() -> Promise (puts the template in the page),
// translate(root), onClosed(), doc
export function createMarkersSettings(deps) {
  const { t } = deps;
  const doc = deps.doc ?? globalThis.document;
  const $ = (id) => doc.getElementById(id);
  let wired = false;
  let colour = 'cyan';
  let releaseEscape = null;
  let trap = null;
  const shown = (type) => (type?.labelKey ? t(type.labelKey) : type?.label ?? '');
  // A store failure as the user reads it: a known one in the interface language, else the store's words.
  const failureText = (error) => (error?.code === 'markerExists'
    ? t('modals.markers.alreadyExists', { id: error.markerId })
    : error?.message ?? String(error));

  function renderList() {
    const list = $('markers-settings-list');
    if (!list) return;
    const types = deps.getMarkers();
    $('markers-settings-count').textContent = String(types.length);
    list.textContent = '';
    for (const type of types) {
      const row = doc.createElement('div');
      row.className = 'markers-settings-item';
      row.dataset.markerId = type.id;
      row.innerHTML = html`<span class="markers-settings-swatch" style="background:${markerColour(type.color).hex}">${type.icon}</span>
        <span class="markers-settings-label">${shown(type)}</span>
        <button type="button" class="btn-icon" data-action="edit" title="${t('common.edit')}">&#9998;</button>
        <button type="button" class="btn-icon" data-action="delete" title="${t('common.delete')}">&#128465;</button>`;
      row.querySelector('[data-action="edit"]').addEventListener('click', () => openForm(type));
      row.querySelector('[data-action="delete"]').addEventListener('click', () => confirmDelete(type));
      list.appendChild(row);
    }
  }

  function renderColours() {
    const box = $('markers-settings-form-colors');
    box.textContent = '';
    for (const c of MARKER_COLOURS) {
      const swatch = doc.createElement('button');
      swatch.type = 'button';
      swatch.className = `markers-settings-colour${c.name === colour ? ' selected' : ''}`;
      swatch.dataset.colour = c.name;
      swatch.title = c.name;
      swatch.style.background = c.hex;
      swatch.addEventListener('click', () => {
        colour = c.name;
        renderColours();
      });
      box.appendChild(swatch);
    }
  }

  function openForm(type) {
    colour = type?.color ?? 'cyan';
    $('markers-settings-form-title').textContent = t(type ? 'modals.markers.editMarker' : 'modals.markers.addMarker');
    $('markers-settings-form-id').value = type?.id ?? '';
    $('markers-settings-form-label').value = type ? shown(type) : '';
    $('markers-settings-form-icon').value = type?.icon ?? '';
    renderColours();
    $('markers-settings-form').classList.remove('hidden');
    $('markers-settings-form-label').focus();
  }

  function closeForm() {
    const form = $('markers-settings-form');
    form.classList.add('hidden');
    form.reset();
    $('markers-settings-form-id').value = '';
  }

  async function save() {
    const label = $('markers-settings-form-label').value.trim();
    if (!label) {
      await deps.alert(t('log.pleaseEnterMarkerLabel'));
      return false;
    }
    const icon = $('markers-settings-form-icon').value.trim();
    const id = $('markers-settings-form-id').value;
    try {
      if (id) {
        const type = deps.getMarkers().find((m) => m.id === id);
        // An unchanged label keeps its translation key, so it stays translated.
        const patch = { color: colour, icon: icon || undefined };
        if (label !== shown(type)) patch.label = label;
        await deps.store.updateMarker(id, patch);
        deps.addLog('success', t('log.markerUpdated', { label }));
      } else {
        const data = { label, color: colour };
        if (icon) data.icon = icon;
        await deps.store.addMarker(data);
        deps.addLog('success', t('log.markerAdded', { label }));
      }
    } catch (error) {
      await deps.alert(failureText(error));
      return false;
    }
    closeForm();
    renderList();
    return true;
  }

  async function confirmDelete(type) {
    const yes = await deps.confirm(`"${shown(type)}"\n\n${t('session.cannotBeUndone')}`, {
      title: t('log.deleteMarkerTitle'), confirmLabel: t('common.delete'), danger: true,
    });
    if (!yes) return;
    try {
      await deps.store.deleteMarker(type.id);
      deps.addLog('info', t('log.markerDeleted', { label: shown(type) }));
    } catch (error) {
      await deps.alert(error?.message ?? String(error));
    }
    renderList();
  }

  async function confirmReset() {
    const yes = await deps.confirm(`${t('log.resetMarkersBody')}\n\n${t('session.cannotBeUndone')}`, {
      title: t('log.resetMarkersTitle'), confirmLabel: t('common.reset'), danger: true,
    });
    if (!yes) return;
    try {
      await deps.store.resetMarkers();
      deps.addLog('info', t('log.markersResetToDefaults'));
    } catch (error) {
      await deps.alert(error?.message ?? String(error));
    }
    renderList();
  }

  function close() {
    releaseEscape?.();
    releaseEscape = null;
    $('markers-settings-modal')?.classList.add('hidden');
    trap?.deactivate();
    if ($('markers-settings-form')) closeForm();
    deps.onClosed?.();
  }

  async function open() {
    if (!$('markers-settings-modal')) await deps.mount();
    const modal = $('markers-settings-modal');
    if (!modal) return false;
    if (!wired) {
      wired = true;
      deps.translate?.(modal);
      $('markers-settings-close').addEventListener('click', close);
      $('markers-settings-backdrop').addEventListener('click', close);
      $('btn-markers-add').addEventListener('click', () => openForm(null));
      $('btn-markers-reset').addEventListener('click', confirmReset);
      $('markers-settings-form-cancel').addEventListener('click', closeForm);
      $('markers-settings-form-save').addEventListener('click', save);
      $('markers-settings-form-label').addEventListener('keydown', (e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          save();
        }
      });
      trap = createFocusTrap(modal);
    }
    modal.classList.remove('hidden');
    trap.activate();
    releaseEscape ??= closeOnEscape(close, doc);
    $('markers-settings-form').classList.add('hidden');
    renderList();
    return true;
  }

  return { open, close, save, renderList, openForm };
}
