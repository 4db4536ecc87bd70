// The speed gauge: angles, band paths, readout, the maximum marker and its accessible value.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { arcPath, bandPaths, createSpeedGauge, readout, valueToAngle } from '../../frontend/js/components/speed-gauge.js';

test('values map onto the 270° sweep, clamped at both ends', () => {
  const cases = [[0, 225], [50, 360], [100, 495], [250, 495], [-5, 225]];
  for (const [v, angle] of cases) assert.equal(valueToAngle(v, 100), angle);
});

test('bands fill up to the needle and never past it', () => {
  assert.deepEqual(bandPaths(225, 'download'), ['', '', '']);
  const [one, two, three] = bandPaths(400, 'download');
  assert.equal(one, arcPath(225, 333));
  assert.equal(two, arcPath(333, 400));
  assert.equal(three, '');
  assert.equal(arcPath(300, 300), '');
  assert.match(arcPath(225, 495), / 1 0 /);
});

test('the readout shows one small decimal below 100', () => {
  const cases = [[0, '0', '.0'], [42.36, '42', '.4'], [99.96, '100', '.0'], [100, '100', ''], [512.6, '513', '']];
  for (const [v, whole, decimal] of cases) assert.deepEqual(readout(v), { whole, decimal });
});

test('the gauge keeps its maximum, pins the needle and resets', () => {
  const { window } = new JSDOM('<div id="host"></div>');
  const host = window.document.getElementById('host');
  const gauge = createSpeedGauge(host, { metric: 'upload', maxValue: 200 });
  const svg = gauge.getElement();
  gauge.setValue(250);
  assert.equal(svg.getAttribute('aria-valuenow'), '250');
  assert.equal(svg.getAttribute('aria-label'), 'upload speed: 250.0 Mbps');
  assert.equal(gauge.getMaxValue(), 250);
  const tip = svg.querySelector('polygon').getAttribute('points').split(' ')[0].split(',').map(Number);
  // Pinned at 495° (= 135°, lower right): the tip lies right of and below the centre.
  assert.ok(tip[0] > 130 && tip[1] > 130);
  gauge.setValue(20);
  assert.equal(gauge.getMaxValue(), 250);
  const maxText = () => [...svg.querySelectorAll('text')].at(-1).textContent;
  assert.equal(maxText(), 'MAX 250.0');
  gauge.reset();
  assert.equal(gauge.getMaxValue(), 0);
  assert.equal(maxText(), 'MAX \u2014');
  assert.equal(svg.querySelector('line[stroke-width="3"]').getAttribute('visibility'), 'hidden');
});

test('the gauge writes the words it is given and takes new ones without losing its reading', () => {
  const { window } = new JSDOM('<div id="host"></div>');
  const host = window.document.getElementById('host');
  const german = { unit: 'Mbit/s', caption: 'MAX.', describe: (value, unit) => `Download-Geschwindigkeit: ${value} ${unit}` };
  const gauge = createSpeedGauge(host, { metric: 'download', maxValue: 500, ...german });
  const svg = gauge.getElement();
  const readoutText = () => svg.querySelector('.speed-gauge-readout').textContent;
  const maxText = () => [...svg.querySelectorAll('text')].at(-1).textContent;
  gauge.setValue(42.36);
  assert.deepEqual([readoutText(), maxText(), svg.getAttribute('aria-label')],
    ['42.4Mbit/s', 'MAX. 42.4', 'Download-Geschwindigkeit: 42.4 Mbit/s']);
  gauge.setTexts({ unit: 'Mbps', caption: 'MAX', describe: (value, unit) => `download speed: ${value} ${unit}` });
  assert.deepEqual([readoutText(), maxText(), svg.getAttribute('aria-label'), gauge.getValue(), gauge.getMaxValue()],
    ['42.4Mbps', 'MAX 42.4', 'download speed: 42.4 Mbps', 42.36, 42.36]);
  gauge.setTexts({ unit: 'Mbit/s' });
  assert.deepEqual([readoutText(), maxText()], ['42.4Mbit/s', 'MAX 42.4']);
});

test('new words write every figure of the dial again in the locale of the moment, as a dial built in it', async () => {
  const { setNumberLocale } = await import('../../frontend/js/core/number-text.js');
  const figures = (gauge) => [...gauge.getElement().querySelectorAll('text')].map((text) => text.textContent);
  const german = { unit: 'Mbit/s', caption: 'MAX.', describe: (value, unit) => `Download: ${value} ${unit}` };
  const dial = (texts) => {
    const { window } = new JSDOM('<div id="host"></div>');
    const gauge = createSpeedGauge(window.document.getElementById('host'), { metric: 'download', maxValue: 5000, ...texts });
    gauge.setValue(6527.5);
    return gauge;
  };
  try {
    setNumberLocale('en-GB');
    const gauge = dial({});
    assert.ok(figures(gauge).includes('MAX 6,527.5'), figures(gauge).join(' | '));
    setNumberLocale('de-DE');
    gauge.setTexts(german);
    assert.deepEqual(figures(gauge), figures(dial(german)));
    assert.ok(figures(gauge).includes('MAX. 6.527,5') && figures(gauge).includes('1.000'), figures(gauge).join(' | '));
    assert.equal(gauge.getElement().getAttribute('aria-label'), 'Download: 6.527,5 Mbit/s');
  } finally {
    setNumberLocale('en-GB');
  }
});
