// Where page bitmaps come from: the shared cache, a render of the same key
// already under way, or a new raw render by the core.
import { markDocumentChanges } from '../engine/bridge';
import type { PdfEngine, ViewerDocument } from '../engine/types';
import { rendersInCore } from '../engine/NativePdfEngine';
import { bitmapFromCore, bitmapFromPixels, CoreUnreachable } from './bitmapDecoder';
import { documentOfKey, PageBitmapCache, type CachedBitmap } from './PageBitmapCache';

export type PageBitmap = CachedBitmap;

// A page's size in device pixels at `scale`, and the bytes of its bitmap.
export const pixelSize = (points: number, scale: number) => Math.max(1, Math.round(points * scale));
export const bitmapBytes = (size: { width: number; height: number }, scale: number) => pixelSize(size.width, scale) * pixelSize(size.height, scale) * 4;

export const pageBitmapCache = new PageBitmapCache<PageBitmap>();
const inFlight = new Map<string, Promise<PageBitmap | null>>();
// The document's change mark when each render under way was asked.
const askedAt = new Map<string, number>();

export function isInFlight(key: string): boolean {
  return inFlight.has(key);
}

// The change mark (markDocumentChanges) as the raw render of `key` is
// asked: the one under way was asked at its own start, which a reader that
// joins it inherits. Taken before `fetchRawBitmap`, it is what a failure of
// the PNG fallback is judged by: a render asked before a page was deleted
// fails for that reason, even when the fallback goes out after the deletion.
// `since`: a mark the reader took earlier, when it first wanted the page (a
// view off screen waits for idle time before it asks): the older of the two
// counts, so a page deleted while its view waited to ask, and still shown
// until the viewer takes in the new page list, fails quietly too.
export function rawRenderMark(key: string, since?: number): number {
  const asked = askedAt.get(key) ?? markDocumentChanges();
  if (since === undefined) return asked;
  // A negative mark (a change under way) counts as older than any other.
  return since < 0 || asked < 0 ? -1 : Math.min(since, asked);
}

// Mounted pages that show a bitmap. Such a page changes its scale only with
// the next zoom change (a large jump stays at its quick scale), so a bitmap
// prefetched for it at another scale would never be read.
const drawnViews = new Set<string>();
const viewKey = (documentId: string, pageIndex: number) => `${documentId}:${pageIndex}`;

export function noteViewDrawn(documentId: string, pageIndex: number): void {
  drawnViews.add(viewKey(documentId, pageIndex));
}

export function isViewDrawn(documentId: string, pageIndex: number): boolean {
  return drawnViews.has(viewKey(documentId, pageIndex));
}

// The budget a prefetch may not touch: the bitmaps that are spoken for. Each
// mounted view claims the bitmap it shows and those it is about to draw (the
// render under way, the settled one its refinement will ask for); beside them
// count every render under way, every prefetch waiting for idle time and every
// cached bitmap not read yet. A prefetch that only fits by pushing one of
// these out would render a bitmap that is evicted before anyone reads it, or
// evict one that is about to be read.
type Claims = Map<string, number>; // render key to its bytes
const viewClaims = new Map<string, Claims>();
const waitingPrefetches: Claims = new Map();
const rendersUnderWay: Claims = new Map();

export function claimForView(documentId: string, pageIndex: number, claims: Claims): void {
  const view = viewKey(documentId, pageIndex);
  const before = viewClaims.get(view);
  viewClaims.set(view, claims);
  // A page newly mounted moves the reach too (after a jump, the pages left
  // behind are out of it once the pages jumped to mount).
  if (!before || [...before.keys()].some((key) => !claims.has(key))) pageBitmapCache.trimAway();
}

export function releaseView(documentId: string, pageIndex: number): void {
  const view = viewKey(documentId, pageIndex);
  drawnViews.delete(view);
  if (viewClaims.delete(view)) pageBitmapCache.trimAway();
}

// How many pages from a mounted page a bitmap away from the view is kept
// (within the spare budget) for a reader who turns back.
export const SPARE_REACH_PAGES = 8;

// The page of a render key (its last part but one).
const pageOfKey = (key: string) => Number(key.split('_').at(-2));

// Within reach: the page is at most SPARE_REACH_PAGES from a mounted page of
// its document; every page is while none is mounted (the document's first
// page is asked for before its views mount).
function withinReach(key: string): boolean {
  const documentId = documentOfKey(key);
  const page = pageOfKey(key);
  let mounted = false;
  for (const view of viewClaims.keys()) {
    const at = view.lastIndexOf(':');
    if (view.slice(0, at) !== documentId) continue;
    mounted = true;
    if (Math.abs(Number(view.slice(at + 1)) - page) <= SPARE_REACH_PAGES) return true;
  }
  return !mounted;
}

// Near the view: a bitmap some mounted page shows or is about to draw, a
// render under way or a prefetch waiting for its turn. A prefetch asked for
// by a page the reader has long passed (it waits while the reader pages on)
// no longer holds its bitmap near: paging on, the cache otherwise filled its
// whole budget with pages left behind until the reader rested.
pageBitmapCache.setNearView(
  (key) => rendersUnderWay.has(key) || (waitingPrefetches.has(key) && withinReach(key)) || [...viewClaims.values()].some((claims) => claims.has(key)),
);
pageBitmapCache.setWithinReach(withinReach);

export function notePrefetchWaiting(key: string, bytes: number): void {
  waitingPrefetches.set(key, bytes);
}

export function notePrefetchDone(key: string): void {
  waitingPrefetches.delete(key);
}

export function isPrefetchWaiting(key: string): boolean {
  return waitingPrefetches.has(key);
}

// Renders under way (until their bitmap is cached) and prefetches not yet
// started, read by the benchmarks to tell when the viewer has gone quiet.
export function rendersPending(): number {
  return inFlight.size + waitingPrefetches.size;
}

// The bytes of the document's bitmaps that are spoken for, each key once (a
// cached bitmap by its real size).
export function bytesSpokenFor(documentId: string): number {
  const keys = new Map<string, number>();
  const add = (claims: Claims) => {
    for (const [key, bytes] of claims) if (documentOfKey(key) === documentId) keys.set(key, pageBitmapCache.bytesOf(key) ?? bytes);
  };
  for (const claims of viewClaims.values()) add(claims);
  add(rendersUnderWay);
  add(waitingPrefetches);
  for (const key of pageBitmapCache.unreadKeys()) if (documentOfKey(key) === documentId) keys.set(key, pageBitmapCache.bytesOf(key) ?? 0);
  let total = 0;
  for (const bytes of keys.values()) total += bytes;
  return total;
}

// The current page's settled render while it is under way: the other pages
// on screen ask for theirs once it has arrived (or after a bounded wait), so
// the page being read does not share the core and the transfer with them.
export const LEADING_RENDER_WAIT_MS = 1000;
let leadingRender: Promise<unknown> | null = null;

export function leadWith<T>(render: Promise<T>): Promise<T> {
  leadingRender = render;
  const clear = () => {
    if (leadingRender === render) leadingRender = null;
  };
  render.then(clear, clear);
  return render;
}

export function afterLeadingRender(limitMs = LEADING_RENDER_WAIT_MS): Promise<void> {
  const leading = leadingRender;
  if (!leading) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, limitMs);
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    leading.then(done, done);
  });
}

// Prefetches run one after the other, each when the one before has ended.
let prefetchLane: Promise<void> = Promise.resolve();

export function inPrefetchLane(job: () => Promise<unknown>): Promise<void> {
  const run = prefetchLane.then(job).then(
    () => undefined,
    () => undefined,
  );
  prefetchLane = run;
  return run;
}

type RawFactory = (pixels: Uint8ClampedArray, width: number, height: number) => Promise<PageBitmap>;
type PngFactory = (png: Uint8Array) => Promise<PageBitmap>;

let fromPixels: RawFactory = bitmapFromPixels;
let fromPng: PngFactory = async (png) => createImageBitmap(new Blob([png as Uint8Array<ArrayBuffer>], { type: 'image/png' }));

// Unit tests run without a bitmap decoder and hand in their own.
export function setBitmapFactories(raw: RawFactory, png: PngFactory): void {
  fromPixels = raw;
  fromPng = png;
}

// A raw render: made where its bytes land, on the bitmap worker, when the
// engine is the native core's and the worker can reach it; else through the
// engine and, from its pixels, the worker or this thread. None when the core
// refused.
async function rawBitmap(engine: PdfEngine, document: ViewerDocument, pageIndex: number, scale: number, spare: boolean): Promise<PageBitmap | null> {
  const direct = rendersInCore(engine) ? bitmapFromCore(pageIndex, scale, document.backendSession, spare) : null;
  if (direct) {
    try {
      return await direct;
    } catch (reason) {
      if (!(reason instanceof CoreUnreachable)) return null;
    }
  }
  const result = await engine.render.renderPageRaw(document, pageIndex, scale);
  if (!result.success) return null;
  const { width, height, pixels } = result.value;
  return fromPixels(pixels, width, height);
}

// `expectedBytes` is what the bitmap will take, counted as spoken for while
// the render is under way. `spare`: the bitmap worker makes a second bitmap
// for the canvas that shows it first (a document's opening page).
export function fetchRawBitmap(engine: PdfEngine, document: ViewerDocument, pageIndex: number, scale: number, key: string, expectedBytes = 0, spare = false): Promise<PageBitmap | null> {
  const cached = pageBitmapCache.get(key);
  if (cached) return Promise.resolve(cached);
  const pending = inFlight.get(key);
  if (pending) return pending;
  rendersUnderWay.set(key, expectedBytes);
  askedAt.set(key, markDocumentChanges());
  const render = (async () => {
    try {
      const bitmap = await rawBitmap(engine, document, pageIndex, scale, spare);
      if (!bitmap) return null;
      pageBitmapCache.set(key, bitmap);
      return bitmap;
    } catch {
      return null;
    } finally {
      inFlight.delete(key);
      askedAt.delete(key);
      rendersUnderWay.delete(key);
    }
  })();
  inFlight.set(key, render);
  return render;
}

export type PngOutcome = { bitmap: PageBitmap } | { error: string };

// `changeMark`: the mark taken before the raw render that failed.
export async function renderPngBitmap(engine: PdfEngine, document: ViewerDocument, pageIndex: number, width: number, height: number, changeMark?: number): Promise<PngOutcome> {
  const result = await engine.render.renderPage(document, pageIndex, width, height, changeMark === undefined ? undefined : { changeMark });
  if (!result.success) return { error: result.error.message };
  try {
    return { bitmap: await fromPng(result.value) };
  } catch (reason) {
    return { error: reason instanceof Error ? reason.message : String(reason) };
  }
}
