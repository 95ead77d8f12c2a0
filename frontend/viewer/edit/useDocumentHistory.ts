// Undo and redo follow the core's history: the state comes from
// `get_document_history` and then from every "document-history" event; a step
// is asked for with `undo_document` / `redo_document`. The top bar, the menu,
// the window keys and the palette all go through the one instance the editor
// frame provides (context, or `currentDocumentHistory` outside React).
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { useFirstPageSettled } from '../../app/perfTiming';
import { invokeCommand } from '../../engine/bridge';
import { listen } from '../../engine/bindings/event';
import { describeError, logToApp } from '../../engine/errors';
import { inNativeShell } from '../../engine/ipc';
import type { NativeDocumentInfo } from '../../engine/nativeDocument';

export interface HistoryState {
  canUndo: boolean;
  canRedo: boolean;
  undoLabel: string | null;
  redoLabel: string | null;
  modified: boolean;
}

export interface HistoryStepResult {
  applied: boolean;
  history: HistoryState;
  document: NativeDocumentInfo & { pageCount?: number };
}

export const EMPTY_HISTORY: HistoryState = { canUndo: false, canRedo: false, undoLabel: null, redoLabel: null, modified: false };

// A second request for the same step this soon after an accepted one is
// taken as the same press (one key press can arrive by two routes). A press
// of the other step is a new press, however soon: redo right after an undo.
export const HISTORY_STEP_SPACING_MS = 120;

export interface DocumentHistory {
  canUndo: boolean;
  canRedo: boolean;
  modified: boolean;
  state: HistoryState;
  undo(): Promise<void>;
  redo(): Promise<void>;
  refresh(): Promise<void>;
}

export interface DocumentHistoryOptions {
  // Changes whenever another document becomes active: the state is asked again.
  documentId: string;
  // An event reported the document as modified.
  onModified(): void;
  // A step was applied: the caller sets page count, page, dirty flag and
  // reloads what depends on the document's content.
  onStepApplied(result: HistoryStepResult): void;
}

export function historyStateFrom(raw: unknown): HistoryState {
  const r = (raw && typeof raw === 'object' ? raw : {}) as Record<string, unknown>;
  const label = (v: unknown) => (typeof v === 'string' ? v : null);
  return {
    canUndo: r.canUndo === true,
    canRedo: r.canRedo === true,
    undoLabel: label(r.undoLabel),
    redoLabel: label(r.redoLabel),
    modified: r.modified === true,
  };
}

const log = (message: string) => void logToApp(message);

export function useDocumentHistory({ documentId, onModified, onStepApplied }: DocumentHistoryOptions): DocumentHistory {
  const [state, setState] = useState<HistoryState>(EMPTY_HISTORY);
  const running = useRef(false);
  const lastAccepted = useRef<{ command: string; at: number }>({ command: '', at: -Infinity });
  const callbacks = useRef({ onModified, onStepApplied });
  callbacks.current = { onModified, onStepApplied };

  const refresh = useCallback(async () => {
    if (!inNativeShell()) return;
    try {
      setState(historyStateFrom(await invokeCommand('get_document_history')));
    } catch (reason) {
      log(`get_document_history failed: ${describeError(reason)}`);
    }
  }, []);

  // Read once the opening document's first page is painted.
  const settled = useFirstPageSettled();
  useEffect(() => {
    setState(EMPTY_HISTORY);
    if (settled) void refresh();
  }, [documentId, refresh, settled]);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    void listen('document-history', (event) => {
      const next = historyStateFrom(event.payload);
      setState(next);
      if (next.modified) callbacks.current.onModified();
    }).then((off) => {
      if (gone) off();
      else unlisten = off;
    });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  const step = useCallback(async (command: 'undo_document' | 'redo_document') => {
    const now = performance.now();
    const last = lastAccepted.current;
    if (running.current || (last.command === command && now - last.at < HISTORY_STEP_SPACING_MS)) return;
    if (!inNativeShell()) return;
    running.current = true;
    lastAccepted.current = { command, at: now };
    try {
      const result = await invokeCommand<HistoryStepResult>(command);
      const history = historyStateFrom(result?.history);
      setState(history);
      if (result?.applied === true) callbacks.current.onStepApplied({ ...result, history });
    } catch (reason) {
      log(`undo/redo failed: ${describeError(reason)}`);
    } finally {
      running.current = false;
    }
  }, []);

  const undo = useCallback(() => step('undo_document'), [step]);
  const redo = useCallback(() => step('redo_document'), [step]);

  const history = useMemo<DocumentHistory>(
    () => ({ canUndo: state.canUndo, canRedo: state.canRedo, modified: state.modified, state, undo, redo, refresh }),
    [state, undo, redo, refresh],
  );
  useEffect(() => {
    current = history;
    return () => {
      if (current === history) current = null;
    };
  }, [history]);
  return history;
}

let current: DocumentHistory | null = null;

// The history of the document shown now, for callers outside the editor's
// component tree (window keys, menu events); none without a document.
export function currentDocumentHistory(): DocumentHistory | null {
  return current;
}

export const DocumentHistoryContext = createContext<DocumentHistory | null>(null);

export function useDocumentHistoryContext(): DocumentHistory | null {
  return useContext(DocumentHistoryContext);
}
