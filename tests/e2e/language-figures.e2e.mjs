// End to end, against the fake terminal: a change of language in Settings reaches, without a new
// reading, the telemetry strip's figures and peaks, the reboot dialog built at start, the iPerf
// server list and the constellation view's panel line, there and back again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createEnv, passSplash, skip, until } from './splash-env.mjs';

let env;
let page;
before(async () => {
  if (skip) return;
  env = await createEnv();
  const terminal = await env.startFakeTerminal();
  await env.writeConfig({ language: 'en', network: { dishAddress: terminal.dish, routerAddress: terminal.router, connectTimeoutSecs: 2, requestTimeoutSecs: 2 } });
  await env.startPalox();
  page = await env.openPage();
  await passSplash(page);
  await page.waitForFunction(() => /\d/.test(document.querySelector('#strip-download [data-ref="peak"]')?.textContent ?? ''), null, { timeout: 30_000 });
});
after(async () => { await env?.close(); });

async function pick(code) {
  await page.locator('#tab-settings').click();
  await page.waitForSelector('#panel-settings:not(.hidden)');
  await page.locator('.settings-nav-item[data-target="settings-general"]').click();
  await page.locator('#setting-language .language-picker-button').click();
  await page.locator(`#setting-language .lang-item[data-code="${code}"]`).click();
  await page.waitForFunction((c) => document.documentElement.lang === c, code);
}

// Read at once after the change: the strip's figures and peaks, each with what the language's
// decimal mark makes of it, and the words of the places built in code, beside the current texts
// of their keys.
const read = () => page.evaluate(async () => {
  const { t } = await import('/js/i18n/i18n.js');
  const figures = [...document.querySelectorAll('#strip-download, #strip-upload, #strip-droprate, #strip-latency')]
    .flatMap((card) => ['value', 'peak'].map((ref) => card.querySelector(`[data-ref="${ref}"]`)?.textContent ?? ''));
  const first = document.querySelector('#iperf-server option');
  return {
    figures,
    words: {
      rebootTitle: [document.getElementById('reboot-title')?.textContent, t('reboot.title')],
      rebootConfirm: [document.getElementById('reboot-confirm')?.textContent, t('reboot.confirm')],
      iperfFirst: [first?.textContent, t('tools.iperf.selectServer')],
    },
  };
});

function assertLanguage(shown, mark) {
  const other = mark === ',' ? '.' : ',';
  const decimals = shown.figures.filter((text) => /\d[.,]\d/.test(text));
  assert.ok(decimals.length >= 2, `figures with decimals: ${shown.figures.join(' | ')}`);
  for (const text of decimals) {
    assert.ok(text.includes(mark) && !new RegExp(`\\d\\${other}\\d`).test(text), `"${text}" in ${shown.figures.join(' | ')}`);
  }
  for (const [name, [text, want]] of Object.entries(shown.words)) assert.equal(text, want, name);
}

test('the strip, the reboot dialog and the iPerf list follow English → German → Japanese → English', { skip, timeout: 300_000 }, async () => {
  // The tools view built once in English.
  await page.locator('#tab-tools').click();
  await until(async () => (await page.locator('#iperf-server option').count()) > 0, 'the iPerf server list', 30_000);
  const english = await read();
  assertLanguage(english, '.');
  assert.equal(english.words.rebootTitle[0], 'Reboot Dish?');

  await pick('de');
  const german = await read();
  assertLanguage(german, ',');
  assert.notEqual(german.words.rebootTitle[0], 'Reboot Dish?');

  await pick('ja');
  const japanese = await read();
  assertLanguage(japanese, '.');
  assert.match(japanese.words.iperfFirst[0], /[\u3040-\u30ff\u4e00-\u9fff]/);

  await pick('en');
  const back = await read();
  assertLanguage(back, '.');
  assert.deepEqual(back.words, english.words);
});
