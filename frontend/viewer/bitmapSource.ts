// Where page bitmaps come from: the shared cache, a render of the same key
// already under way, or a new raw render by the core.
import type { PdfEngine, ViewerDocument } from '../engine/types';
import { documentOfKey, PageBitmapCache, pageOfKey, type CachedBitmap } from './PageBitmapCache';

export type PageBitmap = CachedBitmap;

export const pageBitmapCache = new PageBitmapCache<PageBitmap>();
const inFlight = new Map<string, Promise<PageBitmap | null>>();

export function isInFlight(key: string): boolean {
  return inFlight.has(key);
}

// Mounted pages that show a bitmap. Such a page changes its scale only with
// the next zoom change (a large jump stays at its quick scale), so a bitmap
// prefetched for it at another scale would never be read; and the bitmaps
// they show are in use, so prefetch must fit beside them.
const drawnViews = new Set<string>();
const viewKey = (documentId: string, pageIndex: number) => `${documentId}:${pageIndex}`;

export function noteViewDrawn(documentId: string, pageIndex: number): void {
  drawnViews.add(viewKey(documentId, pageIndex));
}

export function noteViewGone(documentId: string, pageIndex: number): void {
  drawnViews.delete(viewKey(documentId, pageIndex));
}

export function isViewDrawn(documentId: string, pageIndex: number): boolean {
  return drawnViews.has(viewKey(documentId, pageIndex));
}

// Bytes of the cached bitmaps, at any scale, of the document's pages that are
// mounted with a bitmap drawn: what such a page shows or is about to show
// (its settled bitmap may be cached before it is drawn).
export function bytesOnScreen(documentId: string): number {
  const pages = new Set<string>();
  for (const view of drawnViews) if (view.startsWith(`${documentId}:`)) pages.add(view.slice(documentId.length + 1));
  if (pages.size === 0) return 0;
  return pageBitmapCache.bytesWhere((key) => documentOfKey(key) === documentId && pages.has(pageOfKey(key)));
}

type RawFactory = (pixels: Uint8ClampedArray, width: number, height: number) => Promise<PageBitmap>;
type PngFactory = (png: Uint8Array) => Promise<PageBitmap>;

let fromPixels: RawFactory = async (pixels, width, height) =>
  createImageBitmap(new ImageData(pixels as Uint8ClampedArray<ArrayBuffer>, width, height));
let fromPng: PngFactory = async (png) => createImageBitmap(new Blob([png as Uint8Array<ArrayBuffer>], { type: 'image/png' }));

// Unit tests run without a bitmap decoder and hand in their own.
export function setBitmapFactories(raw: RawFactory, png: PngFactory): void {
  fromPixels = raw;
  fromPng = png;
}

export function fetchRawBitmap(engine: PdfEngine, document: ViewerDocument, pageIndex: number, scale: number, key: string): Promise<PageBitmap | null> {
  const cached = pageBitmapCache.get(key);
  if (cached) return Promise.resolve(cached);
  const pending = inFlight.get(key);
  if (pending) return pending;
  const render = (async () => {
    try {
      const result = await engine.render.renderPageRaw(document, pageIndex, scale);
      if (!result.success) return null;
      const { width, height, pixels } = result.value;
      const bitmap = await fromPixels(pixels, width, height);
      pageBitmapCache.set(key, bitmap);
      return bitmap;
    } catch {
      return null;
    } finally {
      inFlight.delete(key);
    }
  })();
  inFlight.set(key, render);
  return render;
}

export type PngOutcome = { bitmap: PageBitmap } | { error: string };

export async function renderPngBitmap(engine: PdfEngine, document: ViewerDocument, pageIndex: number, width: number, height: number): Promise<PngOutcome> {
  const result = await engine.render.renderPage(document, pageIndex, width, height);
  if (!result.success) return { error: result.error.message };
  try {
    return { bitmap: await fromPng(result.value) };
  } catch (reason) {
    return { error: reason instanceof Error ? reason.message : String(reason) };
  }
}
