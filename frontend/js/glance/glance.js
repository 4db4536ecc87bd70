// The glance card's page: a snapshot when it starts (once more when its listeners are on)
// and at every showing, then the `glance:` events while it is visible. Texts come from the
// snapshot's strings (sent by the main window in the user's language), else from the English
// table.
import {
  COPIED_MS, addPoint, ageText, chartModel, chartSpecs, figures, stateWord, text,
} from './glance-render.js';

const SVG = 'http://www.w3.org/2000/svg';

export function createGlancePage({ doc = document, win = window, bridge = win.__PALOX__, now = () => Date.now() } = {}) {
  const $ = (id) => doc.getElementById(id);
  const root = $('glance');
  const invoke = (cmd, args) => bridge.core.invoke(cmd, args);
  const page = {
    points: [], online: false, collecting: false, dishState: null, strings: {},
    latencyGood: 60, latencyPoor: 150, ageTimer: null, ip: null, sessionShown: false, fitPending: false,
    // Set once a snapshot is drawn: the card is sized, and so shown, only from then on.
    drawn: false,
    // Events that named each text; a snapshot read before one of them is older for that text.
    told: { ip: 0, name: 0, session: 0 },
  };

  const t = (key) => text(page.strings, key);

  function applyTheme(dark) {
    root.classList.toggle('theme-dark', dark === true);
    root.classList.toggle('theme-light', dark === false);
  }

  function renderPill() {
    const word = stateWord(page);
    const pill = $('state-pill');
    pill.dataset.state = word;
    pill.textContent = t(word);
    root.classList.toggle('offline', word === 'offline' || word === 'waiting');
  }

  function renderFigures() {
    const f = figures(page);
    $('dl').textContent = f.dl;
    $('ul').textContent = f.ul;
    $('lat').textContent = f.lat;
    $('drop').textContent = f.drop;
    $('v-power').textContent = f.power;
    $('v-obstruction').textContent = f.obstruction;
    $('lat-dot').className = f.dot;
  }

  function renderAge() {
    $('age').textContent = ageText(page.points, now(), page.strings);
  }

  function svgNode(name, attrs) {
    const node = doc.createElementNS(SVG, name);
    for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
    return node;
  }

  function renderCharts() {
    for (const spec of chartSpecs(page.latencyGood, page.latencyPoor, page.strings)) {
      const svg = $(spec.id);
      const [, , width, height] = svg.getAttribute('viewBox').split(' ').map(Number);
      const model = chartModel({ ...spec, points: page.points, now: now(), online: page.online, width, height });
      svg.replaceChildren();
      for (const g of model.guides) {
        const line = svgNode('line', { x1: 0, x2: width, y1: g.y, y2: g.y, class: g.dashed ? `mark ${g.color}` : 'grid' });
        if (g.dashed) {
          line.setAttribute('stroke-dasharray', '3 3');
          line.setAttribute('opacity', '0.5');
        }
        svg.append(line);
      }
      for (const run of model.runs) {
        const d = run.map(([x, y], i) => `${i ? 'L' : 'M'}${x} ${y}`).join(' ');
        if (model.area) {
          const last = run[run.length - 1][0];
          svg.append(svgNode('path', { d: `${d} L${last} ${height} L${run[0][0]} ${height} Z`, class: `area ${spec.color}`, 'fill-opacity': 0.12 }));
        }
        svg.append(svgNode('path', { d, class: `line ${spec.color}`, fill: 'none' }));
      }
      if (model.dot) svg.append(svgNode('circle', { cx: model.dot.x, cy: model.dot.y, r: 2.2, class: `newest ${spec.color}` }));
      if (model.label) {
        const label = svgNode('text', { x: width - 2, y: 10, 'text-anchor': 'end', 'font-size': 9, class: 'peak' });
        label.textContent = model.label;
        svg.append(label);
      }
    }
  }

  function showName(name) {
    $('terminal-name').textContent = name || t('terminal');
  }

  function showSession(name) {
    const shown = Boolean(name);
    $('v-session').textContent = shown ? name : '';
    $('row-session').hidden = !shown;
    if (shown !== page.sessionShown) {
      page.sessionShown = shown;
      requestFit();
    }
  }

  function showIp(ip) {
    page.ip = ip || null;
    const button = $('v-ip');
    if (!button.classList.contains('copied')) button.textContent = page.ip || '--';
    button.disabled = !page.ip;
  }

  // The card's fixed texts, named in the page: data-text for the content, data-label for the
  // accessible name, data-title for the tooltip.
  function applyTexts() {
    for (const el of root.querySelectorAll('[data-text]')) el.textContent = t(el.dataset.text);
    for (const el of root.querySelectorAll('[data-label]')) el.setAttribute('aria-label', t(el.dataset.label));
    for (const el of root.querySelectorAll('[data-title]')) el.title = t(el.dataset.title);
  }

  function renderAll() {
    renderPill();
    renderFigures();
    renderAge();
    renderCharts();
  }

  // At most once per animation frame. A window not shown yet draws no frames and throttles its
  // timers, and the card is shown only once its height is known: there the fit goes at once.
  function requestFit() {
    if (!page.drawn || page.fitPending) return;
    page.fitPending = true;
    let done = false;
    const fit = () => {
      if (done) return;
      done = true;
      page.fitPending = false;
      const height = root.getBoundingClientRect().height;
      if (height > 0) invoke('glance_fit', { height }).catch(() => {});
    };
    if (doc.hidden) return fit();
    if (win.requestAnimationFrame) win.requestAnimationFrame(fit);
    win.setTimeout(fit, 50);
  }

  function startAgeTimer() {
    if (page.ageTimer) win.clearInterval(page.ageTimer);
    page.ageTimer = win.setInterval(renderAge, 1000);
  }

  function stopAgeTimer() {
    if (page.ageTimer) win.clearInterval(page.ageTimer);
    page.ageTimer = null;
  }

  async function loadSnapshot() {
    // Events on before the snapshot is read: whatever changes after the read still arrives.
    await invoke('set_glance_events', { enabled: true }).catch(() => {});
    const toldBefore = { ...page.told };
    let snap;
    try {
      snap = await invoke('get_glance_snapshot', {});
    } catch (e) {
      $('state-pill').textContent = String(e);
      page.drawn = true; // the card comes up with the failure in its pill
      requestFit();
      return;
    }
    page.points = Array.isArray(snap.points) ? snap.points : [];
    page.online = Boolean(snap.online);
    page.collecting = Boolean(snap.collecting);
    page.dishState = snap.state ?? null;
    page.strings = snap.strings && typeof snap.strings === 'object' ? snap.strings : {};
    applyTheme(snap.dark ?? null);
    if (typeof snap.latencyGoodMs === 'number') page.latencyGood = snap.latencyGoodMs;
    if (typeof snap.latencyPoorMs === 'number') page.latencyPoor = snap.latencyPoorMs;
    applyTexts();
    renderAll();
    if (page.told.name === toldBefore.name) showName(snap.terminalName);
    if (page.told.session === toldBefore.session) showSession(snap.sessionName);
    if (page.told.ip === toldBefore.ip) showIp(snap.publicIp);
    page.drawn = true;
    requestFit();
    startAgeTimer();
  }

  async function copyIp() {
    const button = $('v-ip');
    const ip = page.ip;
    if (!ip || ip === '--') return;
    try {
      await win.navigator.clipboard.writeText(ip);
    } catch {
      return;
    }
    button.textContent = t('copied');
    button.classList.add('copied');
    win.setTimeout(() => {
      button.classList.remove('copied');
      button.textContent = page.ip || '--';
    }, COPIED_MS);
  }

  async function start() {
    const options = win.__PALOX_GLANCE__ || {};
    if (options.material === true) root.classList.add('material');
    $('quit').hidden = options.quit !== true;
    applyTexts();
    renderPill();

    // The snapshot is read at once, beside the listening: the card is not left saying it waits
    // for a dish that streams while the listeners are registered one by one.
    const first = loadSnapshot();
    const on = (event, fn) => bridge.event.listen(event, (e) => fn(e.payload));
    const listening = Promise.all([
      on('glance:theme', (dark) => applyTheme(dark)),
      on('glance:sample', (p) => {
        if (!p || !p.point) return;
        page.points = addPoint(page.points, p.point);
        page.online = true;
        page.collecting = true;
        page.dishState = p.state ?? null;
        renderAll();
      }),
      on('glance:offline', () => {
        page.points = addPoint(page.points, { t: now(), online: false });
        page.online = false;
        renderPill();
        renderFigures();
        renderCharts();
      }),
      on('glance:public-ip', (ip) => { page.told.ip += 1; showIp(ip); }),
      on('glance:identity', (name) => { page.told.name += 1; showName(name); }),
      on('glance:session', (name) => { page.told.session += 1; showSession(name); }),
      on('glance:shown', () => loadSnapshot()),
      on('glance:refresh', () => loadSnapshot()),
    ]).catch((e) => console.warn('[Glance] Listening failed:', e));

    doc.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') invoke('glance_hide', {}).catch(() => {});
    });
    doc.addEventListener('visibilitychange', () => {
      if (!doc.hidden) return;
      stopAgeTimer();
      invoke('set_glance_events', { enabled: false }).catch(() => {});
    });
    if (win.ResizeObserver) new win.ResizeObserver(() => requestFit()).observe(root);
    if (doc.fonts && doc.fonts.ready) doc.fonts.ready.then(() => requestFit(), () => {});
    $('v-ip').addEventListener('click', copyIp);
    $('open').addEventListener('click', () => invoke('glance_open_main', {}).catch(() => {}));
    $('quit').addEventListener('click', () => invoke('glance_quit', {}).catch(() => {}));
    await first;
    await listening;
    // What changed between that read and its listener's registration was told to no one.
    await loadSnapshot();
  }

  return { start, loadSnapshot, page };
}

if (typeof window !== 'undefined' && window.__PALOX__ && document.getElementById('glance')) {
  createGlancePage().start();
}
