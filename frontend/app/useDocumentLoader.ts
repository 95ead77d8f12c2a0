// The active document of the application view: which document shows, whether
// one is loading, and the open error to show when it failed.
import { useCallback, useRef, useState } from 'react';
import { perfMark } from '../engine/bridge';
import { createAppError, isOpenErrorCode, logToApp, openErrorKey, publishAppError, type OpenError } from '../engine/errors';
import { t } from '../i18n';
import type { DocumentMetadata, DocumentSource, PdfEngine, ViewerDocument } from '../engine/types';
import { noteDocumentReady, noteLoadEnded, noteLoadStarted } from './perfTiming';

export interface LoadRequestOptions {
  attachSession?: number;
  quiet?: boolean;
}

// The open screen's words as a notice, with the file's name.
function reportOpenFailure(error: OpenError, path: string | null): void {
  const key = openErrorKey(error.code);
  const name = path ? (path.split(/[/\\]/).pop() ?? path) : '';
  publishAppError(
    createAppError({
      severity: 'error',
      title: name ? `${t(`${key}.title`)}: ${name}` : t(`${key}.title`),
      message: t(`${key}.body`),
      source: 'open_pdf',
      recoverable: true,
      code: 'OPEN_FAILED',
    }),
  );
}

// `onReady`: told of each document the core has opened, before it is shown
// (the editor asks for its first page there, ahead of its own first render).
export function useDocumentLoader(engine: PdfEngine | null, onReady?: (document: ViewerDocument, source: DocumentSource) => void) {
  const readyListener = useRef(onReady);
  readyListener.current = onReady;
  const [document, setDocument] = useState<ViewerDocument | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<OpenError | null>(null);
  const [isDirty, setDirty] = useState(false);
  // Kept beside the document: a page mutation may report the new count
  // before the document itself is replaced.
  const [metadata, setMetadata] = useState<DocumentMetadata | null>(null);
  const [pageCount, setPageCount] = useState(0);
  const shown = useRef<ViewerDocument | null>(null);
  // Counts the documents loaded (not those replaced by an edit): the editor
  // starts afresh for each one.
  const [loadCount, setLoadCount] = useState(0);

  const loadDocument = useCallback(
    async (source: DocumentSource, options: LoadRequestOptions = {}): Promise<ViewerDocument | null> => {
      if (!engine) return null;
      perfMark('load_start', { source: typeof source === 'string' ? 'path' : 'bytes' });
      if (shown.current && options.attachSession === undefined) void engine.document.closeDocument(shown.current);
      setLoading(true);
      setError(null);
      noteLoadStarted();
      const result = await engine.document
        .loadDocument(source, options.attachSession !== undefined ? { attachSession: options.attachSession } : {})
        .finally(noteLoadEnded);
      if (!result.success) {
        if (result.error.code !== 'cancelled' && !options.quiet) {
          const failure = result.error.openFailure;
          const shownError: OpenError = failure
            ? isOpenErrorCode(failure.code)
              ? failure
              : { code: 'open.unknown', detail: `${failure.code}: ${failure.detail}` }
            : { code: 'open.unknown', detail: result.error.message };
          // With a document on screen the failure is a notice: the document,
          // its tabs and their unsaved changes stay where they were.
          if (shown.current) reportOpenFailure(shownError, typeof source === 'string' ? source : null);
          else setError(shownError);
          void logToApp(`open failed: ${shownError.code}: ${shownError.detail}`);
        }
        setLoading(false);
        return null;
      }
      perfMark('doc_ready');
      noteDocumentReady(result.value.id);
      readyListener.current?.(result.value, source);
      shown.current = result.value;
      setDocument(result.value);
      setLoadCount((n) => n + 1);
      setMetadata(result.value.metadata);
      setPageCount(result.value.pages.length);
      setDirty(result.value.isModified);
      setLoading(false);
      return result.value;
    },
    [engine],
  );

  const closeDocument = useCallback(() => {
    if (engine && shown.current) void engine.document.closeDocument(shown.current);
    shown.current = null;
    setDocument(null);
    setMetadata(null);
    setPageCount(0);
    setError(null);
    setDirty(false);
  }, [engine]);

  const dismissError = useCallback(() => setError(null), []);
  const markDirty = useCallback(() => setDirty(true), []);
  const clearDirty = useCallback(() => setDirty(false), []);
  const updatePageCount = useCallback((count: number) => {
    setPageCount(count);
    setDirty(true);
  }, []);
  const replaceDocument = useCallback((next: ViewerDocument, dirty = true) => {
    shown.current = next;
    setDocument(next);
    setMetadata(next.metadata);
    setPageCount(next.pages.length);
    setDirty(dirty);
    setError(null);
  }, []);

  return {
    document,
    loadCount,
    metadata,
    pageCount,
    loading,
    error,
    isDirty,
    loadDocument,
    closeDocument,
    dismissError,
    markDirty,
    clearDirty,
    updatePageCount,
    replaceDocument,
  };
}
