// Settings → Network: device addresses, router presence, interface binding and time-outs. Each
// change is stored in config.json and handed to the back end, which drops both device channels
// so the next request reconnects with the new settings.

import { isValidDeviceAddress } from './settings-format.js';
import { clearInlineStatus, setButtonBusy, showInlineStatus } from '../tools/inline-status.js';
import { DEFAULT_DISH_ADDRESS, DEFAULT_ROUTER_ADDRESS, withTimeout } from '../splash/splash-figures.js';
import { invokeJson } from '../commands.js';

// The splash's limits for the same two questions.
const DISH_PROBE_MS = 5000;
const ROUTER_PROBE_MS = 3000;
const CHECK = 'settings.network.deviceAddresses';

// The one line that answers "Check Connection" and its kind.
export function connectionCheckLine({ dish, router, routerChecked }, addresses, t) {
  const parts = [t(`${CHECK}.${dish ? 'dishAnswers' : 'dishSilent'}`, { address: addresses.dish })];
  if (!routerChecked) parts.push(t(`${CHECK}.routerNotChecked`));
  else parts.push(t(`${CHECK}.${router ? 'routerAnswers' : 'routerSilent'}`, { address: addresses.router }));
  const type = !dish ? 'error' : routerChecked && !router ? 'warning' : 'success';
  return { text: parts.join(' \u00b7 '), type };
}

const ERROR_CLASS = '!border-error';

// ctx: { invoke, config, t, onConnectionChecked({ dish, router, routerChecked }), document, console }
export function createNetworkSection(ctx) {
  const { invoke, config, t } = ctx;
  const doc = ctx.document ?? globalThis.document;
  const log = ctx.console ?? console;
  const el = (id) => doc.getElementById(id);

  const network = () => config.getNetworkSettings();
  function store(patch) {
    config.setConfig('network', { ...network(), ...patch });
  }

  async function fillInterfaces() {
    const list = el('setting-bind-interface');
    if (!list) return;
    let interfaces = [];
    try {
      const parsed = await invokeJson('list_network_interfaces', {}, invoke);
      interfaces = Array.isArray(parsed) ? parsed : [];
    } catch (error) {
      log.error('[Index] Failed to list network interfaces:', error);
    }
    const options = interfaces.map(({ name, address }) => {
      const option = doc.createElement('option');
      option.value = String(name ?? '');
      option.textContent = `${name} \u2014 ${address ?? ''}`;
      return option;
    });
    if (options.length === 0) {
      const none = doc.createElement('option');
      none.disabled = true;
      none.value = '';
      none.textContent = t('settings.network.interfaceBinding.noInterfaces');
      options.push(none);
    }
    list.replaceChildren(...options);
    const stored = network().bindInterface;
    list.value = interfaces.some((i) => i.name === stored) ? stored : '';
    if (list.value === '' && options[0]?.disabled) list.selectedIndex = 0;
  }

  async function refresh() {
    const n = network();
    const bind = el('setting-bind-interface-enabled');
    if (bind) bind.checked = n.bindInterfaceEnabled === true;
    el('bind-interface-select-row')?.classList.toggle('hidden', n.bindInterfaceEnabled !== true);
    // A field being typed in keeps its text, caret and focus: the user's edit is not over yet.
    const fields = [[el('setting-dish-address'), n.dishAddress], [el('setting-router-address'), n.routerAddress]];
    for (const [field, stored] of fields) {
      if (!field || field === doc.activeElement) continue;
      field.value = stored ?? '';
      field.classList.remove(ERROR_CLASS);
    }
    const absent = el('setting-router-absent');
    if (absent) absent.checked = n.routerAbsent === true;
    const connect = el('setting-connect-timeout');
    const request = el('setting-request-timeout');
    if (connect) connect.value = String(n.connectTimeoutSecs || 5);
    if (request) request.value = String(n.requestTimeoutSecs || 10);
    await fillInterfaces();
  }

  async function onBindSwitch() {
    const on = el('setting-bind-interface-enabled')?.checked === true;
    try {
      store({ bindInterfaceEnabled: on });
      await config.saveConfig();
      el('bind-interface-select-row')?.classList.toggle('hidden', !on);
      if (on) {
        const chosen = el('setting-bind-interface')?.value || network().bindInterface;
        const available = [...(el('setting-bind-interface')?.options ?? [])].some((o) => !o.disabled && o.value === chosen);
        if (chosen && available) await invoke('set_bind_interface', { interface: chosen });
      } else {
        await invoke('set_bind_interface', { interface: null });
      }
    } catch (error) {
      log.error('[Index] Failed to save bind-interface settings:', error);
    }
  }

  async function onBindChoice() {
    const chosen = el('setting-bind-interface')?.value ?? '';
    try {
      store({ bindInterface: chosen });
      await config.saveConfig();
      if (network().bindInterfaceEnabled === true && chosen) await invoke('set_bind_interface', { interface: chosen });
    } catch (error) {
      log.error('[Index] Failed to save bind-interface selection:', error);
    }
  }

  // Both fields checked together; only a valid pair is stored and sent.
  async function onAddressChange() {
    const fields = [el('setting-dish-address'), el('setting-router-address')];
    const texts = fields.map((field) => (field?.value ?? '').trim());
    let valid = true;
    fields.forEach((field, i) => {
      const ok = isValidDeviceAddress(texts[i]);
      field?.classList.toggle(ERROR_CLASS, !ok);
      if (field) field.setAttribute('aria-invalid', ok ? 'false' : 'true');
      valid &&= ok;
    });
    if (!valid) return false;
    const [dishAddress, routerAddress] = texts;
    try {
      store({ dishAddress, routerAddress });
      await config.saveConfig();
      await invoke('set_device_addresses', { dishAddress: dishAddress || null, routerAddress: routerAddress || null });
      return true;
    } catch (error) {
      log.error('[Index] Failed to save device addresses:', error);
      return false;
    }
  }

  async function onRouterAbsent() {
    const absent = el('setting-router-absent')?.checked === true;
    try {
      store({ routerAbsent: absent });
      await config.saveConfig();
      await invoke('set_collector_router_absent', { absent });
    } catch (error) {
      log.error('[Index] Failed to sync router-absent flag to collector:', error);
    }
  }

  async function onTimeouts() {
    const connectSecs = Number.parseInt(el('setting-connect-timeout')?.value, 10) || 5;
    const requestSecs = Number.parseInt(el('setting-request-timeout')?.value, 10) || 10;
    try {
      store({ connectTimeoutSecs: connectSecs, requestTimeoutSecs: requestSecs });
      await config.saveConfig();
      await invoke('set_connection_timeouts', { connectSecs, requestSecs });
    } catch (error) {
      log.error('[Index] Failed to save connection timeouts:', error);
    }
  }

  // Probes both devices where the page is, as the splash does, and says what answered.
  async function checkConnection() {
    const button = el('setting-check-connection');
    const host = button?.closest('.settings-row') ?? null;
    const n = network();
    const addresses = { dish: n.dishAddress || DEFAULT_DISH_ADDRESS, router: n.routerAddress || DEFAULT_ROUTER_ADDRESS };
    setButtonBusy(button, { busy: true, busyLabelKey: `${CHECK}.checking` }, t);
    clearInlineStatus(host);
    try {
      const dish = (await withTimeout(() => invoke('is_dish_reachable', {}), DISH_PROBE_MS, false)) === true;
      const routerChecked = n.routerAbsent !== true;
      const router = routerChecked && (await withTimeout(() => invoke('is_router_reachable', {}), ROUTER_PROBE_MS, false)) === true;
      const result = { dish, router, routerChecked };
      const line = connectionCheckLine(result, addresses, t);
      showInlineStatus(host, { type: line.type, message: line.text }, t);
      try {
        ctx.onConnectionChecked?.(result);
      } catch (error) {
        log.error('[Index] Connection check handler failed:', error);
      }
      return result;
    } finally {
      setButtonBusy(button, { busy: false }, t);
    }
  }

  function bind() {
    el('setting-bind-interface-enabled')?.addEventListener('change', onBindSwitch);
    el('setting-bind-interface')?.addEventListener('change', onBindChoice);
    for (const id of ['setting-dish-address', 'setting-router-address']) {
      const field = el(id);
      field?.addEventListener('input', () => field.classList.remove(ERROR_CLASS));
      field?.addEventListener('change', onAddressChange);
    }
    el('setting-router-absent')?.addEventListener('change', onRouterAbsent);
    el('setting-connect-timeout')?.addEventListener('change', onTimeouts);
    el('setting-request-timeout')?.addEventListener('change', onTimeouts);
    el('setting-check-connection')?.addEventListener('click', () => {
      checkConnection().catch((error) => log.error('[Index] Connection check failed:', error));
    });
  }

  return { bind, refresh, onAddressChange, onBindSwitch, onRouterAbsent, onTimeouts, checkConnection };
}
