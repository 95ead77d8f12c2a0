// Files handed over by the system (command line, file manager, a second
// launch) and dropped files wait here and open one at a time, in arrival
// order.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invokeQuietly } from '../engine/bridge';
import { missingCommandOf, reportCommandFailure } from '../engine/errors';
import { inNativeShell } from '../engine/ipc';

export function isPdfName(path: string): boolean {
  return /\.pdf$/i.test(path);
}

export function usePendingOpens(ready: boolean, open: (path: string) => Promise<unknown>) {
  const queue = useRef<string[]>([]);
  const busy = useRef(false);
  const readyRef = useRef(ready);
  const openRef = useRef(open);
  readyRef.current = ready;
  openRef.current = open;
  // False until the files handed over at start are known, and when there
  // are some, until the first of them has been opened (or failed): the
  // welcome screen must not flash up before a file given at start.
  const [startSettled, setStartSettled] = useState(() => !inNativeShell());
  const settleAfterFirstOpen = useRef(false);

  const pump = useCallback(async () => {
    if (busy.current || !readyRef.current) return;
    const next = queue.current.shift();
    if (next === undefined) return;
    busy.current = true;
    try {
      await openRef.current(next);
    } catch (thrown) {
      console.error('opening a queued file failed', thrown);
    } finally {
      busy.current = false;
      if (settleAfterFirstOpen.current) {
        settleAfterFirstOpen.current = false;
        setStartSettled(true);
      }
    }
    void pump();
  }, []);

  const enqueue = useCallback(
    (paths: string[]) => {
      queue.current.push(...paths);
      void pump();
    },
    [pump],
  );

  useEffect(() => {
    if (ready) void pump();
  }, [ready, pump]);

  useEffect(() => {
    if (!inNativeShell()) return;
    let stopped = false;
    let unlisten: (() => void) | null = null;
    (async () => {
      const { listen } = await import('../engine/bindings/event');
      unlisten = await listen<string>('open-file', (event) => {
        if (typeof event.payload === 'string' && event.payload !== '') enqueue([event.payload]);
      });
      if (stopped) {
        unlisten();
        return;
      }
      let paths: string[] = [];
      try {
        const answer = await invokeQuietly<unknown>('take_pending_opens', {});
        if (Array.isArray(answer)) paths = answer.filter((p): p is string => typeof p === 'string' && p !== '');
      } catch (reason) {
        // A core without the queue has nothing waiting; any other failure is
        // worth a notice, and still counts as an empty list.
        if (missingCommandOf(reason) !== 'take_pending_opens') {
          reportCommandFailure('take_pending_opens', reason);
        }
      }
      // The queue outlives a remount, and the core has handed these over
      // once only: keep them even when this effect was cleaned up meanwhile.
      if (paths.length === 0) setStartSettled(true);
      else settleAfterFirstOpen.current = true;
      enqueue(paths);
    })();
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, [enqueue]);

  return { enqueue, startSettled };
}
