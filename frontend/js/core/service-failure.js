// A web service's failure in the user's words, in the interface language. The back end keeps
// its step's prefix ("Request failed: ", "TLE metadata fetch failed: ") and names what went
// wrong with a token "[failure:<kind>]"; the library's own text stays in the program's log.
// A bad status keeps the number in the step's own text ("API error: 500").

const TOKEN = /\[failure:([a-z-]+)\]/;
const KIND_KEYS = Object.freeze({
  unreachable: 'common.serviceFailure.unreachable',
  'timed-out': 'common.serviceFailure.timedOut',
  'cut-off': 'common.serviceFailure.cutOff',
  stalled: 'common.serviceFailure.stalled',
  'too-large': 'common.serviceFailure.tooLarge',
  unreadable: 'common.serviceFailure.unreadable',
  status: 'common.serviceFailure.status',
  busy: 'common.serviceFailure.busy',
  'refused-large': 'common.serviceFailure.refusedLarge',
  'invalid-key': 'settings.weather.apiKey.invalid',
  failed: 'common.serviceFailure.failed',
});
// The steps' texts that carry an answer's status.
const STATUS_TEXTS = [
  /\bAPI error: (\d{3})\b/, /\bHTTP status (\d{3})\b/, /\bTLE HTTP (\d{3})\b/, /\bServer returned an error \((\d{3})\)/,
  /\brefused the download \(status (\d{3})\)/,
];
// Whole texts of a step that name their kind themselves.
const KIND_TEXTS = [
  [/\bTLE download timed out\b/, 'timed-out'], [/\bTLE dataset too small\b/, 'unreadable'],
  [/\bServer returned an unexpected answer\b/, 'unreadable'], [/^Too many submissions\./, 'busy'],
  [/^(Analytics payload is too large|Diagnostics bundle is too large to submit|Firmware snapshot payload is too large)\.$/,
    'refused-large'],
];

const textOf = (error) => (typeof error === 'string' ? error : String(error?.message ?? error ?? ''));

// { kind, status? } for a failure text, or null when it names no kind of its own.
export function serviceFailureKind(error) {
  const text = textOf(error);
  const token = TOKEN.exec(text);
  if (token && KIND_KEYS[token[1]]) return { kind: token[1] };
  if (text.includes('Invalid API key')) return { kind: 'invalid-key' };
  for (const [pattern, kind] of KIND_TEXTS) if (pattern.test(text)) return { kind };
  for (const pattern of STATUS_TEXTS) {
    const match = pattern.exec(text);
    if (match) return { kind: 'status', status: match[1] };
  }
  return null;
}

// The sentence for a kind ("unreachable", "status" with its number, ...).
export function failureKindText(failure, t) {
  const key = KIND_KEYS[failure?.kind] ?? KIND_KEYS.failed;
  return t(key, failure?.status ? { status: String(failure.status) } : undefined);
}

// The sentence for a failure text; one that names no kind gets the general sentence.
export function serviceFailureText(error, t) {
  return failureKindText(serviceFailureKind(error) ?? { kind: 'failed' }, t);
}

// The kind's sentence when the text names one, else the text as it stands (a step's own
// sentence, such as a local check's).
export function serviceFailureOrText(error, t) {
  const failure = serviceFailureKind(error);
  return failure ? failureKindText(failure, t) : textOf(error);
}

// The kind of a request that the page makes itself with fetch(): a rejected fetch reached no
// answer; `response` a non-2xx answer; anything else an answer that could not be read.
export function fetchFailureKind(error, response = null) {
  if (response && response.ok === false) return { kind: 'status', status: String(response.status) };
  if (error?.name === 'AbortError' || error?.name === 'TimeoutError') return { kind: 'timed-out' };
  if (error instanceof TypeError && !response) return { kind: 'unreachable' };
  return { kind: 'unreadable' };
}

// A cross-origin answer that lacks the headers a browser needs to show it to the page (a server's
// error page, a portal's sign-in page) fails fetch() just as no answer at all does. Asked again
// without reading (mode "no-cors"), a service that answered anything resolves and one that cannot
// be reached still fails: the answer's kind, with `fetchFn` and the request's URL and signal.
export async function pageFetchFailureKind(fetchFn, url, error, response = null, signal = undefined) {
  const failure = fetchFailureKind(error, response);
  if (failure.kind !== 'unreachable' || signal?.aborted) return failure;
  try {
    await fetchFn(url, { mode: 'no-cors', signal });
    return { kind: 'unreadable' };
  } catch (probe) {
    return signal?.aborted ? { kind: 'timed-out' } : failure;
  }
}
