// The update check and the banner's state. On this platform the check reads
// only a configured, signature-checked release description; installing is the
// system package manager's job, so an install ends in the failure notice.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ipcInvoke, inNativeShell } from '../../engine/ipc';
import { relaunch } from '../../engine/bindings/process';

export const AUTOMATIC_CHECK_DELAY_MS = 5000;
export const NOTICE_MS = 4000;

export interface UpdateOffer {
  version: string;
  rawJson: unknown;
}

export interface UpdateState {
  bannerVisible: boolean;
  version: string | null;
  installing: boolean;
  installed: boolean;
  restartHint: 'unsaved' | 'failed' | null;
  notice: UpdateNotice | null;
}

// "packageManager": this copy gets its updates from the system's package
// manager, so a check here would only fail without saying why.
export type UpdateNotice = 'uptodate' | 'failed' | 'packageManager';

const INITIAL: UpdateState = { bannerVisible: false, version: null, installing: false, installed: false, restartHint: null, notice: null };

export async function checkForUpdate(): Promise<UpdateOffer | null> {
  const answer = await ipcInvoke<unknown>('plugin:updater|check', {});
  if (!answer || typeof answer !== 'object') return null;
  const version = (answer as { version?: unknown }).version;
  if (typeof version !== 'string' || version === '') return null;
  return { version, rawJson: (answer as { rawJson?: unknown }).rawJson ?? null };
}

// "feed" when a release feed is configured, "package-manager" otherwise; a
// core that cannot tell counts as a feed (the check then says what it finds).
export async function updateSource(): Promise<'feed' | 'package-manager'> {
  try {
    return (await ipcInvoke<unknown>('plugin:updater|source', {})) === 'package-manager' ? 'package-manager' : 'feed';
  } catch {
    return 'feed';
  }
}

export interface UpdateOptions {
  // Read once at start: turning the setting off acts at the next start.
  automaticCheckEnabled: boolean;
  dirty: () => boolean;
  // Hands the offered version and release description to the fixed-report notice.
  onUpdateFound?(version: string, rawJson: unknown): void;
}

export function useUpdates(options: UpdateOptions) {
  const [state, setState] = useState<UpdateState>(INITIAL);
  const latest = useRef(options);
  latest.current = options;
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const startEnabled = useRef(options.automaticCheckEnabled);

  const offer = useCallback((found: UpdateOffer) => {
    latest.current.onUpdateFound?.(found.version, found.rawJson);
    setState((s) => ({ ...s, bannerVisible: true, version: found.version }));
  }, []);

  const showNotice = useCallback((notice: UpdateNotice) => {
    setState((s) => ({ ...s, notice }));
    if (noticeTimer.current) clearTimeout(noticeTimer.current);
    noticeTimer.current = setTimeout(() => setState((s) => ({ ...s, notice: null })), NOTICE_MS);
  }, []);

  useEffect(() => {
    if (!inNativeShell() || !startEnabled.current) return;
    let gone = false;
    const timer = setTimeout(() => {
      // Where the system package manager brings the updates there is nothing
      // to check: a check would only fail, at every start.
      updateSource()
        .then((source) => (source === 'feed' && !gone ? checkForUpdate() : null))
        .then((found) => {
          if (!gone && found) offer(found);
        })
        .catch(() => undefined);
    }, AUTOMATIC_CHECK_DELAY_MS);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [offer]);

  useEffect(() => () => void (noticeTimer.current && clearTimeout(noticeTimer.current)), []);

  const checkNow = useCallback(async () => {
    try {
      if (inNativeShell() && (await updateSource()) === 'package-manager') {
        showNotice('packageManager');
        return;
      }
      const found = await checkForUpdate();
      if (found) offer(found);
      else showNotice('uptodate');
    } catch {
      showNotice('failed');
    }
  }, [offer, showNotice]);

  const install = useCallback(async () => {
    setState((s) => ({ ...s, installing: true }));
    try {
      const found = await checkForUpdate();
      // No update on the second look: the banner keeps its installing state.
      if (!found) return;
      await ipcInvoke('plugin:updater|download_and_install', {});
      setState((s) => ({ ...s, installing: false, installed: true }));
    } catch {
      setState((s) => ({ ...s, installing: false }));
      showNotice('failed');
    }
  }, [showNotice]);

  const restart = useCallback(async () => {
    if (latest.current.dirty()) {
      setState((s) => ({ ...s, restartHint: 'unsaved' }));
      return;
    }
    setState((s) => ({ ...s, restartHint: null }));
    try {
      await relaunch();
    } catch {
      setState((s) => ({ ...s, restartHint: 'failed' }));
    }
  }, []);

  const dismiss = useCallback(() => setState((s) => ({ ...s, bannerVisible: false, installed: false, restartHint: null })), []);

  return { state, checkNow, install, restart, dismiss };
}
