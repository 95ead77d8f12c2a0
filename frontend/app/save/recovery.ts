// Recovery copies: a copy every 30 s while something is unsaved, and the
// copies found at start offered for restoring.
import { useEffect, useRef } from 'react';
import { invokeCommand, invokeQuietly } from '../../engine/bridge';
import { reportCommandFailure } from '../../engine/errors';

export const RECOVERY_INTERVAL_MS = 30_000;

export interface PendingRecovery {
  slot?: string | number;
  originalPath?: string | null;
  savedAt: number;
  appVersion?: string;
}

export interface RecoveryTimerHost {
  autosaveEnabled(): boolean;
  anythingDirty(): boolean;
}

// One tick of the timer. A run of failures shows one notice (the console
// line every time); after a write succeeds, the next failure shows again.
export function makeRecoveryTicker(host: RecoveryTimerHost) {
  let running = false;
  let failing = false;
  return async function tick(): Promise<'skipped' | 'written' | 'failed'> {
    if (running || !host.autosaveEnabled() || !host.anythingDirty()) return 'skipped';
    running = true;
    try {
      await invokeQuietly('write_recovery_copy');
      failing = false;
      return 'written';
    } catch (reason) {
      console.warn('recovery copy failed', reason);
      if (!failing) reportCommandFailure('write_recovery_copy', reason);
      failing = true;
      return 'failed';
    } finally {
      running = false;
    }
  };
}

export function useRecoveryTimer(enabled: boolean, host: RecoveryTimerHost): void {
  const latest = useRef(host);
  latest.current = host;
  useEffect(() => {
    if (!enabled) return;
    const tick = makeRecoveryTicker({
      autosaveEnabled: () => latest.current.autosaveEnabled(),
      anythingDirty: () => latest.current.anythingDirty(),
    });
    const timer = setInterval(() => void tick(), RECOVERY_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [enabled]);
}

export async function fetchPendingRecoveries(): Promise<PendingRecovery[]> {
  try {
    const answer = await invokeCommand<unknown>('pending_recoveries');
    return Array.isArray(answer) ? (answer.filter((r) => r && typeof r === 'object') as PendingRecovery[]) : [];
  } catch {
    console.warn('pending_recoveries failed (already reported)');
    return [];
  }
}

export interface RestoreHost {
  openPath(path: string, options: { allowDuplicate: boolean }): Promise<boolean>;
  setCurrentPath(path: string | null): void;
  markDirty(): void;
  syncActiveTab(path: string | null, dirty: boolean): void;
}

// Restores every record in order; a failure leaves that slot and the rest on disk.
export async function restoreRecoveries(records: PendingRecovery[], host: RestoreHost): Promise<void> {
  try {
    for (const record of records) {
      const path = await invokeCommand<string>('restore_recovery', record.slot === undefined ? {} : { slot: record.slot });
      if (!(await host.openPath(path, { allowDuplicate: true }))) throw new Error('the recovered document could not be opened');
      const originalPath = record.originalPath ?? null;
      await invokeCommand('adopt_recovered_document', { originalPath });
      host.setCurrentPath(originalPath);
      host.markDirty();
      host.syncActiveTab(originalPath, true);
      await invokeCommand('discard_recovery', { slot: record.slot });
    }
  } catch {
    console.warn('restoring the recovery copy failed (already reported)');
  }
}

export async function discardRecoveries(records: PendingRecovery[]): Promise<void> {
  for (const record of records) {
    try {
      await invokeCommand('discard_recovery', { slot: record.slot });
    } catch {
      console.warn('discard_recovery failed (already reported)');
      return;
    }
  }
}
