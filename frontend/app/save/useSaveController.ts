// Save, Save As, the unsigned copy of a signed document, and the
// unsaved-changes question that stands before anything that drops changes.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invokeCommand } from '../../engine/bridge';
import { describeError, isDiskChangeRefusal } from '../../engine/errors';
import { saveAsThroughChooser, setDiskChangeAsker, type DiskChangeAnswer, type DiskChangeAsk, type WriteProgress } from './diskChangeQuestion';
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

export type { DiskChangeAnswer } from './diskChangeQuestion';

// What the caller shows while a save runs: it stops for the question about
// another program's change, and goes on once the user chose to overwrite.
export type SaveProgress = WriteProgress;

export function useSaveController(host: SaveHost) {
  const hostRef = useRef(host);
  hostRef.current = host;
  const isSavingRef = useRef(false);
  const pendingActionRef = useRef<(() => void) | null>(null);
  const cancelActionRef = useRef<(() => void) | null>(null);
  const [unsavedOpen, setUnsavedOpen] = useState(false);
  const [savingInDialog, setSavingInDialog] = useState(false);
  const [diskChange, setDiskChange] = useState<DiskChangeAsk | null>(null);
  const answerDiskChangeRef = useRef<((answer: DiskChangeAnswer) => void) | null>(null);

  // One question at a time: one still open is answered as cancelled, so its
  // caller does not wait forever.
  const askDiskChange = useCallback(
    (ask: DiskChangeAsk) =>
      new Promise<DiskChangeAnswer>((resolve) => {
        answerDiskChangeRef.current?.('cancel');
        answerDiskChangeRef.current = resolve;
        setDiskChange(ask);
      }),
    [],
  );
  useEffect(() => setDiskChangeAsker(askDiskChange), [askDiskChange]);

  const handleSaveAsWithResult = useCallback(async (): Promise<SaveAsResult> => {
    const h = hostRef.current;
    if (!h.native || h.pageCount() < 1 || h.docLoading()) return { kind: 'cancelled' };
    isSavingRef.current = true;
    try {
      await settleFormEdits();
      const path = await saveAsThroughChooser('save_pdf_as_dialog', h.currentPath());
      if (path === null) return { kind: 'cancelled' };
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
  const saveOrThrow = useCallback(async (progress: SaveProgress = {}): Promise<boolean> => {
    const h = hostRef.current;
    if (h.pageCount() < 1) return false;
    const path = h.currentPath();
    if (h.native && path) {
      const write = async (overwriteChanged: boolean) => {
        isSavingRef.current = true;
        try {
          await settleFormEdits();
          await invokeCommand('save_pdf', overwriteChanged ? { path, overwriteChanged } : { path });
        } finally {
          isSavingRef.current = false;
        }
      };
      try {
        await write(false);
      } catch (reason) {
        // Another program changed the file since it was opened or saved
        // here: its change is not written over unless the user says so.
        if (!isDiskChangeRefusal(reason)) throw reason;
        progress.asking?.();
        const answer = await askDiskChange({ saveAs: true });
        if (answer === 'cancel') return false;
        if (answer === 'saveAs') return handleSaveAsOrThrow();
        progress.resumed?.();
        await write(true);
      }
      h.markClean();
      return true;
    }
    return handleSaveAsOrThrow();
  }, [handleSaveAsOrThrow, askDiskChange]);

  const answerDiskChange = useCallback((answer: DiskChangeAnswer) => {
    const resolve = answerDiskChangeRef.current;
    answerDiskChangeRef.current = null;
    setDiskChange(null);
    resolve?.(answer);
  }, []);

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
      const h = hostRef.current;
      const path = await saveAsThroughChooser('save_unsigned_copy_as_dialog', h.currentPath());
      if (path === null) return;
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
    diskChangedOpen: diskChange !== null,
    diskChangeOffersSaveAs: diskChange?.saveAs === true,
    answerDiskChange,
    isSavingRef,
    pendingActionRef,
  };
}

export type SaveController = ReturnType<typeof useSaveController>;
