// The viewer's state hooks: the zoom, the current page with its memory per
// file, the page labels and the render window.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invokeQuietly } from '../engine/bridge';
import type { ViewerDocument } from '../engine/types';
import { readStored, readStoredJson, STORAGE_KEYS, writeStored, writeStoredJson } from '../app/storage';
import { useFirstPageSettled, waitForFirstPaint } from '../app/perfTiming';
import { markViewerHop } from './viewerMarks';
import { announceZoom } from './zoomIntent';
import { parseStoredZoom } from './zoomMath';
import { emptyList } from '../app/emptyState';

export function storedZoom(): number | null {
  return parseStoredZoom(readStored(STORAGE_KEYS.viewerZoom));
}

// The zoom decided for the document last opened, when it became ready
// (openingView), kept until the next one opens.
let opening: { documentId: string; zoom: number } | null = null;

export function noteOpeningZoom(next: { documentId: string; zoom: number } | null): void {
  opening = next;
}

export const openingZoomFor = (documentId: string | null): number | null =>
  opening && documentId !== null && opening.documentId === documentId ? opening.zoom : null;

// Whether the document's pages are laid out at the zoom decided at its opening.
export const openingDecided = (documentId: string, zoom: number): boolean => openingZoomFor(documentId) === zoom;

export function useZoom(activeDocumentId: string | null) {
  const [zoom, setZoomValue] = useState<number>(() => openingZoomFor(activeDocumentId) ?? storedZoom() ?? 1);
  const [manualFor, setManualFor] = useState<string | null>(null);
  // A newly shown document starts at the zoom decided when it became ready,
  // so its pages are laid out once, at that zoom (set during the render, so
  // React renders again at once, before anything is committed).
  const [zoomOf, setZoomOf] = useState(activeDocumentId);
  if (zoomOf !== activeDocumentId) {
    setZoomOf(activeDocumentId);
    const opening = openingZoomFor(activeDocumentId);
    if (opening !== null && manualFor !== activeDocumentId && opening !== zoom) setZoomValue(opening);
  }
  const [zoomPresetsOpen, setZoomPresetsOpen] = useState(false);
  const zoomManual = manualFor !== null && manualFor === activeDocumentId;
  const active = useRef(activeDocumentId);
  active.current = activeDocumentId;
  // The zoom last asked for, ahead of the state until the next render.
  const asked = useRef(zoom);
  asked.current = zoom;

  // The document the user chose a zoom for, ahead of the state: a fit asked
  // for between the choice and the next render (a layout change seen by the
  // area's resize observer before the choice reached it) must not replace it.
  const chosenFor = useRef<string | null>(null);

  const setZoom = useCallback((value: number | ((z: number) => number)) => {
    const next = typeof value === 'function' ? value(asked.current) : value;
    asked.current = next;
    chosenFor.current = active.current;
    markViewerHop('zoom_set', { zoom: next });
    announceZoom(next);
    setZoomValue(value);
    setManualFor(active.current);
  }, []);
  // The fitted zoom, taken only while the user has not chosen one for the
  // shown document.
  const setAutoZoom = useCallback((value: number) => {
    if (chosenFor.current !== null && chosenFor.current === active.current) return;
    asked.current = value;
    setZoomValue(value);
  }, []);

  useEffect(() => {
    if (zoomManual) writeStored(STORAGE_KEYS.viewerZoom, String(zoom));
  }, [zoom, zoomManual]);

  return { zoom, setZoom, setAutoZoom, zoomManual, zoomPresetsOpen, setZoomPresetsOpen };
}

export const MAX_REMEMBERED_PAGES = 50;

type PageMemory = Record<string, number>;

function readMemory(): PageMemory {
  const value = readStoredJson<unknown>(STORAGE_KEYS.viewerPages, {});
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as PageMemory) : {};
}

// Stores a page under a path; beyond 50 paths the one added first goes,
// whatever was viewed since.
export function rememberPage(path: string, page: number): void {
  const memory = readMemory();
  memory[path] = page;
  const paths = Object.keys(memory);
  if (paths.length > MAX_REMEMBERED_PAGES) delete memory[paths[0]];
  writeStoredJson(STORAGE_KEYS.viewerPages, memory);
}

export function rememberedPage(path: string, pageCount: number): number {
  const value = readMemory()[path];
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0) return 0;
  return Math.max(0, Math.min(value, pageCount - 1));
}

export function usePageMemory(documentId: string | null, path: string | null, pageCount: number) {
  const [pageIndex, setPageIndexRaw] = useState(0);
  const setPageIndex = useCallback((page: number) => setPageIndexRaw(page), []);
  // The page restored for a newly active document, until the state shows it:
  // the previous document's page must not be written under the new path.
  const restoring = useRef<number | null>(null);
  const latestPath = useRef(path);
  latestPath.current = path;

  // Restored in the render that first shows the document, not in an effect
  // after it: the page stack scrolls to the current page in its first
  // layout, and a page restored later became current without a scroll, so a
  // reopened file showed its first page's place, undrawn, under the number
  // of the remembered page.
  const [restoredFor, setRestoredFor] = useState<{ id: string | null } | null>(null);
  if (restoredFor === null || restoredFor.id !== documentId) {
    const restored = path && documentId ? rememberedPage(path, pageCount) : 0;
    restoring.current = restored;
    setRestoredFor({ id: documentId });
    setPageIndexRaw(restored);
  }

  useEffect(() => {
    if (pageCount > 0 && pageIndex > pageCount - 1) setPageIndexRaw(pageCount - 1);
  }, [pageCount, pageIndex]);

  // Written when the page changes, never when only the path does: a file
  // being opened takes the path before its document is active, and the page
  // of the document still shown would be stored as the new file's page (a
  // second file opened while the first was at its end would start at its
  // end). After Save As the next page change writes under the new path.
  useEffect(() => {
    if (restoring.current !== null) {
      if (restoring.current !== pageIndex) return;
      restoring.current = null;
    }
    const current = latestPath.current;
    if (current && documentId) rememberPage(current, pageIndex);
  }, [pageIndex, documentId]);

  return { pageIndex: pageCount > 0 ? Math.min(pageIndex, pageCount - 1) : 0, setPageIndex };
}

export function usePageLabels(document: ViewerDocument | null): string[] {
  const [labels, setLabels] = useState<string[]>([]);
  const id = document?.id ?? null;
  // Read once the opening document's first page is painted.
  const settled = useFirstPageSettled();
  useEffect(() => {
    setLabels(emptyList);
    if (!id || !settled) return;
    let stale = false;
    invokeQuietly<unknown>('get_page_labels')
      .then((answer) => {
        if (!stale && Array.isArray(answer)) setLabels(answer.map((l) => (typeof l === 'string' ? l : '')));
      })
      .catch(() => undefined);
    return () => {
      stale = true;
    };
  }, [id, settled]);
  return labels;
}

// The page alone while a document opens (and its partner in a two-page
// view), two on each side once its first page is painted: a neighbour
// mounted before only held the first page up (its render waits for that
// paint anyway), in the editor's first render, commit, frame and effects.
export function useRenderWindow(documentId: string | null): number {
  const [windowSize, setWindowSize] = useState(0);
  useEffect(() => {
    setWindowSize(0);
    if (!documentId) return;
    let stale = false;
    void waitForFirstPaint(documentId).then(() => !stale && setWindowSize(2));
    return () => {
      stale = true;
    };
  }, [documentId]);
  return windowSize;
}
