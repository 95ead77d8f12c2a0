// Work the user is waiting for (a whole-document search, a page render on
// screen) against work nobody waits for (thumbnails, the scanned-page scan).
// The background readers ask before each batch and step aside while the
// foreground is busy, but for a bounded time, so a long search or a burst of
// renders slows them down without starving them.
export const FOREGROUND_WAIT_LIMIT_MS = 2000;
// How long the foreground must have been left alone (no page render on
// screen under way, no scroll) before work ahead of need starts: page
// renders ahead of the reader and thumbnails.
export const BACKGROUND_REST_MS = 300;

let busy = 0;
let waiting: (() => void)[] = [];
let lastEndedAt = Number.NEGATIVE_INFINITY;

// Marks foreground work as under way; the answer ends it (once).
export function beginForegroundWork(): () => void {
  busy++;
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    busy--;
    lastEndedAt = performance.now();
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

// Like `foregroundQuiet`, and then until the foreground has rested for
// `restMs` since its last work ended: a zoom step or a page drawn is often
// followed at once by the next one, which should not meet a background
// render that started in the gap. Bounded by the same limit in all.
export async function foregroundRested(restMs: number, limitMs = FOREGROUND_WAIT_LIMIT_MS): Promise<void> {
  const deadline = performance.now() + limitMs;
  for (;;) {
    const now = performance.now();
    if (now >= deadline) return;
    if (busy > 0) {
      await foregroundQuiet(deadline - now);
      continue;
    }
    const wait = lastEndedAt + restMs - now;
    if (wait <= 0) return;
    await new Promise((resolve) => setTimeout(resolve, Math.min(wait, deadline - now)));
  }
}
