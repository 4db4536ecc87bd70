// The devices view: the dish panel (type, hardware, identifier, the user's name for it and a row
// of hardware details) and the table of the router's client devices with renaming and a CSV export.
// Reads only the live telemetry state; every device value is inserted as text.

import { UNKNOWN_TEXT, mobilityText } from '../live/values.js';
import { clientRows, cpuOf, devicesCsv, dishType, femOf } from './device-rows.js';
import { saveFile } from '../core/file-save.js';
import { numberText } from '../core/number-text.js';

export { clientRows };

// deps: t, config { getDevices, getClientDevices, setDeviceName, setDeviceHardware, setClientDeviceName },
// invoke, bus, alertDialog(message), addLog(level, text), countUsage(name), download(blob, name)
// (resolves once saved, rejects with the failure),
// locale(), now(), document.
export function createDevicesView(deps) {
  const { t, config, invoke, bus } = deps;
  const doc = deps.document ?? globalThis.document;
  const countUsage = deps.countUsage ?? (() => {});
  const addLog = deps.addLog ?? (() => {});
  const now = deps.now ?? (() => Date.now());
  const s = { registry: null, editingMac: null, wiredDish: null, rows: [] };

  const byId = (id) => doc?.getElementById(id) ?? null;
  const el = (tag, className, value) => {
    const node = doc.createElement(tag);
    if (className) node.className = className;
    if (value !== undefined && value !== null) node.textContent = String(value);
    return node;
  };

  function initDevices(registry) {
    s.registry = registry ?? null;
  }

  const countEl = () => s.registry?.get?.('deviceCount') ?? byId('device-count');
  const tableEl = () => s.registry?.get?.('devicesTable') ?? byId('devices-table');

  function getConnectedDevices(clients) {
    return clientRows(clients, config.getClientDevices?.() ?? {}, t, deps.locale?.());
  }

  function renderDeviceCount(n) {
    const node = countEl();
    if (node) node.textContent = t('devices.count', { count: n });
  }

  const isEditingDeviceName = () => s.editingMac !== null;

  function nameCell(row) {
    const cell = el('td', 'device-name-cell');
    cell.dataset.privacy = 'sensitive';
    const shown = el('span', 'device-name', row.name || t('devices.unknownDevice'));
    shown.dataset.mac = row.mac;
    shown.addEventListener('click', () => startRename(cell, shown, row));
    cell.append(el('span', 'device-status-dot'), shown);
    return cell;
  }

  function startRename(cell, shown, row) {
    if (s.editingMac !== null || !row.mac) return;
    s.editingMac = row.mac;
    const saved = config.getClientDevices?.()?.[row.mac]?.name ?? '';
    const input = el('input', 'device-name-input');
    input.type = 'text';
    input.value = saved ?? '';
    input.placeholder = row.routerName || t('devices.nameTerminal');
    shown.replaceWith(input);
    input.focus();
    input.select();
    let done = false;
    const finish = async (store) => {
      if (done) return;
      done = true;
      let name = row.name;
      if (store) {
        const value = input.value.trim();
        try {
          await config.setClientDeviceName(row.mac, value === '' ? null : value);
          if (value !== '') countUsage('client_device_names_set');
        } catch (error) {
          console.error('[Devices] Saving the device name failed:', error);
        }
        name = value || row.routerName;
        row.name = name;
      }
      shown.textContent = name || t('devices.unknownDevice');
      if (input.isConnected) input.replaceWith(shown);
      s.editingMac = null;
    };
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        finish(true);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        finish(false);
      }
    });
    input.addEventListener('blur', () => finish(true));
  }

  function signalCell(strength) {
    const cell = el('td', 'num');
    if (strength === null || strength === undefined) {
      cell.textContent = UNKNOWN_TEXT;
      cell.classList.add('text-muted');
    } else {
      cell.textContent = `${strength} dBm`;
      cell.classList.add(strength > -50 ? 'signal-good' : strength > -70 ? 'signal-fair' : 'signal-poor');
    }
    return cell;
  }

  // Without rows: no devices; the hint to connect the router only while the router does not answer.
  function renderDeviceTable(rows, routerOnline = false) {
    const host = tableEl();
    if (!host) return;
    if (!rows || rows.length === 0) {
      const empty = el('div', 'devices-empty');
      empty.append(el('div', '', t('devices.emptyState')));
      if (!routerOnline) empty.append(el('div', 'text-muted', t('devices.connectRouter')));
      host.replaceChildren(empty);
      return;
    }
    const table = el('table', 'devices-table');
    const head = el('tr');
    for (const [key, cls] of [['name', ''], ['ipAddress', ''], ['macAddress', ''], ['band', ''], ['signal', 'num'], ['uptime', 'num']]) {
      head.append(el('th', cls, t(`devices.table.${key}`)));
    }
    table.append(head);
    for (const row of rows) {
      const line = el('tr', 'device-row');
      line.dataset.mac = row.mac;
      const ip = el('td', '', row.ip);
      ip.dataset.privacy = 'sensitive';
      const mac = el('td', '', row.mac);
      mac.dataset.privacy = 'sensitive';
      const band = el('td');
      band.append(el('span', `band-badge ${row.band === '5GHz' ? 'band-5' : row.band === '2.4GHz' ? 'band-2' : ''}`.trim(), row.band));
      line.append(nameCell(row), ip, mac, band, signalCell(row.signalStrength), el('td', 'num', row.uptime));
      table.append(line);
    }
    host.replaceChildren(table);
  }

  async function registerDish(id, hardware) {
    const known = config.getDevices?.()?.[id];
    const hw = hardware && hardware !== UNKNOWN_TEXT ? hardware : null;
    if (!known || (!known.hardware && hw)) await config.setDeviceHardware(id, hw);
  }

  function renderTerminalInfo(id, hardwareVersion, live) {
    const panel = byId('terminal-panel');
    if (!id || !panel) return;
    registerDish(id, hardwareVersion).catch((error) => console.error('[Devices] Registering the dish failed:', error));
    const type = dishType(hardwareVersion, t);
    const typeEl = byId('terminal-type');
    if (typeEl) {
      typeEl.textContent = type.text;
      if (type.key) typeEl.dataset.i18nJs = type.key;
      else delete typeEl.dataset.i18nJs;
    }
    const hwEl = byId('terminal-hardware');
    if (hwEl) hwEl.textContent = hardwareVersion || UNKNOWN_TEXT;
    const idEl = byId('terminal-id');
    if (idEl) {
      idEl.textContent = id.length > 20 ? `${id.slice(0, 20)}...` : id;
      idEl.title = id;
      idEl.dataset.privacy = 'sensitive';
    }
    const details = {
      cpu: cpuOf(hardwareVersion),
      fem: femOf(hardwareVersion),
      country: live?.countryCode || UNKNOWN_TEXT,
      mobility: mobilityText(live?.mobilityClass, t),
      ethernet: live?.ethSpeedMbps > 0 ? `${live.ethSpeedMbps} ${t('utils.units.mbps')}` : UNKNOWN_TEXT,
      tilt: `${numberText(Number(live?.alignment?.tiltAngleDeg ?? 0), 1)}°`,
      boots: live?.bootcount > 0 ? String(live.bootcount) : UNKNOWN_TEXT,
    };
    for (const [key, value] of Object.entries(details)) {
      const node = byId(`terminal-${key}`);
      if (node) node.textContent = value;
    }
    const box = byId('terminal-name-input');
    if (!box) return;
    const savedName = () => config.getDevices?.()?.[id]?.name ?? '';
    if (s.wiredDish === id) {
      if (doc.activeElement !== box) box.value = savedName() ?? '';
      return;
    }
    s.wiredDish = id;
    box.value = savedName() ?? '';
    box.placeholder = t('devices.nameTerminal');
    const fresh = box.cloneNode(true);
    box.replaceWith(fresh);
    const store = async () => {
      const value = fresh.value.trim();
      try {
        await config.setDeviceName(id, value === '' ? null : value, hardwareVersion);
      } catch (error) {
        console.error('[Devices] Saving the dish name failed:', error);
        return;
      }
      if (value !== '') countUsage('device_names_set');
      Promise.resolve()
        .then(() => invoke('set_glance_identity', { terminalName: value || dishType(hardwareVersion, t).text }))
        .catch(() => {});
    };
    fresh.addEventListener('blur', () => { store(); });
    fresh.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        fresh.blur();
      }
    });
  }

  // Resolves once the file is saved; rejects with the failure.
  const saveDownload = async (blob, name) => (deps.download ? deps.download(blob, name) : saveFile(name, blob));

  async function exportDevices(rows = s.rows) {
    if (!rows || rows.length === 0) {
      await deps.alertDialog?.(t('devices.noDevicesToExport'));
      return false;
    }
    const csv = devicesCsv(rows, t);
    const fileName = `palox-devices-${now()}.csv`;
    let saved;
    try {
      saved = await saveDownload(new Blob([csv], { type: 'text/csv' }), fileName);
    } catch (error) {
      const text = t('log.exportFailed', { error: error instanceof Error ? error.message : String(error) });
      addLog('error', text);
      bus?.emit('action:banner', { text, type: 'error' });
      return false;
    }
    const message = t('devices.exportedDevices', { count: rows.length });
    addLog('success', message);
    // The toast names the file, which is what the user looks for in Downloads.
    const name = typeof saved === 'string' && saved !== '' ? saved : fileName;
    bus?.emit('action:banner', { text: t('log.pdfSavedToDownloads', { filename: name }), type: 'success' });
    return true;
  }

  // Switching to the view and every live update while it is current.
  function refresh(state) {
    initDevices(s.registry);
    s.rows = getConnectedDevices(state?.router?.clients);
    renderDeviceCount(s.rows.length);
    if (!isEditingDeviceName()) renderDeviceTable(s.rows, state?.routerOnline === true);
    renderTerminalInfo(state?.device?.id, state?.device?.hardwareVersion, state);
  }

  function wireExport(button) {
    button?.addEventListener('click', () => { exportDevices(s.rows); });
  }

  return {
    initDevices,
    getConnectedDevices,
    renderDeviceCount,
    renderDeviceTable,
    renderTerminalInfo,
    isEditingDeviceName,
    exportDevices,
    refresh,
    wireExport,
    rows: () => s.rows,
  };
}
