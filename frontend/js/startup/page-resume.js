// Where the page was, kept for a load of the page in the same window (the shell loads it again,
// asking it to resume, when its web process ended): the view on screen, the recording under
// way, and whether the user was typing in a text field. The window's session storage lasts as long as the window, so a new start finds nothing.

const KEY = 'palox.resume';

function isRecording(value) {
  return Boolean(value) && typeof value.sessionId === 'string' && value.sessionId !== '' && Number.isFinite(value.startTime);
}

// storage: a Storage (sessionStorage); a failing one keeps nothing.
export function createPageResume({ storage = globalThis.sessionStorage, console: log = console } = {}) {
  let earlier = null;
  try {
    const value = JSON.parse(storage?.getItem(KEY) ?? 'null');
    if (value && typeof value === 'object') {
      earlier = {
        view: typeof value.view === 'string' ? value.view : null,
        recording: isRecording(value.recording) ? value.recording : null,
        typing: value.typing === true,
      };
    }
  } catch {
    earlier = null;
  }
  const now = { view: earlier?.view ?? null, recording: earlier?.recording ?? null, typing: false };

  function write() {
    try {
      storage?.setItem(KEY, JSON.stringify(now));
    } catch (error) {
      log.warn('[Index] Keeping the page state failed:', error);
    }
  }

  return {
    // What the page left before this load, or null on a first load.
    earlier: () => earlier,
    setView(view) {
      now.view = typeof view === 'string' ? view : null;
      write();
    },
    // A text field has the focus (true) or not.
    setTyping(on) {
      if (now.typing === (on === true)) return;
      now.typing = on === true;
      write();
    },
    // { sessionId, name, startTime, limit } while recording, else null.
    setRecording(recording) {
      now.recording = isRecording(recording) ? { sessionId: recording.sessionId, name: recording.name ?? '', startTime: recording.startTime, limit: recording.limit ?? 0 } : null;
      write();
    },
  };
}
