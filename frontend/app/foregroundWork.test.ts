import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { beginForegroundWork, foregroundRested } from './foregroundWork';

describe('waiting for the foreground to rest', () => {
  beforeEach(() => void vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] }));
  afterEach(() => void vi.useRealTimers());

  // Rest 60 ms, limit 500 ms; `settles` is when the wait ends, counted from its start.
  it.each([
    { name: 'work that ended long ago: at once', endedAgo: 200, busyFor: null, settles: 0 },
    { name: 'work that just ended: the rest after it', endedAgo: 0, busyFor: null, settles: 60 },
    { name: 'work still under way: its end, then the rest', endedAgo: null, busyFor: 80, settles: 140 },
    { name: 'work that outlasts the limit: the limit', endedAgo: null, busyFor: 10_000, settles: 500 },
  ])('$name', async ({ endedAgo, busyFor, settles }) => {
    const end = beginForegroundWork();
    if (endedAgo !== null) {
      end();
      await vi.advanceTimersByTimeAsync(endedAgo);
    } else setTimeout(end, busyFor!);
    let done = false;
    void foregroundRested(60, 500).then(() => (done = true));
    if (settles > 0) {
      await vi.advanceTimersByTimeAsync(settles - 1);
      expect(done).toBe(false);
    }
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    end();
  });
});
