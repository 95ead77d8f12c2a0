// Work the user is waiting for (a whole-document search, a page render on
// screen) against work nobody waits for (thumbnails, the scanned-page scan).
// The background readers ask before each batch and step aside while the
// foreground is busy, but for a bounded time, so a long search or a burst of
// renders slows them down without starving them.
export const FOREGROUND_WAIT_LIMIT_MS = 2000;

let busy = 0;
let waiting: (() => void)[] = [];

// Marks foreground work as under way; the answer ends it (once).
export function beginForegroundWork(): () => void {
  busy++;
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    busy--;
    if (busy > 0) return;
    const release = waiting;
    waiting = [];
    for (const done of release) done();
  };
}

// Settles at once when nothing is under way, else when the foreground is
// quiet again or the limit has passed, whichever comes first.
export function foregroundQuiet(limitMs = FOREGROUND_WAIT_LIMIT_MS): Promise<void> {
  if (busy === 0) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(done, limitMs);
    function done() {
      clearTimeout(timer);
      resolve();
    }
    waiting.push(done);
  });
}
