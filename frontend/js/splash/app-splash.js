// The start-up screen: probes the dish and the router step by step, shows a few live figures
// when the dish answers, explains what to check when it does not, and ends with
// `splash:complete` {connection} once the user continues.

import { BaseComponent } from '../core/base-component.js';
import {
  DEFAULT_DISH_ADDRESS, DEFAULT_ROUTER_ADDRESS, latestPower, statusFigures, versionLine, withTimeout,
} from './splash-figures.js';
import { SITE_LINKS } from '../settings/site.js';
import { plainFigureText } from '../core/number-text.js';

const DISH_TIMEOUT_MS = 5000;
const ROUTER_TIMEOUT_MS = 3000;

const FAILURES = {
  dish: {
    title: 'splash.failDishTitle',
    sub: 'splash.failDishSub',
    tips: ['splash.failDishTip1', 'splash.failDishTip2', 'splash.failDishTip3', 'splash.failDishVpnHint'],
    continueLabel: 'splash.failDishContinue',
  },
  router: {
    title: 'splash.failRouterTitle',
    sub: 'splash.failRouterSub',
    tips: ['splash.failRouterTip1', 'splash.failRouterTip2', 'splash.failRouterTip3'],
    continueLabel: 'splash.failRouterContinue',
  },
};

const LINE_KEYS = { dish: 'splash.probeTerminal', grpc: 'splash.probeGrpc', router: 'splash.probeRouter', poll: 'splash.probePoll' };

export class AppSplash extends BaseComponent {
  static tagName = 'app-splash';
  static templateName = 'components/splash';

  constructor() {
    super();
    this._deps = null;
    this._started = false;
    this._changingLanguage = false;
    this._failure = null;
    this._run = 0;
    this.connection = { dish: true, router: true, failedAt: null };
    // Replaced by tests to run without the pauses between steps.
    this.sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  }

  // deps: { i18n: { t, changeLanguage, translatePage, getSupportedLanguages, getCurrentLanguage, LANGUAGE_NAMES },
  //   settings: { set, save, getRouterAbsent, setRouterAbsent }, probes: { isDishReachable, isRouterReachable,
  //   getDishStatus, getDishHistory }, addresses(): { dish, router }, appInfo(): Promise<{ version, system }>,
  //   openUrl(url) }
  init(deps) {
    this._deps = deps ?? null;
    this._configurePicker();
    this._translate();
    this._writeVersion();
    this._maybeStart();
  }

  onMount() {
    this._configurePicker();
    // Given its collaborators before its template arrived: the template's own texts are
    // translated here, before the first paint.
    this._translate();
    this._writeVersion();
    const picker = this.ref('languagePicker');
    if (picker) this.listen(picker, 'language-picker:change', (event) => this._onLanguage(event.detail?.code));
    const year = this.ref('year');
    if (year) year.textContent = String(new Date().getFullYear());
    const docs = this.ref('docsLink');
    if (docs) docs.href = SITE_LINKS.documentation;
    this.listen(this, 'click', (event) => {
      const link = event.target?.closest?.('a[href]');
      if (!link || typeof this._deps?.openUrl !== 'function') return;
      event.preventDefault();
      this._deps.openUrl(link.href);
    });
    this._maybeStart();
  }

  get _t() {
    return this._deps?.i18n?.t ?? ((key) => key);
  }

  _maybeStart() {
    if (this._started || !this._deps || !this.mounted) return;
    this._started = true;
    this._start();
  }

  _configurePicker() {
    const picker = this.ref('languagePicker');
    const i18n = this._deps?.i18n;
    if (!picker || !i18n || typeof picker.configure !== 'function') return;
    picker.configure({ i18n, config: this._deps.settings });
  }

  _translate() {
    if (this.mounted) this._deps?.i18n?.translatePage?.(this);
  }

  async _writeVersion() {
    const target = this.ref('appVersion');
    if (!target || typeof this._deps?.appInfo !== 'function') return;
    try {
      const { version, system } = (await this._deps.appInfo()) ?? {};
      target.textContent = versionLine(version, system);
    } catch {
      target.textContent = '';
    }
  }

  _routerAbsent() {
    try {
      return this._deps?.settings?.getRouterAbsent?.() === true;
    } catch {
      return false;
    }
  }

  _addresses() {
    const given = this._deps?.addresses?.() ?? {};
    return { dish: given.dish || DEFAULT_DISH_ADDRESS, router: given.router || DEFAULT_ROUTER_ADDRESS };
  }

  // ---- sections ----

  _reveal(name) {
    const section = this.ref(name);
    if (!section) return;
    section.classList.add('is-open');
    const content = section.querySelector('.splash-section-content');
    if (content) {
      content.classList.remove('is-visible');
      setTimeout(() => content.classList.add('is-visible'), name === 'status' ? 250 : 850);
    }
  }

  _collapse(name) {
    const section = this.ref(name);
    if (!section) return;
    section.classList.remove('is-open');
    section.querySelector('.splash-section-content')?.classList.remove('is-visible');
  }

  // ---- probe lines ----

  _buildLines(routerAbsent) {
    const keys = routerAbsent ? ['dish', 'grpc', 'poll'] : ['dish', 'grpc', 'router', 'poll'];
    const container = this.ref('connectingLines');
    this._lines = keys.map((key) => {
      const row = document.createElement('div');
      row.className = 'splash-line';
      row.dataset.key = key;
      const dot = document.createElement('span');
      dot.className = 'splash-dot';
      const text = document.createElement('span');
      text.className = 'splash-line-text';
      row.append(dot, text);
      const line = { key, row, text, failed: false };
      this._textLine(line);
      return line;
    });
    container?.replaceChildren(...this._lines.map((line) => line.row));
  }

  _textLine(line) {
    const address = this._addresses()[line.key];
    const base = this._t(LINE_KEYS[line.key], address ? { address } : undefined);
    line.text.textContent = line.failed ? `${base} \u2014 ${this._t('splash.timedOut')}` : base;
  }

  _line(key) {
    return this._lines?.find((line) => line.key === key) ?? null;
  }

  _revealLine(key) {
    this._line(key)?.row.classList.add('is-revealed');
  }

  _markLine(key, ok) {
    const line = this._line(key);
    if (!line) return;
    line.failed = !ok;
    line.row.classList.toggle('is-confirmed', ok);
    line.row.classList.toggle('is-failed', !ok);
    this._textLine(line);
  }

  // ---- the run ----

  // The outcome's buttons stay disabled until the run has an outcome: a click before it (the
  // template's button, before the run or its listener exists) would be lost.
  _reset() {
    this._failure = null;
    this._answers = null;
    for (const name of ['continueBtn', 'continueAnywayBtn']) {
      const button = this.ref(name);
      if (button) button.disabled = true;
    }
    this.ref('connectingLines')?.replaceChildren();
    this._collapse('status');
    this._collapse('outcome');
    this.ref('connectedContent')?.classList.add('hidden');
    this.ref('failedContent')?.classList.add('hidden');
    this.ref('summary')?.classList.remove('is-visible');
    this.ref('statusCard')?.classList.remove('is-failed-dish', 'is-failed-router');
  }

  async _start() {
    const run = ++this._run;
    const routerAbsent = this._routerAbsent();
    this._reset();
    this._buildLines(routerAbsent);
    await this.sleep(400);
    if (run !== this._run) return;
    this._reveal('status');
    const { dish, router } = await this._probe(routerAbsent, run);
    if (run !== this._run) return;
    await this.sleep(400);
    if (run !== this._run) return;
    if (dish && (router || routerAbsent)) {
      this.connection = { dish: true, router: Boolean(router), failedAt: null };
      await this._showConnected(run);
    } else if (dish) {
      this.connection = { dish: true, router: false, failedAt: 'router' };
      this._showFailure('router');
    } else {
      this.connection = { dish: false, router: false, failedAt: 'dish' };
      this._showFailure('dish');
    }
  }

  async _probe(routerAbsent, run) {
    const probes = this._deps?.probes ?? {};
    this._revealLine('dish');
    const dish = (await withTimeout(() => probes.isDishReachable?.(), DISH_TIMEOUT_MS, false)) === true;
    if (run !== this._run) return { dish: false, router: false };
    this._markLine('dish', dish);
    if (!dish) return { dish: false, router: false };
    await this.sleep(300);
    this._revealLine('grpc');
    await this.sleep(400);
    this._markLine('grpc', true);
    let router = false;
    if (!routerAbsent) {
      await this.sleep(300);
      this._revealLine('router');
      router = (await withTimeout(() => probes.isRouterReachable?.(), ROUTER_TIMEOUT_MS, false)) === true;
      if (run !== this._run) return { dish: false, router: false };
      this._markLine('router', router);
    }
    if (router || routerAbsent) {
      await this.sleep(200);
      this._revealLine('poll');
      await this.sleep(300);
      this._markLine('poll', true);
    }
    return { dish, router };
  }

  async _showConnected(run) {
    const probes = this._deps?.probes ?? {};
    const [status, history] = await Promise.allSettled([
      Promise.resolve().then(() => probes.getDishStatus?.()),
      Promise.resolve().then(() => probes.getDishHistory?.()),
    ]);
    if (run !== this._run) return;
    // Kept for the live view, which shows them until the collector's first reading.
    this._answers = {
      status: status.status === 'fulfilled' ? status.value : null,
      history: history.status === 'fulfilled' ? history.value : null,
    };
    const figures = status.status === 'fulfilled' ? statusFigures(status.value) : {};
    this._tiles = { ...figures, power: history.status === 'fulfilled' ? latestPower(history.value) : null };
    this._drawTiles();
    this.ref('summary')?.classList.add('is-visible');
    await this.sleep(400);
    if (run !== this._run) return;
    this.ref('connectedContent')?.classList.remove('hidden');
    const button = this.ref('continueBtn');
    if (button) button.disabled = false;
    this._reveal('outcome');
    button?.focus();
  }

  // The tiles from the figures read, in the language of the moment.
  _drawTiles() {
    const tiles = this._tiles;
    if (!tiles) return;
    this._figure('metricSatellites', tiles.satellites, '');
    this._figure('metricLatency', tiles.latency, this._t('utils.units.ms'));
    this._figure('metricObstruction', tiles.obstruction, '%');
    this._figure('metricPower', tiles.power, this._t('utils.units.w'));
  }

  onLanguageChange() {
    this._drawTiles();
  }

  _figure(ref, value, unit) {
    const target = this.ref(ref);
    if (!target || value === null || value === undefined) return;
    target.textContent = plainFigureText(value);
    if (unit) {
      const small = document.createElement('small');
      small.textContent = unit;
      target.appendChild(small);
    }
  }

  _showFailure(kind) {
    this._failure = kind;
    const card = this.ref('statusCard');
    card?.classList.remove('is-failed-dish', 'is-failed-router');
    card?.classList.add(`is-failed-${kind}`);
    this._textFailure();
    const canStore = typeof this._deps?.settings?.setRouterAbsent === 'function';
    this.ref('routerAbsentRow')?.classList.toggle('hidden', !(kind === 'router' && canStore));
    this.ref('retryBtn')?.classList.toggle('splash-button-primary', kind === 'dish');
    this.ref('continueAnywayBtn')?.classList.toggle('splash-button-primary', kind === 'router');
    const button = this.ref('continueAnywayBtn');
    if (button) button.disabled = false;
    this.ref('failedContent')?.classList.remove('hidden');
    this._reveal('outcome');
    this.ref(kind === 'dish' ? 'retryBtn' : 'continueAnywayBtn')?.focus();
  }

  _textFailure() {
    const kind = this._failure;
    if (!kind) return;
    const texts = FAILURES[kind];
    const title = this.ref('failureTitle');
    if (title) {
      title.textContent = this._t(texts.title);
      title.classList.toggle('is-amber', kind === 'router');
    }
    const sub = this.ref('failureSub');
    if (sub) sub.textContent = this._t(texts.sub);
    const label = this.ref('continueAnywayLabel');
    if (label) label.textContent = this._t(texts.continueLabel);
    const tips = this.ref('failureTips');
    tips?.replaceChildren(...texts.tips.map((key, i) => {
      const item = document.createElement('li');
      item.className = i === 0 ? 'splash-tip is-primary' : 'splash-tip';
      item.textContent = this._t(key);
      return item;
    }));
  }

  // ---- buttons ----

  handleContinue() {
    const button = this.ref('continueBtn');
    if (button) button.disabled = true;
    this._finish();
  }

  handleRetry() {
    this._collapse('outcome');
    this.ref('connectedContent')?.classList.add('hidden');
    this.ref('failedContent')?.classList.add('hidden');
    this._start();
  }

  async handleContinueAnyway() {
    const button = this.ref('continueAnywayBtn');
    if (button) button.disabled = true;
    if (this._failure === 'router' && this.ref('routerAbsentCheckbox')?.checked) {
      try {
        await this._deps?.settings?.setRouterAbsent?.(true);
      } catch (error) {
        console.error('[Splash] Failed to persist routerAbsent:', error);
      }
    }
    this._finish();
  }

  _finish() {
    this.emit('splash:complete', { connection: { ...this.connection }, answers: this._answers ?? null });
  }

  // ---- language ----

  async _onLanguage(code) {
    if (this._changingLanguage || !this._deps) return;
    this._changingLanguage = true;
    try {
      const { settings, i18n } = this._deps;
      settings?.set?.('language', code || null);
      await settings?.save?.();
      await i18n?.changeLanguage?.(code);
      this._translate();
      for (const line of this._lines ?? []) this._textLine(line);
      this._textFailure();
      this._configurePicker();
    } catch (error) {
      console.error('[Splash] Language change failed:', error);
    } finally {
      this._changingLanguage = false;
    }
  }

  // Fades out over 0.7 s and removes itself (after 800 ms at the latest); resolves when gone.
  fadeOutAndRemove() {
    return new Promise((resolve) => {
      const root = this.ref('splashRoot');
      if (!root || !this.isConnected) {
        this.remove();
        resolve();
        return;
      }
      let done = false;
      const finish = () => {
        if (done) return;
        done = true;
        this.remove();
        resolve();
      };
      root.addEventListener('transitionend', finish, { once: true });
      setTimeout(finish, 800);
      root.style.transition = 'opacity 0.7s ease';
      root.style.opacity = '0';
    });
  }
}
