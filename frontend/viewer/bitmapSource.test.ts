import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { PdfEngine, ViewerDocument } from '../engine/types';

// The worker's route to the core, as the bitmap decoder reports it.
const fromCore = vi.fn<(pageIndex: number, scale: number) => Promise<ImageBitmap> | null>();
vi.mock('../engine/NativePdfEngine', () => ({ rendersInCore: () => true }));
vi.mock('./bitmapDecoder', async () => {
  class CoreUnreachable extends Error {}
  return {
    CoreUnreachable,
    bitmapFromCore: (p: number, s: number) => fromCore(p, s),
    bitmapFromPixels: async (_pixels: Uint8ClampedArray, width: number, height: number) => ({ width, height, source: 'pixels', close() {} }),
  };
});

const document = { id: 'doc', pages: [{ size: { width: 10, height: 10 } }] } as unknown as ViewerDocument;
const engine = () =>
  ({
    render: { renderPageRaw: vi.fn(async () => ({ success: true, value: { width: 2, height: 2, pixels: new Uint8ClampedArray(16) } })) },
  }) as unknown as PdfEngine & { render: { renderPageRaw: ReturnType<typeof vi.fn> } };

beforeEach(() => {
  vi.resetModules();
  fromCore.mockReset();
});

// A native engine's page picture comes from the worker where it can ask the
// core; the engine's own route serves when the worker cannot, or could not
// reach the core, and a refusal by the core leaves the page to its PNG
// fallback rather than asking the core twice.
describe('fetchRawBitmap with the bitmap worker', () => {
  it.each([
    { name: 'made by the worker', worker: 'bitmap', source: 'worker', engineCalls: 0 },
    { name: 'no worker route yet', worker: 'none', source: 'pixels', engineCalls: 1 },
    { name: 'the worker could not reach the core', worker: 'unreachable', source: 'pixels', engineCalls: 1 },
    { name: 'the core refused', worker: 'refused', source: null, engineCalls: 0 },
  ] as const)('$name', async (c) => {
    const { CoreUnreachable } = await import('./bitmapDecoder');
    const { fetchRawBitmap } = await import('./bitmapSource');
    fromCore.mockImplementation(() => {
      if (c.worker === 'none') return null;
      if (c.worker === 'unreachable') return Promise.reject(new CoreUnreachable('IPC request for render_page_raw failed: x'));
      if (c.worker === 'refused') return Promise.reject(new Error('render failed'));
      return Promise.resolve({ width: 2, height: 2, source: 'worker', close() {} } as unknown as ImageBitmap);
    });
    const e = engine();
    const bitmap = (await fetchRawBitmap(e, document, 0, 1, `k-${c.name}`)) as unknown as { source: string } | null;
    expect(bitmap?.source ?? null).toBe(c.source);
    expect(fromCore).toHaveBeenCalledWith(0, 1);
    expect(e.render.renderPageRaw).toHaveBeenCalledTimes(c.engineCalls);
  });
});

// Bitmaps of pages the reader has passed are let go of once they are out of
// reach of every mounted page, even while a prefetch asked for by a page long
// passed still waits for its turn; nothing is let go of while no page of the
// document is mounted (its first page is asked for before the views mount).
describe('the reach of the mounted pages', () => {
  it('a waiting prefetch of a page passed long ago no longer keeps its bitmap', async () => {
    const { claimForView, notePrefetchWaiting, pageBitmapCache, releaseView } = await import('./bitmapSource');
    const { renderKey } = await import('./PageBitmapCache');
    const doc = 'doc_1_a';
    const key = (p: number) => renderKey(doc, 0, p, 1);
    const stored = new Map<number, { width: number; height: number; closed: boolean; close(): void }>();
    const store = (p: number) => {
      const b = { width: 10, height: 10, closed: false, close: () => void (b.closed = true) };
      stored.set(p, b);
      pageBitmapCache.set(key(p), b);
      pageBitmapCache.get(key(p));
    };
    // The opening page, before any view mounts, stays.
    store(0);
    pageBitmapCache.trimAway();
    expect(pageBitmapCache.has(key(0))).toBe(true);
    // Reading at page 300: its neighbour's prefetch waits while the reader pages on.
    claimForView(doc, 300, new Map([[key(300), 400]]));
    store(300);
    store(301);
    notePrefetchWaiting(key(301), 400);
    store(4);
    releaseView(doc, 300);
    claimForView(doc, 0, new Map([[key(0), 400]]));
    // (Page 0 went when the reading moved to page 300.)
    expect(pageBitmapCache.keys()).toEqual([key(4)]);
    expect([0, 300, 301, 4].map((p) => stored.get(p)!.closed)).toEqual([true, true, true, false]);
  });
});
