// A web service's failure in the user's words: the kind that each step's text names, and the
// sentence of the interface language for it; the library's text never reaches the sentence.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import en from '../../frontend/js/i18n/tables/en/index.js';
import ja from '../../frontend/js/i18n/tables/ja/index.js';
import { translate } from '../../frontend/js/i18n/translate.js';
import {
  fetchFailureKind, serviceFailureKind, serviceFailureOrText, serviceFailureText,
} from '../../frontend/js/core/service-failure.js';

const tJa = (key, options) => translate({ en, ja }, ['ja', 'en'], key, options);

test('each step\'s text names its kind, whatever prefix the step keeps', () => {
  const cases = [
    ['Request failed: [failure:unreachable]', { kind: 'unreachable' }],
    ['Failed to parse response: [failure:unreadable]', { kind: 'unreadable' }],
    ['Failed to parse response: [failure:too-large]', { kind: 'too-large' }],
    ['Failed to parse response: [failure:cut-off]', { kind: 'cut-off' }],
    ['TLE metadata fetch failed: [failure:timed-out]', { kind: 'timed-out' }],
    ['Could not reach the server. ([failure:stalled])', { kind: 'stalled' }],
    ['API error: 500', { kind: 'status', status: '500' }],
    ['Request failed: HTTP status 429', { kind: 'status', status: '429' }],
    ['TLE HTTP 500 Internal Server Error', { kind: 'status', status: '500' }],
    ['Server returned an error (502). Please try again later.', { kind: 'status', status: '502' }],
    ['The update service refused the download (status 404). Try again later.', { kind: 'status', status: '404' }],
    ['TLE download timed out after 90s', { kind: 'timed-out' }],
    ['TLE dataset too small (999 records, expected >= 1000)', { kind: 'unreadable' }],
    ['Server returned an unexpected answer (200).', { kind: 'unreadable' }],
    ['Invalid API key', { kind: 'invalid-key' }],
    ['Too many submissions. Please wait a few minutes and try again.', { kind: 'busy' }],
    ['Diagnostics bundle is too large to submit.', { kind: 'refused-large' }],
    [new Error('Request failed: [failure:unreachable]'), { kind: 'unreachable' }],
    ['Request failed: [failure:bogus]', null],
    ['Payload is empty', null],
  ];
  for (const [text, want] of cases) assert.deepEqual(serviceFailureKind(text), want, String(text));
});

test('the sentence is the interface language\'s, never the library\'s text', () => {
  const cases = [
    ['Request failed: [failure:unreachable]', 'common.serviceFailure.unreachable'],
    ['API error: 500', 'common.serviceFailure.status'],
    ['Failed to parse response: [json.exception.parse_error.101] parse error', 'common.serviceFailure.failed'],
  ];
  for (const [text, key] of cases) {
    const sentence = serviceFailureText(text, tJa);
    assert.notEqual(sentence, key);
    assert.match(sentence, /[\u3040-\u30FF\u4E00-\u9FFF]/, sentence);
    assert.ok(!sentence.includes('json.exception'), sentence);
  }
  assert.equal(serviceFailureText('API error: 503', tJa), 'サービスがエラーを返しました（503）。後でもう一度お試しください。');
  // A step's own sentence that names no kind stays as it stands.
  assert.equal(serviceFailureOrText('Payload is empty', tJa), 'Payload is empty');
  assert.equal(serviceFailureOrText('Could not reach the server. ([failure:timed-out])', tJa), ja.common.serviceFailure.timedOut);
});

test('the page\'s own requests: no answer, a refusing status, an answer that is not the document', () => {
  assert.deepEqual(fetchFailureKind(new TypeError('Failed to fetch')), { kind: 'unreachable' });
  assert.deepEqual(fetchFailureKind(new Error('HTTP 503'), { ok: false, status: 503 }), { kind: 'status', status: '503' });
  assert.deepEqual(fetchFailureKind(new SyntaxError('Unexpected token <'), { ok: true, status: 200 }), { kind: 'unreadable' });
  assert.deepEqual(fetchFailureKind(new TypeError('x is undefined'), { ok: true, status: 200 }), { kind: 'unreadable' });
  assert.deepEqual(fetchFailureKind(new DOMException('late', 'TimeoutError')), { kind: 'timed-out' });
});
