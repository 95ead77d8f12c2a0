// Save, Save As, the unsigned copy of a signed document, and the
// unsaved-changes question that stands before anything that drops changes.
import { useCallback, useRef, useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { describeError } from '../../engine/errors';
import { rememberAccess } from '../fileAccess';
import { settleFormEdits } from '../../viewer/forms/fillPieces';

export interface SaveHost {
  native: boolean;
  pageCount(): number;
  currentPath(): string | null;
  setCurrentPath(path: string): void;
  markClean(): void;
  addRecentFile(path: string): void;
  docLoading(): boolean;
}

export type SaveAsResult = { kind: 'saved'; path: string } | { kind: 'cancelled' };

export function useSaveController(host: SaveHost) {
  const hostRef = useRef(host);
  hostRef.current = host;
  const isSavingRef = useRef(false);
  const pendingActionRef = useRef<(() => void) | null>(null);
  const cancelActionRef = useRef<(() => void) | null>(null);
  const [unsavedOpen, setUnsavedOpen] = useState(false);
  const [savingInDialog, setSavingInDialog] = useState(false);

  const handleSaveAsWithResult = useCallback(async (): Promise<SaveAsResult> => {
    const h = hostRef.current;
    if (!h.native || h.pageCount() < 1 || h.docLoading()) return { kind: 'cancelled' };
    isSavingRef.current = true;
    try {
      await settleFormEdits();
      const path = await invokeCommand<string | null>('save_pdf_as_dialog');
      if (typeof path !== 'string' || path === '') return { kind: 'cancelled' };
      h.setCurrentPath(path);
      h.markClean();
      h.addRecentFile(path);
      void rememberAccess(path);
      return { kind: 'saved', path };
    } finally {
      isSavingRef.current = false;
    }
  }, []);

  const handleSaveAsOrThrow = useCallback(async () => (await handleSaveAsWithResult()).kind === 'saved', [handleSaveAsWithResult]);

  const handleSaveAs = useCallback(async (): Promise<boolean> => {
    try {
      return await handleSaveAsOrThrow();
    } catch (reason) {
      console.warn('save_pdf_as_dialog', ' failed (already reported): ', describeError(reason));
      return false;
    }
  }, [handleSaveAsOrThrow]);

  // True when the document was written; a failure is passed on.
  const saveOrThrow = useCallback(async (): Promise<boolean> => {
    const h = hostRef.current;
    if (h.pageCount() < 1) return false;
    const path = h.currentPath();
    if (h.native && path) {
      isSavingRef.current = true;
      try {
        await settleFormEdits();
        await invokeCommand('save_pdf', { path });
      } finally {
        isSavingRef.current = false;
      }
      h.markClean();
      return true;
    }
    return handleSaveAsOrThrow();
  }, [handleSaveAsOrThrow]);

  const handleSave = useCallback(async (): Promise<boolean> => {
    try {
      return await saveOrThrow();
    } catch (reason) {
      console.warn(`file_save failed (already reported): ${describeError(reason)}`);
      return false;
    }
  }, [saveOrThrow]);

  const askAboutUnsavedChanges = useCallback((proceed: () => void, cancel: () => void) => {
    // A question already open is answered as cancelled: its caller must not wait forever.
    const previousCancel = pendingActionRef.current ? cancelActionRef.current : null;
    pendingActionRef.current = proceed;
    cancelActionRef.current = cancel;
    setUnsavedOpen(true);
    previousCancel?.();
  }, []);

  const settle = (run: 'proceed' | 'cancel') => {
    const proceed = pendingActionRef.current;
    const cancel = cancelActionRef.current;
    pendingActionRef.current = null;
    cancelActionRef.current = null;
    setUnsavedOpen(false);
    if (run === 'proceed') proceed?.();
    else cancel?.();
  };

  const handleUnsavedSave = useCallback(async () => {
    setSavingInDialog(true);
    let saved = false;
    try {
      saved = await saveOrThrow();
    } catch (reason) {
      console.warn('save_pdf', ' failed (already reported): ', describeError(reason));
    } finally {
      setSavingInDialog(false);
    }
    settle(saved ? 'proceed' : 'cancel');
  }, [saveOrThrow]); // eslint-disable-line react-hooks/exhaustive-deps

  const handleUnsavedDiscard = useCallback(() => settle('proceed'), []); // eslint-disable-line react-hooks/exhaustive-deps
  const handleUnsavedCancel = useCallback(() => settle('cancel'), []); // eslint-disable-line react-hooks/exhaustive-deps

  const saveUnsignedCopy = useCallback(async () => {
    try {
      const path = await invokeCommand<string | null>('save_unsigned_copy_as_dialog');
      if (typeof path !== 'string' || path === '') return;
      const h = hostRef.current;
      h.setCurrentPath(path);
      h.markClean();
      h.addRecentFile(path);
    } catch (reason) {
      console.warn(`save_unsigned_copy_as_dialog failed: ${describeError(reason)}`);
    }
  }, []);

  return {
    askAboutUnsavedChanges,
    handleSave,
    handleSaveOrThrow: saveOrThrow,
    handleSaveAs,
    handleSaveAsOrThrow,
    handleSaveAsWithResult,
    handleUnsavedSave,
    handleUnsavedDiscard,
    handleUnsavedCancel,
    saveUnsignedCopy,
    unsavedOpen,
    savingInDialog,
    isSavingRef,
    pendingActionRef,
  };
}

export type SaveController = ReturnType<typeof useSaveController>;
