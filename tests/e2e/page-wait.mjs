// Waits until an async check run in the page holds. Playwright's waitForFunction takes the promise
// an async predicate returns as a truthy answer and ends at once, so such a check is polled from
// here instead: each round one evaluate, awaited, then a pause.
export async function waitForPage(page, check, arg, { timeout = 30_000, polling = 250, what = 'the page' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await page.evaluate(check, arg);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    await new Promise((ok) => setTimeout(ok, polling));
  }
}
