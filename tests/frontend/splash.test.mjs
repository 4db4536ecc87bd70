// The start-up splash and its language picker in a simulated page: probe outcomes, the figures
// read from the dish's answers, the configured addresses in the probe lines, the router-absent
// choice and the language switch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, installTemplates, realTemplates, settle } from './frame/dom-env.mjs';

installDom();
installTemplates(await realTemplates(['components/splash']));
const { eventBus } = await import('../../frontend/js/core/event-bus.js');
const { AppSplash } = await import('../../frontend/js/splash/app-splash.js');
const { LanguagePicker } = await import('../../frontend/js/components/language-picker.js');
const { statusFigures, latestPower, versionLine, withTimeout } = await import('../../frontend/js/splash/splash-figures.js');
const i18n = await import('../../frontend/js/i18n/i18n.js');
AppSplash.register();
LanguagePicker.register();

const STATUS = JSON.stringify({ dishGetStatus: { gpsStats: { gpsSats: 13.6 }, popPingLatencyMs: 31.4, obstructionStats: { fractionObstructed: 0.0123 } } });
const HISTORY = JSON.stringify({ dishGetHistory: { current: '2', powerIn: [40, 52.6, 61.2] } });

function deps({ dish = true, router = true, routerAbsent = false, addresses = {}, stored = {}, setRouterAbsent } = {}) {
  const calls = [];
  const answer = (value) => () => (value instanceof Error ? Promise.reject(value) : value === 'hang' ? new Promise(() => {}) : value);
  return {
    calls,
    stored,
    deps: {
      i18n: i18n.i18nService(),
      settings: {
        set: (key, value) => { stored[key] = value; },
        save: async () => { calls.push('save'); },
        getRouterAbsent: () => routerAbsent,
        setRouterAbsent: setRouterAbsent ?? (async (value) => { calls.push(['setRouterAbsent', value]); }),
      },
      probes: {
        isDishReachable: answer(dish),
        isRouterReachable: answer(router),
        getDishStatus: async () => STATUS,
        getDishHistory: async () => HISTORY,
      },
      addresses: () => addresses,
      appInfo: async () => ({ version: '1.4.0', system: 'Linux' }),
    },
  };
}

async function mountSplash(setup) {
  const splash = document.createElement('app-splash');
  splash.sleep = () => Promise.resolve();
  document.body.appendChild(splash);
  await settle();
  const done = new Promise((resolve) => eventBus.once('splash:complete', resolve));
  splash.init(setup.deps);
  return { splash, done };
}

async function until(check, what) {
  for (let i = 0; i < 300; i += 1) {
    if (check()) return;
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  assert.fail(`timed out waiting for ${what}`);
}

const shown = (el) => el && !el.classList.contains('hidden');
const lineTexts = (splash) => [...splash.querySelectorAll('.splash-line')].map((l) => l.textContent);

test('dish and router answer: figures from the answers, the configured addresses, connected outcome', async () => {
  const setup = deps({ addresses: { dish: '127.0.0.1:9201', router: '' } });
  const { splash, done } = await mountSplash(setup);
  await until(() => shown(splash.ref('connectedContent')), 'the connected outcome');
  assert.deepEqual(lineTexts(splash), [
    'Connecting to Dish at 127.0.0.1:9201', 'gRPC stream active', 'Router at 192.168.1.1:9000', 'Vozedudoz polling started',
  ]);
  assert.equal(splash.ref('metricSatellites').textContent, '14');
  assert.equal(splash.ref('metricLatency').textContent, '31ms');
  assert.equal(splash.ref('metricObstruction').textContent, '1.2%');
  assert.equal(splash.ref('metricPower').textContent, '53W');
  assert.equal(splash.ref('appVersion').textContent, 'v1.4.0 \u00b7 Linux');
  splash.ref('continueBtn').click();
  assert.deepEqual((await done).connection, { dish: true, router: true, failedAt: null });
  splash.remove();
});

test('the latency and power figures carry the units of the interface language', async () => {
  const { translate } = await import('../../frontend/js/i18n/translate.js');
  const { TABLES } = await import('../../frontend/js/i18n/tables/index.js');
  const setup = deps();
  setup.deps.i18n = { ...setup.deps.i18n, t: (key, options) => translate(TABLES, ['uk', 'en'], key, options) };
  const { splash, done } = await mountSplash(setup);
  await until(() => shown(splash.ref('connectedContent')), 'the connected outcome');
  assert.deepEqual([splash.ref('metricLatency').textContent, splash.ref('metricPower').textContent], ['31мс', '53Вт']);
  splash.ref('continueBtn').click();
  await done;
  splash.remove();
});

test('outcomes by what answers', async () => {
  const cases = [
    { name: 'dish unreachable', dish: false, router: true, kind: 'dish', connection: { dish: false, router: false, failedAt: 'dish' } },
    { name: 'dish probe fails', dish: new Error('refused'), router: true, kind: 'dish', connection: { dish: false, router: false, failedAt: 'dish' } },
    { name: 'router unreachable', dish: true, router: false, kind: 'router', connection: { dish: true, router: false, failedAt: 'router' } },
    { name: 'no router on this network', dish: true, router: false, routerAbsent: true, kind: null, connection: { dish: true, router: false, failedAt: null } },
  ];
  for (const c of cases) {
    const setup = deps(c);
    const { splash, done } = await mountSplash(setup);
    await until(() => shown(splash.ref('connectedContent')) || shown(splash.ref('failedContent')), `${c.name}: an outcome`);
    if (c.kind === null) {
      assert.ok(!lineTexts(splash).some((text) => text.startsWith('Router')), c.name);
      splash.ref('continueBtn').click();
    } else {
      assert.ok(shown(splash.ref('failedContent')), c.name);
      const title = c.kind === 'dish' ? "Couldn't find your Dish" : 'Almost there';
      assert.equal(splash.ref('failureTitle').textContent, title, c.name);
      assert.equal(splash.ref('retryBtn').classList.contains('splash-button-primary'), c.kind === 'dish', c.name);
      assert.equal(shown(splash.ref('routerAbsentRow')), c.kind === 'router', c.name);
      const failedLine = splash.querySelector(`.splash-line[data-key="${c.kind}"]`);
      assert.match(failedLine.textContent, / \u2014 timed out$/, c.name);
      if (c.kind === 'dish') assert.equal(splash.querySelector('.splash-line[data-key="router"]').classList.contains('is-revealed'), false);
      splash.ref('continueAnywayBtn').click();
    }
    assert.deepEqual((await done).connection, c.connection, c.name);
    splash.remove();
  }
});

test('a hanging router check counts as no router after its time limit', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  let settled = false;
  const pending = withTimeout(() => new Promise(() => {}), 3000, false).then((value) => { settled = true; return value; });
  t.mock.timers.tick(2999);
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
  assert.equal(settled, false);
  t.mock.timers.tick(1);
  assert.equal(await pending, false);
});

test('continuing without a router stores the choice only with the box ticked', async () => {
  for (const ticked of [true, false]) {
    const setup = deps({ router: false });
    const { splash, done } = await mountSplash(setup);
    await until(() => shown(splash.ref('failedContent')), 'the router panel');
    splash.ref('routerAbsentCheckbox').checked = ticked;
    splash.ref('continueAnywayBtn').click();
    await done;
    assert.deepEqual(setup.calls.filter((c) => Array.isArray(c)), ticked ? [['setRouterAbsent', true]] : []);
    splash.remove();
  }
});

test('a failing router-absent store is logged and the splash still finishes', async () => {
  const setup = deps({ router: false, setRouterAbsent: async () => { throw new Error('disk full'); } });
  const { splash, done } = await mountSplash(setup);
  await until(() => shown(splash.ref('failedContent')), 'the router panel');
  const saved = console.error;
  const lines = [];
  console.error = (...args) => lines.push(args.map(String).join(' '));
  try {
    splash.ref('continueAnywayBtn').click();
    assert.equal((await done).connection.failedAt, 'router');
  } finally {
    console.error = saved;
  }
  assert.ok(lines.some((line) => line.startsWith('[Splash] Failed to persist routerAbsent:')), lines.join('\n'));
  splash.remove();
});

test('Try Again probes once more and can reach the connected outcome', async () => {
  let dishUp = false;
  const setup = deps();
  setup.deps.probes.isDishReachable = async () => dishUp;
  const { splash, done } = await mountSplash(setup);
  await until(() => shown(splash.ref('failedContent')), 'the dish panel');
  dishUp = true;
  splash.ref('retryBtn').click();
  await until(() => shown(splash.ref('connectedContent')), 'the connected outcome after retry');
  assert.equal(shown(splash.ref('failedContent')), false);
  splash.ref('continueBtn').click();
  assert.equal((await done).connection.dish, true);
  splash.remove();
});

test('a language chosen on the failure panel is stored and re-texts the panel and the lines', async () => {
  const setup = deps({ dish: false });
  const { splash, done } = await mountSplash(setup);
  await until(() => shown(splash.ref('failedContent')), 'the dish panel');
  const changed = [];
  setup.deps.i18n = { ...setup.deps.i18n, changeLanguage: async (code) => { changed.push(code); }, t: (key) => `[${key}]` };
  splash.ref('languagePicker').select('de');
  await until(() => changed.length === 1, 'the language change');
  await settle();
  assert.equal(setup.stored.language, 'de');
  assert.deepEqual(changed, ['de']);
  assert.equal(splash.ref('failureTitle').textContent, '[splash.failDishTitle]');
  assert.equal(splash.querySelector('.splash-line[data-key="dish"]').textContent, '[splash.probeTerminal] \u2014 [splash.timedOut]');
  splash.ref('continueAnywayBtn').click();
  await done;
  splash.remove();
});

test('collaborators given before the template is attached still translate the template\'s own texts', async () => {
  const setup = deps();
  const mark = (root) => { for (const el of root.querySelectorAll('[data-i18n]')) el.textContent = `[${el.dataset.i18n}]`; };
  setup.deps.i18n = { ...setup.deps.i18n, t: (key) => `[${key}]`, translatePage: mark };
  const splash = document.createElement('app-splash');
  splash.sleep = () => Promise.resolve();
  const done = new Promise((resolve) => eventBus.once('splash:complete', resolve));
  splash.init(setup.deps);
  document.body.appendChild(splash);
  await settle();
  // Before any probe has answered: the texts are those of the language from the start.
  assert.equal(splash.ref('summary').textContent, '[splash.connectedSummary]');
  assert.equal(splash.ref('continueBtn').textContent, '[splash.enterDashboard]');
  assert.deepEqual([...splash.querySelectorAll('.splash-tile-label')].map((l) => l.textContent),
    ['[splash.satellites]', '[splash.latency]', '[splash.obstruction]', '[splash.power]']);
  await until(() => shown(splash.ref('connectedContent')), 'the connected outcome');
  splash.ref('continueBtn').click();
  await done;
  splash.remove();
});

test('figures read from camelCase and snake_case answers', () => {
  const cases = [
    [{ dish_get_status: { gps_stats: { gps_sats: 9 }, pop_ping_latency_ms: 20.6, obstruction_stats: { fraction_obstructed: 0.5 } } },
      { satellites: '9', latency: '21', obstruction: '50.0' }],
    [{ popPingLatencyMs: 44 }, { satellites: null, latency: '44', obstruction: '0.0' }],
    ['not json', { satellites: null, latency: null, obstruction: null }],
  ];
  for (const [answer, want] of cases) assert.deepEqual(statusFigures(answer), want, JSON.stringify(answer));
  const power = [
    [{ dishGetHistory: { current: 0, powerIn: [10, 20, 33.4] } }, '33'],
    [{ dish_get_history: { current: 5, power_in: [10, 20, 30, 40, 51] } }, '51'],
    [{ dishGetHistory: { current: 1, powerIn: [0, 20] } }, null],
    [{ dishGetHistory: { current: 1, powerIn: [] } }, null],
  ];
  for (const [answer, want] of power) assert.equal(latestPower(answer), want, JSON.stringify(answer));
  const versions = [['1.2.3', 'Darwin', 'v1.2.3 \u00b7 macOS'], ['1.2.3', 'Windows_NT', 'v1.2.3 \u00b7 Windows'],
    ['1.2.3', 'Haiku', 'v1.2.3 \u00b7 Haiku'], ['1.2.3', null, 'v1.2.3'], [null, 'Linux', '']];
  for (const [version, system, want] of versions) assert.equal(versionLine(version, system), want);
});

test('language picker: native names, search by display name, Escape closes, choice announced', async () => {
  const picker = document.createElement('language-picker');
  document.body.appendChild(picker);
  await settle();
  assert.equal(picker.value, 'en');
  assert.equal(picker.querySelector('.language-picker-label').textContent, '\u2014');
  picker.configure({ i18n: i18n.i18nService(), config: {} });
  const items = [...picker.querySelectorAll('.lang-item')];
  assert.equal(items.length, i18n.getSupportedLanguages().length);
  assert.equal(items.find((i) => i.dataset.code === 'de').textContent, 'Deutsch');
  assert.equal(picker.querySelector('.language-picker-label').textContent, 'English');
  assert.equal(picker.querySelector('.language-picker-search').placeholder, 'Search languages...');

  picker.open();
  const search = picker.querySelector('.language-picker-search');
  const visible = () => [...picker.querySelectorAll('.lang-item:not(.hidden)')].map((i) => i.dataset.code);
  const queries = [['  PORT ', ['pt-BR', 'pt']], ['german', []], ['', i18n.getSupportedLanguages()]];
  for (const [query, want] of queries) {
    search.value = query;
    search.dispatchEvent(new window.Event('input'));
    assert.deepEqual(visible(), want, query);
  }
  document.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape' }));
  assert.equal(picker.isOpen, false);

  const chosen = [];
  picker.addEventListener('language-picker:change', (event) => chosen.push(event.detail.code));
  picker.open();
  items.find((i) => i.dataset.code === 'fr').click();
  assert.deepEqual(chosen, ['fr']);
  assert.equal(picker.isOpen, false);
  assert.equal(picker.querySelector('.language-picker-label').textContent, 'Français');
  assert.deepEqual([...picker.querySelectorAll('.lang-item.is-current')].map((i) => i.dataset.code), ['fr']);
  picker.remove();
});

test('the tiles are written again in the language picked on the splash, from the figures read', async () => {
  i18n.configureI18n({ bus: eventBus, document });
  const setup = deps();
  const { splash, done } = await mountSplash(setup);
  await until(() => shown(splash.ref('connectedContent')), 'the connected outcome');
  assert.equal(splash.ref('metricObstruction').textContent, '1.2%');
  splash.ref('languagePicker').select('de');
  await until(() => i18n.getCurrentLanguage() === 'de', 'the language change');
  await settle();
  assert.equal(splash.ref('metricObstruction').textContent, '1,2%');
  assert.equal(splash.ref('metricLatency').textContent, `31${i18n.t('utils.units.ms')}`);
  await i18n.changeLanguage('en');
  assert.equal(splash.ref('metricObstruction').textContent, '1.2%');
  splash.ref('continueBtn').click();
  await done;
  splash.remove();
});

test('the outcome buttons are disabled until the run has its outcome, before it and on a retry', async () => {
  let answerDish;
  const setup = deps();
  setup.deps.probes.isDishReachable = () => new Promise((resolve) => { answerDish = resolve; });
  const splash = document.createElement('app-splash');
  splash.sleep = () => Promise.resolve();
  document.body.appendChild(splash);
  await settle();
  const disabled = () => [splash.ref('continueBtn').disabled, splash.ref('continueAnywayBtn').disabled];
  assert.deepEqual(disabled(), [true, true], 'mounted, before the run');
  let completed = 0;
  const off = eventBus.on('splash:complete', () => { completed += 1; });
  try {
    splash.init(setup.deps);
    await until(() => typeof answerDish === 'function', 'the dish probe');
    assert.deepEqual(disabled(), [true, true], 'while the dish is asked');
    splash.ref('continueBtn').click();
    await settle();
    assert.equal(completed, 0, 'a click before the outcome does nothing');
    answerDish(false);
    await until(() => shown(splash.ref('failedContent')), 'the dish panel');
    assert.equal(splash.ref('continueAnywayBtn').disabled, false);
    answerDish = null;
    splash.ref('retryBtn').click();
    await until(() => typeof answerDish === 'function', 'the second dish probe');
    assert.deepEqual(disabled(), [true, true], 'on a retry');
    answerDish(true);
    await until(() => shown(splash.ref('connectedContent')), 'the connected outcome');
    assert.equal(splash.ref('continueBtn').disabled, false);
    splash.ref('continueBtn').click();
    await until(() => completed === 1, 'the splash completing');
  } finally {
    off?.();
    splash.remove();
  }
});
