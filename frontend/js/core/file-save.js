// Saves a file the page made as a download under the name the page gives. In the desktop
// window the shell writes it into Downloads (under a free name) and tells the page how that
// went: `save` resolves with the name the file got only once it is written, and rejects with
// the shell's text when it is not. A browser saves downloads on its own and tells nothing, so
// there the page's own name is the answer.

import { downloadsReported, listen } from './bridge.js';

export const DOWNLOAD_FINISHED_EVENT = 'download:finished';
// A download the shell never answers for is taken as failed after this long.
const NO_ANSWER_MS = 120_000;
const BROWSER_URL_LIFE_MS = 10_000;

export function createFileSaver({
  reported = downloadsReported, listenTo = listen, doc = globalThis.document, urls = globalThis.URL,
  noAnswerMs = NO_ANSWER_MS, setTimer = setTimeout, clearTimer = clearTimeout,
} = {}) {
  const waiting = new Map(); // requested name -> the saves waiting for it, oldest first
  let listening = null;

  const ready = () => {
    listening ??= Promise.resolve(listenTo(DOWNLOAD_FINISHED_EVENT, ({ payload }) => {
      const queue = waiting.get(payload?.requested);
      if (queue?.length) queue[0](payload);
    })).catch((error) => {
      listening = null;
      throw error;
    });
    return listening;
  };

  const click = (fileName, blob) => {
    const url = urls.createObjectURL(blob);
    const link = doc.createElement('a');
    link.href = url;
    link.download = fileName;
    link.style.display = 'none';
    doc.body.appendChild(link);
    link.click();
    link.remove();
    return url;
  };

  return {
    async save(fileName, blob) {
      if (!reported()) {
        const url = click(fileName, blob);
        setTimer(() => urls.revokeObjectURL(url), BROWSER_URL_LIFE_MS);
        return fileName;
      }
      await ready();
      return new Promise((resolve, reject) => {
        let url = null;
        let timer = null;
        let done = false;
        const finish = (payload) => {
          if (done) return;
          done = true;
          const queue = waiting.get(fileName) ?? [];
          queue.splice(queue.indexOf(finish), 1);
          if (queue.length === 0) waiting.delete(fileName);
          clearTimer(timer);
          if (url) urls.revokeObjectURL(url);
          if (typeof payload?.file === 'string' && payload.file !== '') resolve(payload.file);
          else reject(String(payload?.error ?? 'unknown error'));
        };
        waiting.set(fileName, [...(waiting.get(fileName) ?? []), finish]);
        timer = setTimer(() => finish({ error: 'the window did not say whether the file was saved' }), noAnswerMs);
        try {
          url = click(fileName, blob);
        } catch (error) {
          finish({ error: error instanceof Error ? error.message : String(error) });
        }
      });
    },
  };
}

let shared = null;
// The page's one saver.
export function saveFile(fileName, blob) {
  shared ??= createFileSaver();
  return shared.save(fileName, blob);
}
