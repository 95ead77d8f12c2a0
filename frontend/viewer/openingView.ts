// The zoom and first page of a document about to be shown, decided the moment
// the core has answered its open, before the editor has rendered a thing.
// Page 1 is asked for then, so the core renders it while the editor is set
// up, and the editor's first render already lays the pages out at that
// zoom: a fit found only in its first layout rendered the whole editor once
// more inside the same task, with every effect of its first commit flushed
// before the page could be drawn.
//
// The page area's size is not known before the editor is laid out: it is
// taken as the window's size less what the editor's bars took around the
// area the last time it was measured. A wrong guess costs what deciding in
// the first layout costs anyway; the render keys are snapped to quarter
// steps, so a small error still finds page 1 under way or cached.
//
// This module is fetched with the application, not with the editor's
// chunk: a file handed over at start is often open before that chunk has
// been evaluated, and its first page waited for it before it was asked for.
import type { PdfEngine, ViewerDocument } from '../engine/types';
import { beginForegroundWork } from '../app/foregroundWork';
import { loadSettings } from '../app/settings';
import { readStoredJson, STORAGE_KEYS, writeStoredJson } from '../app/storage';
import { revisionKey, INITIAL_REVISIONS } from '../app/PageRevisions';
import { bitmapBytes, fetchRawBitmap, isInFlight, leadWith, pageBitmapCache } from './bitmapSource';
import { renderKey } from './PageBitmapCache';
import { markViewerHop } from './viewerMarks';
import { noteOpeningZoom, rememberedPage, storedZoom } from './viewerState';
import { fitSizeOf, PAGE_GAP_PX, viewModeOf } from './viewModes';
import { pageSizeOf, quickScale, resolveZoomPreference } from './zoomMath';

interface Inset {
  width: number;
  height: number;
}

// The room the editor's bars take around the page area in its usual layout
// (top bar; the page list, the tools panel, the tool rail and the side strip),
// for a first start with nothing
// measured yet.
const USUAL_INSET: Inset = { width: 584, height: 52 };

let inset: Inset | null = null;

const validInset = (v: unknown): v is Inset => {
  const i = v as Inset | null;
  return !!i && Number.isFinite(i.width) && Number.isFinite(i.height) && i.width >= 0 && i.height >= 0;
};

function currentInset(): Inset {
  if (inset) return inset;
  const stored = readStoredJson<unknown>(STORAGE_KEYS.viewerAreaInset, null);
  inset = validInset(stored) ? stored : USUAL_INSET;
  return inset;
}

// The page area as the page stack measured it when it fitted a document.
export function notePageArea(area: { width: number; height: number }): void {
  if (typeof window === 'undefined' || !(area.width > 0 && area.height > 0)) return;
  const next = { width: Math.max(0, window.innerWidth - area.width), height: Math.max(0, window.innerHeight - area.height) };
  const was = currentInset();
  if (was.width === next.width && was.height === next.height) return;
  inset = next;
  writeStoredJson(STORAGE_KEYS.viewerAreaInset, next);
}

export function predictedPageArea(): { width: number; height: number } {
  const i = currentInset();
  const w = typeof window === 'undefined' ? 0 : window.innerWidth;
  const h = typeof window === 'undefined' ? 0 : window.innerHeight;
  return { width: Math.max(0, w - i.width), height: Math.max(0, h - i.height) };
}

// The page a newly shown document opens at, asked for as soon as its zoom
// is decided (here when the core answers the open, else in the page stack's
// first layout) instead of once its view has mounted and its effects have
// run behind every other effect of the editor: the core renders it while
// the rest of the editor is still being set up. The view joins the render
// under way, or finds the bitmap cached.
export function askForOpeningPage(engine: PdfEngine, document: ViewerDocument, pageIndex: number, zoom: number, revision: number): void {
  if (pageIndex < 0 || pageIndex >= document.pages.length) return;
  const scale = quickScale(zoom);
  const key = renderKey(document.id, revision, pageIndex, scale);
  if (pageBitmapCache.has(key) || isInFlight(key)) return;
  const size = pageSizeOf(document.pages[pageIndex]?.size);
  const endForeground = beginForegroundWork();
  markViewerHop('page_request', { page: pageIndex, scale, early: true });
  void leadWith(fetchRawBitmap(engine, document, pageIndex, scale, key, bitmapBytes(size, scale), true))
    .then((bitmap) => bitmap && markViewerHop('page_bitmap', { page: pageIndex, scale }))
    .finally(endForeground);
}

// Called with a document the core has just opened, before it is shown.
export function startOpeningPage(engine: PdfEngine, document: ViewerDocument, path: string | null): void {
  noteOpeningZoom(null);
  if (document.pages.length === 0) return;
  const pageIndex = path ? rememberedPage(path, document.pages.length) : 0;
  const first = fitSizeOf(pageSizeOf(document.pages[0]?.size), viewModeOf(path ?? document.id), PAGE_GAP_PX);
  const zoom = resolveZoomPreference(loadSettings().defaultZoom, first, predictedPageArea(), storedZoom());
  if (zoom === null) return;
  noteOpeningZoom({ documentId: document.id, zoom });
  askForOpeningPage(engine, document, pageIndex, zoom, revisionKey(INITIAL_REVISIONS, pageIndex));
}
