// Settings → MQTT and Home Assistant: the broker, its password (kept by the back end in the
// credential store, never shown again), the discovery prefix and the state interval, and the
// broker's state in words. Each change is saved at once, as in the other sections.

const STATUS_POLL_MS = 2000;
const ERROR_CLASS = '!border-error';
const BROKER_FORM = /^mqtts?:\/\/(?:[^\s:@/?#]+@)?(?:\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9._-]+)(?::(\d{1,5}))?\/?$/;

// The page's own check, so a wrong address is told in the interface language before the back end
// (which checks again) is asked.
export function brokerProblem(text) {
  const m = BROKER_FORM.exec(text);
  if (!m) return 'mqtt.problem.broker';
  if (m[1] !== undefined && (Number(m[1]) < 1 || Number(m[1]) > 65535)) return 'mqtt.problem.broker';
  return null;
}

export function prefixProblem(text) {
  return /^[A-Za-z0-9_-]+(?:\/[A-Za-z0-9_-]+)*$/.test(text) && text.length <= 100 ? null : 'mqtt.problem.prefix';
}

export function intervalProblem(text) {
  const n = Number(text);
  return Number.isInteger(n) && n >= 1 && n <= 3600 && /^\d+$/.test(String(text).trim()) ? null : 'mqtt.problem.interval';
}

export function caFileProblem(text) {
  return text === '' || text.startsWith('/') ? null : 'mqtt.problem.caFile';
}

// The broker's state as one sentence and an optional second line (the system's own reason).
export function statusLines(status, t, locale) {
  if (!status) return { text: '', detail: '', kind: 'muted' };
  const broker = status.broker ?? '';
  const key = `mqtt.state.${status.state}`;
  const kinds = { connected: 'success', off: 'muted', connecting: 'muted' };
  let text = status.state === 'refused' ? t(key, { broker, code: status.detail }) : t(key, { broker });
  let detail = ['unreachable', 'lost'].includes(status.state) ? status.detail ?? '' : '';
  if (status.state === 'invalid') detail = status.detail ?? '';
  const extra = [];
  if (status.state === 'connected') {
    if (status.lastPublishedAt) {
      const time = new Date(status.lastPublishedAt).toLocaleTimeString(locale || undefined);
      extra.push(t('mqtt.lastPublished', { time }));
    } else {
      extra.push(t('mqtt.waitingForTerminal'));
    }
  } else if (status.retryAt) {
    const seconds = Math.max(0, Math.ceil((status.retryAt - Date.now()) / 1000));
    extra.push(t('mqtt.retryIn', { seconds }));
  }
  if (extra.length) text = `${text} \u00b7 ${extra.join(' \u00b7 ')}`;
  return { text, detail, kind: kinds[status.state] ?? 'error' };
}

const MARKUP = `
  <div class="settings-card mqtt-card">
    <h4 data-i18n="mqtt.title"></h4>
    <p class="settings-note" data-i18n="mqtt.description"></p>
    <label class="settings-row"><span class="settings-row-text"><span data-i18n="mqtt.enable"></span><small data-i18n="mqtt.enableDesc"></small></span>
      <input type="checkbox" id="setting-mqtt-enabled" class="settings-switch"></label>
    <div class="settings-row">
      <label class="settings-row-text" for="setting-mqtt-broker"><span data-i18n="mqtt.broker"></span><small data-i18n="mqtt.brokerDesc"></small></label>
      <input type="text" id="setting-mqtt-broker" class="settings-text" placeholder="mqtt://homeassistant@192.0.2.10:1883" autocomplete="off" spellcheck="false" data-privacy="sensitive">
    </div>
    <div class="settings-row">
      <label class="settings-row-text" for="setting-mqtt-password"><span data-i18n="mqtt.password"></span><small data-i18n="mqtt.passwordDesc"></small></label>
      <span class="mqtt-password">
        <input type="password" id="setting-mqtt-password" class="settings-text" autocomplete="new-password">
        <button type="button" id="setting-mqtt-forget-password" class="settings-button hidden" data-i18n="mqtt.forgetPassword"></button>
      </span>
    </div>
    <div class="settings-row">
      <label class="settings-row-text" for="setting-mqtt-ca-file"><span data-i18n="mqtt.caFile"></span><small data-i18n="mqtt.caFileDesc"></small></label>
      <input type="text" id="setting-mqtt-ca-file" class="settings-text" autocomplete="off" spellcheck="false">
    </div>
    <div class="settings-row">
      <label class="settings-row-text" for="setting-mqtt-prefix"><span data-i18n="mqtt.prefix"></span><small data-i18n="mqtt.prefixDesc"></small></label>
      <input type="text" id="setting-mqtt-prefix" class="settings-text" placeholder="homeassistant" autocomplete="off" spellcheck="false">
    </div>
    <div class="settings-row">
      <label class="settings-row-text" for="setting-mqtt-interval"><span data-i18n="mqtt.interval"></span><small data-i18n="mqtt.intervalDesc"></small></label>
      <input type="number" id="setting-mqtt-interval" class="settings-text" min="1" max="3600" step="1">
    </div>
    <p id="mqtt-run-broker" class="settings-note hidden"></p>
    <p id="mqtt-problem" class="settings-note mqtt-problem hidden" role="alert"></p>
    <div class="settings-row">
      <span class="settings-row-text"><span data-i18n="mqtt.stateTitle"></span>
        <small id="mqtt-status" role="status" aria-live="polite"></small>
        <small id="mqtt-status-detail" class="mqtt-status-detail"></small></span>
    </div>
    <p class="settings-note" data-i18n="mqtt.haHint"></p>
  </div>`;

// ctx: { invoke, t, locale() (the interface's locale tag), document, console, setInterval, clearInterval }
export function mountMqttSection(container, ctx) {
  const { invoke, t } = ctx;
  const doc = ctx.document ?? container.ownerDocument ?? globalThis.document;
  const log = ctx.console ?? console;
  const every = ctx.setInterval ?? globalThis.setInterval.bind(globalThis);
  const stopEvery = ctx.clearInterval ?? globalThis.clearInterval.bind(globalThis);
  const locale = ctx.locale ?? (() => undefined);
  container.innerHTML = MARKUP;
  const q = (id) => container.querySelector(`#${id}`);
  let timer = null;
  let last = null;

  function translate() {
    for (const node of container.querySelectorAll('[data-i18n]')) node.textContent = t(node.dataset.i18n);
  }

  function showStatus(status) {
    const lines = statusLines(status, t, locale());
    const line = q('mqtt-status');
    line.textContent = lines.text;
    line.dataset.kind = lines.kind;
    line.dataset.state = status?.state ?? '';
    q('mqtt-status-detail').textContent = lines.detail;
  }

  function showProblem(key, fallback = '') {
    const p = q('mqtt-problem');
    p.textContent = key ? t(key) : fallback;
    p.classList.toggle('hidden', !key && !fallback);
  }

  function fill(answer) {
    last = answer;
    const fields = [
      ['setting-mqtt-broker', answer.broker ?? ''],
      ['setting-mqtt-ca-file', answer.caFile ?? ''],
      ['setting-mqtt-prefix', answer.discoveryPrefix ?? 'homeassistant'],
      ['setting-mqtt-interval', String(answer.stateIntervalSecs ?? 10)],
    ];
    for (const [id, value] of fields) {
      const field = q(id);
      if (field === doc.activeElement) continue;  // the user is still typing there
      field.value = value;
      field.classList.remove(ERROR_CLASS);
    }
    q('setting-mqtt-enabled').checked = answer.enabled === true;
    const password = q('setting-mqtt-password');
    password.placeholder = answer.hasPassword ? t('mqtt.passwordSaved') : '';
    q('setting-mqtt-forget-password').classList.toggle('hidden', !answer.hasPassword);
    const run = q('mqtt-run-broker');
    run.textContent = answer.runBroker ? t('mqtt.runBroker', { broker: answer.runBroker }) : '';
    run.classList.toggle('hidden', !answer.runBroker);
    showStatus(answer.status);
  }

  async function load() {
    try {
      fill(await invoke('get_mqtt_settings', {}));
    } catch (error) {
      log.error('[MQTT] Failed to load the MQTT settings:', error);
    }
  }

  async function pollStatus() {
    try {
      const answer = await invoke('get_mqtt_settings', {});
      last = answer;
      showStatus(answer.status);
    } catch (error) {
      log.error('[MQTT] Failed to read the broker state:', error);
    }
  }

  // Reads every field; marks the first that is wrong and saves nothing then.
  function collect() {
    const read = (id) => q(id).value.trim();
    const settings = {
      enabled: q('setting-mqtt-enabled').checked,
      broker: read('setting-mqtt-broker'),
      caFile: read('setting-mqtt-ca-file'),
      discoveryPrefix: read('setting-mqtt-prefix') || 'homeassistant',
      stateIntervalSecs: Number(read('setting-mqtt-interval') || '10'),
    };
    const checks = [
      ['setting-mqtt-broker', settings.broker === '' ? (settings.enabled ? 'mqtt.problem.noBroker' : null) : brokerProblem(settings.broker)],
      ['setting-mqtt-ca-file', caFileProblem(settings.caFile)],
      ['setting-mqtt-prefix', prefixProblem(settings.discoveryPrefix)],
      ['setting-mqtt-interval', intervalProblem(read('setting-mqtt-interval') || '10')],
    ];
    let problem = null;
    for (const [id, key] of checks) {
      q(id).classList.toggle(ERROR_CLASS, key !== null);
      problem ??= key;
    }
    return { settings, problem };
  }

  // One save at a time, each reading the fields when its turn comes: leaving the broker field by
  // clicking the switch saves twice, and answered out of order, or filled in between, the first
  // would undo the switch.
  let saving = Promise.resolve();
  let queued = 0;
  function save() {
    queued += 1;
    saving = saving.then(saveNow).finally(() => { queued -= 1; });
    return saving;
  }

  async function saveNow() {
    const { settings, problem } = collect();
    if (problem) {
      showProblem(problem);
      return;
    }
    try {
      const answer = await invoke('set_mqtt_settings', { settings });
      // A later change waits its turn: the fields already hold it, so only the last answer fills them.
      if (queued === 1) fill(answer);
      else last = answer;
      showProblem(null);
    } catch (error) {
      log.error('[MQTT] Failed to save the MQTT settings:', error);
      showProblem('mqtt.problem.notSaved');
      q('mqtt-problem').textContent = `${t('mqtt.problem.notSaved')} ${String(error?.message ?? error)}`;
    }
  }

  async function savePassword(password) {
    try {
      await invoke('set_mqtt_password', password ? { password } : {});
      q('setting-mqtt-password').value = '';
      showProblem(null);
      await load();
    } catch (error) {
      log.error('[MQTT] Failed to save the broker password:', error);
      q('mqtt-problem').textContent = `${t('mqtt.problem.passwordNotSaved')} ${String(error?.message ?? error)}`;
      q('mqtt-problem').classList.remove('hidden');
    }
  }

  for (const id of ['setting-mqtt-enabled', 'setting-mqtt-broker', 'setting-mqtt-ca-file', 'setting-mqtt-prefix', 'setting-mqtt-interval']) {
    q(id).addEventListener('change', save);
    q(id).addEventListener('input', () => q(id).classList.remove(ERROR_CLASS));
  }
  q('setting-mqtt-password').addEventListener('change', (event) => {
    const value = event.target.value;
    if (value !== '') savePassword(value);
  });
  q('setting-mqtt-forget-password').addEventListener('click', () => savePassword(null));
  translate();

  return {
    async refresh() {
      translate();
      await load();
      if (timer === null) timer = every(pollStatus, STATUS_POLL_MS);
    },
    leave() {
      if (timer !== null) stopEvery(timer);
      timer = null;
    },
    // For tests: the last answer of the back end.
    lastAnswer: () => last,
  };
}
