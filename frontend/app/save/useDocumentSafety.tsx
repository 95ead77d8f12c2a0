// Keeping the user's work safe around the active document: recovery copies
// and their restoring, the unsaved flag and close requests of the native
// close guard, the page's unload refusal, and the dialogs these need.
import { lazy, Suspense, useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { invokeCommand, invokeQuietly } from '../../engine/bridge';
import { signedSaveReason, type SignedSaveReason } from '../../engine/errors';
import { registerPasswordPrompt } from '../../engine/passwordPrompt';
import { fetchPendingRecoveries, discardRecoveries, restoreRecoveries, useRecoveryTimer, type PendingRecovery } from './recovery';
import { useCoreEvent } from './useCoreEvent';
import { settleFormEdits } from '../../viewer/forms/fillPieces';
import type { SaveController } from './useSaveController';

const UnsavedChangesDialog = lazy(() => import('./SaveDialogs').then((m) => ({ default: m.UnsavedChangesDialog })));
const SignedSaveDialog = lazy(() => import('./SaveDialogs').then((m) => ({ default: m.SignedSaveDialog })));
const DiskChangedDialog = lazy(() => import('./SaveDialogs').then((m) => ({ default: m.DiskChangedDialog })));
const ReloadChangedDialog = lazy(() => import('./SaveDialogs').then((m) => ({ default: m.ReloadChangedDialog })));
const PasswordPromptDialog = lazy(() => import('./SaveDialogs').then((m) => ({ default: m.PasswordPromptDialog })));
const RecoveryDialog = lazy(() => import('./SaveDialogs').then((m) => ({ default: m.RecoveryDialog })));

export interface CloseRequestPayload {
  kind?: string;
  documentModified?: boolean;
}

export interface SafetyHost {
  native: boolean;
  save: SaveController;
  activeDirty: boolean;
  anyDirty: boolean;
  dirtyTabCount: number;
  tabCount: number;
  tabsEnabled: boolean;
  displayName: string | null;
  autosaveEnabled: boolean;
  reviewUnsavedTabs(): Promise<boolean>;
  openPath(path: string, options: { allowDuplicate: boolean }): Promise<boolean>;
  // Reads the active document again from its file (none with unsaved changes).
  reloadActive?(): Promise<boolean>;
  // The document shown (a new one after every load): a reload declined is
  // not offered again for it.
  documentKey?: string | null;
  setCurrentPath(path: string | null): void;
  markDirty(): void;
  // Tells the active tab its new path and dirty flag at once.
  syncActiveTab(path: string | null, dirty: boolean): void;
}

// What a close request asks for, from the front end's dirty state.
export function closeDecision(payload: CloseRequestPayload | null | undefined, state: { tabsEnabled: boolean; activeDirty: boolean; dirtyTabCount: number }): 'confirm' | 'review' | 'ask' {
  const documentModified = payload?.documentModified === true;
  const dirty = state.tabsEnabled ? state.activeDirty || state.dirtyTabCount > 0 : state.activeDirty;
  if (!dirty && !documentModified) return 'confirm';
  if (dirty && state.tabsEnabled && state.dirtyTabCount > 0) return 'review';
  return 'ask';
}

export function useDocumentSafety(host: SafetyHost): { dialogs: ReactNode; openSignedSave(notice?: unknown): void; passwordAsked: boolean } {
  const latest = useRef(host);
  latest.current = host;
  const { save } = host;

  // Recovery copies.
  useRecoveryTimer(host.native, {
    autosaveEnabled: () => latest.current.autosaveEnabled,
    anythingDirty: () => latest.current.anyDirty,
  });
  const [recoveries, setRecoveries] = useState<PendingRecovery[]>([]);
  useEffect(() => {
    if (!host.native) return;
    let stale = false;
    void fetchPendingRecoveries().then((list) => {
      if (!stale) setRecoveries(list);
    });
    return () => {
      stale = true;
    };
  }, [host.native]);
  const restore = () => {
    const records = recoveries;
    setRecoveries([]);
    void restoreRecoveries(records, {
      openPath: (path, options) => latest.current.openPath(path, options),
      setCurrentPath: (path) => latest.current.setCurrentPath(path),
      markDirty: () => latest.current.markDirty(),
      syncActiveTab: (path, dirty) => latest.current.syncActiveTab(path, dirty),
    });
  };
  const discard = () => {
    const records = recoveries;
    setRecoveries([]);
    void discardRecoveries(records);
  };

  // The unsaved flag of the native close guard: once at start, then on change.
  useEffect(() => {
    if (!host.native) return;
    invokeCommand('set_unsaved_changes', { dirty: host.anyDirty }).catch(() => console.warn('set_unsaved_changes failed (already reported)'));
  }, [host.native, host.anyDirty]);

  // Close requests of the window.
  useCoreEvent<CloseRequestPayload | null>(
    'app-close-requested',
    (payload) => {
      invokeCommand('acknowledge_close_request').catch(() => undefined);
      const confirm = () => void invokeCommand('confirm_close').catch(() => undefined);
      // A value still being typed in a field is a change the close asks about.
      void settleFormEdits().then((typed) => {
        const h = latest.current;
        const decision = closeDecision(payload, typed ? { ...h, activeDirty: true } : h);
        if (decision === 'confirm') confirm();
        else if (decision === 'review')
          void h.reviewUnsavedTabs().then((ok) => {
            if (ok) confirm();
          });
        else h.save.askAboutUnsavedChanges(confirm, () => undefined);
      });
    },
    host.native,
  );

  // Leaving the page while the active document is dirty.
  useEffect(() => {
    if (!host.activeDirty) return;
    const refuse = (e: BeforeUnloadEvent) => {
      e.preventDefault();
      e.returnValue = '';
    };
    window.addEventListener('beforeunload', refuse);
    return () => window.removeEventListener('beforeunload', refuse);
  }, [host.activeDirty]);

  // The password prompt of protected files.
  const [passwordRequest, setPasswordRequest] = useState<{ fileName: string; retry: boolean; serial: number } | null>(null);
  const answerPassword = useRef<((password: string | null) => void) | null>(null);
  useEffect(() => {
    let serial = 0;
    const stop = registerPasswordPrompt(
      (request) =>
        new Promise<string | null>((resolve) => {
          answerPassword.current?.(null);
          answerPassword.current = resolve;
          serial += 1;
          setPasswordRequest({ fileName: request.fileName, retry: request.retry, serial });
        }),
    );
    return () => {
      stop();
      answerPassword.current?.(null);
      answerPassword.current = null;
    };
  }, []);
  const onPassword = useCallback((password: string | null) => {
    const answer = answerPassword.current;
    answerPassword.current = null;
    setPasswordRequest(null);
    answer?.(password);
  }, []);

  // When the window comes back to the front, a document with no unsaved
  // changes whose file another program changed is offered the file as it is
  // now (one with changes is asked at its save). Declined, it is not asked
  // again for that document.
  const [reloadOffered, setReloadOffered] = useState(false);
  const asking = useRef(false);
  const declinedFor = useRef<string | null>(null);
  useEffect(() => {
    if (!host.native) return;
    const check = () => {
      const h = latest.current;
      if (asking.current || h.activeDirty || !h.reloadActive || document.visibilityState === 'hidden') return;
      if (h.documentKey && h.documentKey === declinedFor.current) return;
      asking.current = true;
      invokeQuietly<boolean>('file_changed_on_disk')
        .then((changed) => {
          if (changed === true && !latest.current.activeDirty) setReloadOffered(true);
          else asking.current = false;
        })
        .catch(() => {
          asking.current = false;
        });
    };
    window.addEventListener('focus', check);
    document.addEventListener('visibilitychange', check);
    return () => {
      window.removeEventListener('focus', check);
      document.removeEventListener('visibilitychange', check);
    };
  }, [host.native]);
  const answerReload = useCallback((reload: boolean) => {
    setReloadOffered(false);
    const done = () => {
      asking.current = false;
    };
    if (reload) void latest.current.reloadActive?.().finally(done);
    else {
      declinedFor.current = latest.current.documentKey ?? null;
      done();
    }
  }, []);

  const [signedSave, setSignedSave] = useState<SignedSaveReason | null>(null);
  const openSignedSave = useCallback((notice?: unknown) => setSignedSave(signedSaveReason(notice) ?? 'redaction'), []);

  const dialogs = (
    <Suspense fallback={null}>
      {save.unsavedOpen && (
        <UnsavedChangesDialog
          documentName={host.displayName}
          manyTabs={host.tabCount > 1}
          canSave={host.native}
          saving={save.savingInDialog}
          onSave={() => void save.handleUnsavedSave()}
          onDiscard={save.handleUnsavedDiscard}
          onCancel={save.handleUnsavedCancel}
        />
      )}
      {signedSave && (
        <SignedSaveDialog
          reason={signedSave}
          onCancel={() => setSignedSave(null)}
          onSaveCopy={() => {
            setSignedSave(null);
            void save.saveUnsignedCopy();
          }}
        />
      )}
      {save.diskChangedOpen && (
        <DiskChangedDialog
          onOverwrite={() => save.answerDiskChange('overwrite')}
          onSaveAs={save.diskChangeOffersSaveAs ? () => save.answerDiskChange('saveAs') : undefined}
          onCancel={() => save.answerDiskChange('cancel')}
        />
      )}
      {reloadOffered && <ReloadChangedDialog onReload={() => answerReload(true)} onKeep={() => answerReload(false)} />}
      {passwordRequest && <PasswordPromptDialog request={passwordRequest} onAnswer={onPassword} />}
      {recoveries.length > 0 && <RecoveryDialog records={recoveries} onRestore={restore} onDiscard={discard} onHide={() => setRecoveries([])} />}
    </Suspense>
  );
  return { dialogs, openSignedSave, passwordAsked: passwordRequest !== null };
}
