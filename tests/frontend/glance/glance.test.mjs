// The glance page: what it shows from its state (pure rules) and the page itself in jsdom,
// driven through a fake bridge with the card's snapshot and events.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { JSDOM } from 'jsdom';
import {
  ageText, chartModel, chartSpecs, figures, latencyClass, stateWord, text,
} from '../../../frontend/js/glance/glance-render.js';
import { createGlancePage } from '../../../frontend/js/glance/glance.js';

const NOW = 1_700_000_000_000;
const point = (secondsAgo, values = {}, online = true) => ({ t: NOW - secondsAgo * 1000, online, ...values });

test('the state word', () => {
  const cases = [
    [{ collecting: false, online: true, dishState: 'ONLINE' }, 'waiting'],
    [{ collecting: true, online: false, dishState: 'ONLINE' }, 'offline'],
    [{ collecting: true, online: true, dishState: 'OBSTRUCTED' }, 'obstructed'],
    [{ collecting: true, online: true, dishState: 'REBOOTING' }, 'rebooting'],
    [{ collecting: true, online: true, dishState: 'DISABLED' }, 'disabled'],
    [{ collecting: true, online: true, dishState: null }, 'online'],
  ];
  for (const [state, word] of cases) assert.equal(stateWord(state), word, JSON.stringify(state));
});

test('latency classes at their edges', () => {
  const cases = [[60, 'good'], [149.9, 'warn'], [150, 'poor'], [0, 'none'], [-3, 'none'], [NaN, 'none'], [null, 'none'], [12, 'good']];
  for (const [latency, cls] of cases) assert.equal(latencyClass(latency, 60, 150), cls, String(latency));
});

test('figures online, and offline keeping the last obstruction', () => {
  const points = [point(2, { download: 123.45, upload: 9.96, latency: 31.6, dropRate: 0.123, obstruction: 2.25, power: 41.6 })];
  const base = { points, latencyGood: 60, latencyPoor: 150 };
  assert.deepEqual(figures({ ...base, online: true }), {
    dl: '123.5', ul: '10.0', lat: '32', drop: '0.12', power: '42 W', obstruction: '2.3%', dot: 'dot good',
  });
  const offline = figures({ ...base, points: [...points, point(0, {}, false)], online: false });
  assert.deepEqual(offline, { dl: '--', ul: '--', lat: '--', drop: '--', power: '--', obstruction: '2.3%', dot: 'dot none' });
  assert.equal(figures({ ...base, points: [point(1, { download: 5 })], online: true }).obstruction, '0.0%');
  assert.equal(figures({ ...base, points: [], online: false }).obstruction, '--');
});

test('age texts and the fallback of a missing string', () => {
  assert.equal(ageText([], NOW, {}), '');
  assert.equal(ageText([point(1.4)], NOW, {}), 'just now');
  assert.equal(ageText([point(12)], NOW, { justNow: 'gerade eben' }), '12s ago');
  assert.equal(ageText([point(12)], NOW, { secondsAgo: 'vor {{n}} s' }), 'vor 12 s');
  assert.equal(ageText([point(-5)], NOW, {}), 'just now');
  assert.equal(text({}, 'nosuchkey'), 'nosuchkey');
});

test('charts: scales, gaps, the newest dot and the peak label', () => {
  const specs = Object.fromEntries(chartSpecs(60, 150).map((s) => [s.id, s]));
  const drops = [point(30, { dropRate: 0.5 }), point(20, { dropRate: 1.2 })];
  const drop = chartModel({ ...specs['chart-droprate'], points: drops, now: NOW, online: true, width: 292, height: 34 });
  assert.equal(drop.top, 2);
  assert.equal(drop.label, '1.20%');

  const dl = [point(400, { download: 900 }), point(30, { download: 100 }), point(20, {}, false), point(10, { download: 50 })];
  const download = chartModel({ ...specs['chart-download'], points: dl, now: NOW, online: true, width: 292, height: 54 });
  assert.equal(download.peak, 100); // the point older than five minutes is left out
  assert.equal(download.runs.length, 2); // the offline point breaks the line
  assert.deepEqual(download.dot, { x: 282.27, y: Math.round((54 - (50 / 110) * 50 - 2) * 100) / 100 });
  assert.equal(download.label, '100 Mbps');
  const swedish = { 'units.mbps': 'Mbit/s', 'units.w': 'W' };
  const sv = Object.fromEntries(chartSpecs(60, 150, swedish).map((s) => [s.id, s]));
  assert.equal(chartModel({ ...sv['chart-download'], points: dl, now: NOW, online: true, width: 292, height: 54 }).label, '100 Mbit/s');
  assert.equal(download.guides.length, 2);
  assert.equal(chartModel({ ...specs['chart-download'], points: dl, now: NOW, online: false, width: 292, height: 54 }).dot, null);

  const lat = chartModel({ ...specs['chart-latency'], points: [point(5, { latency: 40 })], now: NOW, online: true, width: 292, height: 34 });
  assert.equal(lat.top, 150);
  assert.equal(lat.area, false);
  assert.deepEqual(lat.guides.map((g) => g.color), ['warning']); // the mark at the top itself is not drawn
  const empty = chartModel({ ...specs['chart-upload'], points: [], now: NOW, online: false, width: 292, height: 34 });
  assert.equal(empty.top, 1);
  assert.equal(empty.label, null);
});

// The page in jsdom with a fake bridge.
async function openPage(snapshot) {
  const html = await readFile(new URL('../../../frontend/glance.html', import.meta.url), 'utf8');
  const dom = new JSDOM(html, { url: 'http://127.0.0.1/glance.html', pretendToBeVisual: true });
  const { window } = dom;
  const calls = [];
  const listeners = new Map();
  let snap = snapshot;
  let gate = null; // while set, snapshot answers wait for it
  const bridge = {
    core: {
      invoke: async (cmd, args) => {
        calls.push([cmd, args]);
        if (cmd === 'get_glance_snapshot') {
          const taken = structuredClone(snap);
          if (gate) await gate;
          return taken;
        }
        return null;
      },
    },
    event: { listen: async (name, fn) => { listeners.set(name, fn); return () => {}; } },
  };
  window.HTMLElement.prototype.getBoundingClientRect = function () { return { height: 430 }; };
  const page = createGlancePage({ doc: window.document, win: window, bridge, now: () => NOW });
  await page.start();
  await new Promise((r) => window.setTimeout(r, 40)); // the fit's animation frame
  const emit = async (name, payload) => { await listeners.get(name)({ payload }); };
  const holdSnapshots = () => {
    let release;
    gate = new Promise((r) => { release = r; });
    return () => { gate = null; release(); };
  };
  return { window, doc: window.document, calls, emit, setSnapshot: (s) => { snap = s; }, holdSnapshots, page };
}

const emptySnapshot = {
  dark: null, online: false, collecting: false, state: null, terminalName: null, sessionName: null, publicIp: null,
  strings: {}, latencyGoodMs: 60, latencyPoorMs: 150, points: [],
};

test('before the collector runs: waiting, dashes, no age, empty charts; events on and a fit', async () => {
  const { doc, calls, window } = await openPage(emptySnapshot);
  const $ = (id) => doc.getElementById(id);
  assert.equal($('state-pill').textContent, 'Waiting for the dish');
  assert.equal($('state-pill').dataset.state, 'waiting');
  assert.ok($('glance').classList.contains('offline'));
  for (const id of ['dl', 'ul', 'lat', 'drop', 'v-power', 'v-obstruction', 'v-ip']) assert.equal($(id).textContent, '--', id);
  assert.equal($('age').textContent, '');
  assert.equal($('chart-download').querySelectorAll('path').length, 0);
  assert.equal($('terminal-name').textContent, 'Starlink dish');
  // Without sent strings the card's fixed texts are the English table's.
  assert.equal($('k-power').textContent, 'Power');
  assert.equal($('open').textContent, 'Open Palox Vozedudoz');
  assert.equal($('chart-download').getAttribute('aria-label'), 'Download over the last five minutes');
  assert.equal($('v-ip').title, 'Click to copy');
  assert.ok($('quit').hidden);
  assert.ok($('v-ip').disabled);
  // Events are on before the snapshot is read, so an address found in between is not lost.
  const names = calls.map(([c]) => c);
  assert.deepEqual(calls.find(([c]) => c === 'set_glance_events'), ['set_glance_events', { enabled: true }]);
  assert.ok(names.indexOf('set_glance_events') < names.indexOf('get_glance_snapshot'));
  assert.deepEqual(calls.find(([c]) => c === 'glance_fit'), ['glance_fit', { height: 430 }]);
  window.close();
});

test('samples, going offline, translated strings, the session row and the IP copy', async () => {
  const snap = {
    ...emptySnapshot, dark: true, online: true, collecting: true, state: 'ONLINE', terminalName: 'Roof',
    publicIp: '198.51.100.4',
    strings: {
      online: 'En ligne', copied: 'Copié', power: 'Puissance', latencyChart: 'Latence des cinq dernières minutes', clickToCopy: 'Cliquer pour copier',
      'units.mbps': 'Mbit/s', 'units.w': 'Wt', 'units.ms': 'мс',
    },
    points: [point(3, { download: 80, upload: 8, latency: 45, dropRate: 0, obstruction: 1, power: 40 })],
  };
  const { doc, calls, emit, window } = await openPage(snap);
  const $ = (id) => doc.getElementById(id);
  assert.equal($('state-pill').textContent, 'En ligne');
  assert.equal($('k-power').textContent, 'Puissance');
  assert.equal($('chart-latency').getAttribute('aria-label'), 'Latence des cinq dernières minutes');
  assert.equal($('v-ip').title, 'Cliquer pour copier');
  assert.equal($('k-ip').textContent, 'Public IP', 'a string not sent is the English table\'s');
  assert.ok($('glance').classList.contains('theme-dark'));
  assert.equal($('dl').textContent, '80.0');
  assert.deepEqual([...doc.querySelectorAll('.unit[data-text]')].map((u) => u.textContent), ['Mbit/s', 'Mbit/s', 'мс']);
  assert.equal($('v-power').textContent, '40 Wt');
  assert.equal($('chart-download').querySelector('.peak').textContent, '80 Mbit/s');
  assert.equal($('chart-latency').querySelector('.peak').textContent, '45 мс');
  assert.equal($('lat-dot').className, 'dot good');
  assert.equal($('v-ip').textContent, '198.51.100.4');

  await emit('glance:sample', { point: point(0, { download: 120, latency: 155, obstruction: 3 }), state: 'OBSTRUCTED' });
  assert.equal($('state-pill').dataset.state, 'obstructed');
  assert.equal($('dl').textContent, '120.0');
  assert.equal($('lat-dot').className, 'dot poor');

  await emit('glance:offline', null);
  assert.equal($('state-pill').textContent, 'Offline');
  assert.equal($('dl').textContent, '--');
  assert.equal($('v-obstruction').textContent, '3.0%');

  const fitsBefore = calls.filter(([c]) => c === 'glance_fit').length;
  await emit('glance:session', 'Morning run');
  assert.equal($('row-session').hidden, false);
  assert.equal($('v-session').textContent, 'Morning run');
  await new Promise((r) => window.setTimeout(r, 40));
  assert.ok(calls.filter(([c]) => c === 'glance_fit').length > fitsBefore);

  let copied = null;
  Object.defineProperty(window.navigator, 'clipboard', { value: { writeText: async (t) => { copied = t; } }, configurable: true });
  $('v-ip').click();
  await new Promise((r) => window.setTimeout(r, 0));
  assert.equal(copied, '198.51.100.4');
  assert.equal($('v-ip').textContent, 'Copié');
  assert.ok($('v-ip').classList.contains('copied'));

  $('open').click();
  doc.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape' }));
  assert.ok(calls.some(([c]) => c === 'glance_open_main'));
  assert.ok(calls.some(([c]) => c === 'glance_hide'));
  window.close();
});

test('an address told while a snapshot is on its way is not undone by that older snapshot', async () => {
  const { doc, emit, holdSnapshots, page, window } = await openPage(emptySnapshot);
  const release = holdSnapshots();
  const loading = page.loadSnapshot();
  await new Promise((r) => window.setTimeout(r, 0));
  await emit('glance:public-ip', '203.0.113.9');
  release();
  await loading;
  assert.equal(doc.getElementById('v-ip').textContent, '203.0.113.9');
  // A later snapshot, read after the event, is taken as it is.
  await page.loadSnapshot();
  assert.equal(doc.getElementById('v-ip').textContent, '--');
  window.close();
});

test('the snapshot is read and drawn at once, and the card asks to be shown only after it', async () => {
  const html = await readFile(new URL('../../../frontend/glance.html', import.meta.url), 'utf8');
  const dom = new JSDOM(html, { url: 'http://127.0.0.1/glance.html', pretendToBeVisual: true });
  const { window } = dom;
  const doc = window.document;
  const fits = [];
  let releaseListening;
  const listening = new Promise((r) => { releaseListening = r; });
  const streaming = {
    ...emptySnapshot, dark: true, online: true, collecting: true, state: 'ONLINE',
    points: [{ t: NOW - 1000, online: true, download: 187.654, upload: 14.3, latency: 28, dropRate: 0.4, obstruction: 1.3, power: 48 }],
  };
  const bridge = {
    core: {
      invoke: async (cmd) => {
        if (cmd === 'get_glance_snapshot') return structuredClone(streaming);
        if (cmd === 'glance_fit') fits.push([doc.getElementById('state-pill').dataset.state, doc.getElementById('dl').textContent]);
        return null;
      },
    },
    // Listeners that take their time to be registered, as across a busy bridge.
    event: { listen: async () => { await listening; return () => {}; } },
  };
  // The size watch reports the page's first layout at once, before any snapshot.
  window.ResizeObserver = class { constructor(fn) { this.fn = fn; } observe() { this.fn([]); } };
  window.HTMLElement.prototype.getBoundingClientRect = function () { return { height: 430 }; };
  const started = createGlancePage({ doc, win: window, bridge, now: () => NOW }).start();
  await new Promise((r) => window.setTimeout(r, 60));
  assert.equal(doc.getElementById('state-pill').dataset.state, 'online', 'drawn while the listeners are still on their way');
  assert.equal(doc.getElementById('dl').textContent, '187.7');
  assert.ok(doc.getElementById('glance').classList.contains('theme-dark'));
  assert.deepEqual(fits[0], ['online', '187.7'], 'the first fit, which shows the card, comes after the snapshot');
  releaseListening();
  await started;
  window.close();
});

test('an address found after the first snapshot, before the listeners are on, still reaches the card', async (t) => {
  const html = await readFile(new URL('../../../frontend/glance.html', import.meta.url), 'utf8');
  const dom = new JSDOM(html, { url: 'http://127.0.0.1/glance.html', pretendToBeVisual: true });
  const { window } = dom;
  const doc = window.document;
  const snap = { ...emptySnapshot, online: true, collecting: true, state: 'ONLINE' };
  const listeners = new Map();
  let releaseListening;
  const listening = new Promise((r) => { releaseListening = r; });
  let snapshotsRead = 0;
  const bridge = {
    core: {
      invoke: async (cmd) => {
        if (cmd !== 'get_glance_snapshot') return null;
        snapshotsRead += 1;
        return structuredClone(snap);
      },
    },
    // As across a busy bridge: an event sent before its listener is registered reaches no one.
    event: { listen: async (name, fn) => { await listening; listeners.set(name, fn); return () => {}; } },
  };
  window.HTMLElement.prototype.getBoundingClientRect = function () { return { height: 430 }; };
  const started = createGlancePage({ doc, win: window, bridge, now: () => NOW }).start();
  t.after(() => window.close()); // also when an assertion fails: the age timer would keep the run alive
  await new Promise((r) => window.setTimeout(r, 20));
  assert.equal(snapshotsRead, 1);
  assert.equal(doc.getElementById('v-ip').textContent, '--');
  // The lookup ends now: the program stores the address and tells a card not listening yet.
  snap.publicIp = '203.0.113.9';
  listeners.get('glance:public-ip')?.({ payload: snap.publicIp });
  releaseListening();
  await started;
  assert.equal(doc.getElementById('v-ip').textContent, '203.0.113.9');
  assert.equal(doc.getElementById('v-ip').disabled, false);
});
