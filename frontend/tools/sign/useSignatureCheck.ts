// The verification list's checks: one `verify_signatures` at a time, the
// automatic ones 500 ms after the last change (the core hashes the signed
// byte ranges on its main thread, so a burst of edits must not check the
// whole file again and again), and an answer dropped when the document
// changed while it was checked.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { describeError } from '../../engine/errors/appError';
import { asSignatureEntries, type SignatureEntry } from './signatureFonts';

export const CHECK_DELAY_MS = 500;

export interface SignatureCheck {
  entries: SignatureEntry[];
  error: string | null;
  checking: boolean;
  checked: boolean;
  checkNow(): void;
  // The document changed (or was signed): check again soon, when asked to.
  changed(force?: boolean): void;
}

export function useSignatureCheck(documentId: string, enabled: boolean): SignatureCheck {
  const [entries, setEntries] = useState<SignatureEntry[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const [checked, setChecked] = useState(false);
  const revision = useRef(0);
  const inFlight = useRef(false);
  const again = useRef(false);
  const wasChecked = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const alive = useRef(true);
  const scheduleRef = useRef<() => void>(() => undefined);

  const run = useCallback(async () => {
    if (!enabled) return;
    if (inFlight.current) {
      again.current = true;
      return;
    }
    inFlight.current = true;
    setChecking(true);
    const asked = revision.current;
    try {
      const answer = await invokeCommand<unknown>('verify_signatures');
      if (alive.current && asked === revision.current) {
        setEntries(asSignatureEntries(answer));
        setError(null);
        setChecked(true);
        wasChecked.current = true;
      }
    } catch (reason) {
      if (alive.current && asked === revision.current) {
        setEntries([]);
        setError(describeError(reason));
        setChecked(true);
        wasChecked.current = true;
      }
    } finally {
      inFlight.current = false;
      if (alive.current) setChecking(false);
      if (alive.current && again.current) {
        again.current = false;
        void run();
      } else if (alive.current && asked !== revision.current && !timer.current) {
        scheduleRef.current();
      }
    }
  }, [enabled]);

  const schedule = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      void run();
    }, CHECK_DELAY_MS);
  }, [run]);
  scheduleRef.current = schedule;

  const changed = useCallback(
    (force = false) => {
      revision.current++;
      if (force || wasChecked.current) schedule();
    },
    [schedule],
  );

  const checkNow = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    void run();
  }, [run]);

  // Another document: nothing of the last one's list stays, and an answer
  // still on its way is dropped.
  useEffect(() => {
    revision.current++;
    wasChecked.current = false;
    again.current = false;
    setEntries([]);
    setError(null);
    setChecked(false);
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  }, [documentId]);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);

  return { entries, error, checking, checked, checkNow, changed };
}
