import { renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { invokeCommand } from '../engine/bridge';
import { subscribeCommandFailures, type AppError } from '../engine/errors';
import type { EngineResult, PdfEngine, ViewerDocument } from '../engine/types';
import { beginForegroundWork, foregroundQuiet } from './foregroundWork';
import { bumpAll, bumpPages, INITIAL_REVISIONS, type PageRevisions } from './PageRevisions';
import { notePagePainted } from './perfTiming';
import { THUMBNAIL_REACH, useThumbnails } from './useThumbnails';

let urls = 0;
const revoked: string[] = [];
beforeAll(() => {
  // Thumbnails wait for the document's first page to be painted.
  notePagePainted('doc_1_x', 0);
  URL.createObjectURL = () => `blob:thumb-${++urls}`;
  URL.revokeObjectURL = (u: string) => void revoked.push(u);
});
afterEach(() => {
  revoked.length = 0;
});

const doc = { id: 'doc_1_x', pages: Array.from({ length: 10 }, (_, index) => ({ index, size: { width: 10, height: 10 } })) } as unknown as ViewerDocument;

function engine(fail: number[] = []) {
  const getThumbnailRaw = vi.fn(async (_d: ViewerDocument, p: number): Promise<EngineResult<Uint8Array>> =>
    fail.includes(p) ? { success: false, error: { code: 'internal-error', message: 'no' } } : { success: true, value: new Uint8Array([p]) },
  );
  const getThumbnail = vi.fn(async (): Promise<EngineResult<Uint8Array>> => ({ success: false, error: { code: 'internal-error', message: 'no' } }));
  return { render: { getThumbnailRaw, getThumbnail } } as unknown as PdfEngine & { render: { getThumbnailRaw: typeof getThumbnailRaw; getThumbnail: typeof getThumbnail } };
}

describe('useThumbnails', () => {
  it('keeps thumbnails only within reach of the current page, and follows the reader', async () => {
    const long = { id: 'doc_1_x', pages: Array.from({ length: 200 }, (_, index) => ({ index, size: { width: 10, height: 10 } })) } as unknown as ViewerDocument;
    const e = engine();
    const { result, rerender } = renderHook(({ page }: { page: number }) => useThumbnails(e, long, 200, INITIAL_REVISIONS, page), { initialProps: { page: 0 } });
    await waitFor(() => expect(Object.keys(result.current.thumbnails)).toHaveLength(THUMBNAIL_REACH + 1), { timeout: 5000 });
    expect(e.render.getThumbnailRaw).toHaveBeenCalledTimes(THUMBNAIL_REACH + 1);
    const first = result.current.thumbnails[0];
    rerender({ page: 150 });
    await waitFor(() => expect(Object.keys(result.current.thumbnails).map(Number).sort((a, b) => a - b)[0]).toBe(150 - THUMBNAIL_REACH), { timeout: 5000 });
    await waitFor(() => expect(Object.keys(result.current.thumbnails)).toHaveLength(200 - (150 - THUMBNAIL_REACH)), { timeout: 5000 });
    expect(revoked).toContain(first);
  });

  it('fetches nearest first from the current page and refetches only edited pages', async () => {
    const e = engine();
    const { result, rerender } = renderHook(({ rev }: { rev: PageRevisions }) => useThumbnails(e, doc, 10, rev, 4), {
      initialProps: { rev: INITIAL_REVISIONS },
    });
    await waitFor(() => expect(Object.keys(result.current.thumbnails)).toHaveLength(10));
    expect(e.render.getThumbnailRaw.mock.calls.map((c) => c[1])).toEqual([4, 5, 3, 6, 2, 7, 1, 8, 0, 9]);
    const old2 = result.current.thumbnails[2];
    e.render.getThumbnailRaw.mockClear();
    rerender({ rev: bumpPages(INITIAL_REVISIONS, [2, 7]) });
    await waitFor(() => expect(result.current.thumbnails[2]).not.toBe(old2));
    await waitFor(() => expect(e.render.getThumbnailRaw).toHaveBeenCalledTimes(2));
    expect(e.render.getThumbnailRaw.mock.calls.map((c) => c[1])).toEqual([2, 7]);
    expect(revoked).toContain(old2);
  });

  it('a change that comes while the pages of an earlier one wait their turn keeps them: all are fetched again, once each', async () => {
    const e = engine();
    const { result, rerender } = renderHook(({ rev }: { rev: PageRevisions }) => useThumbnails(e, doc, 10, rev, 0), {
      initialProps: { rev: INITIAL_REVISIONS },
    });
    await waitFor(() => expect(Object.keys(result.current.thumbnails)).toHaveLength(10));
    const old = { ...result.current.thumbnails };
    e.render.getThumbnailRaw.mockClear();
    // A render on screen holds the thumbnails back while the second change comes.
    const end = beginForegroundWork();
    const first = bumpPages(INITIAL_REVISIONS, [2]);
    rerender({ rev: first });
    await new Promise((r) => setTimeout(r, 50));
    rerender({ rev: bumpPages(first, [7]) });
    end();
    await waitFor(() => expect(result.current.thumbnails[7]).not.toBe(old[7]));
    await waitFor(() => expect(result.current.thumbnails[2]).not.toBe(old[2]));
    await new Promise((r) => setTimeout(r, 400));
    expect(e.render.getThumbnailRaw.mock.calls.map((c) => c[1])).toEqual([2, 7]);
  });

  // A picture moved on page 1 while the first load is still fetching later
  // pages (a document just opened): the load's next batch put back the
  // page's first picture, already released, until another change came.
  it.each([
    ['fetched before the change', 0],
    ['still on its way when the change comes', 6],
  ])('a page changed during the first load keeps its new thumbnail, its old one %s', async (_case, page) => {
    const twenty = { id: 'doc_1_x', pages: Array.from({ length: 20 }, (_, index) => ({ index, size: { width: 10, height: 10 } })) } as unknown as ViewerDocument;
    // What each page looks like now, and the picture each URL was made of.
    const looks = new Map<number, number>();
    const madeOf = new Map<string, string>();
    let held: (() => void) | null = null;
    const gate = new Promise<void>((r) => (held = r));
    const getThumbnailRaw = vi.fn(async (_d: ViewerDocument, p: number): Promise<EngineResult<Uint8Array>> => {
      const look = `${p}:${looks.get(p) ?? 0}`;
      // The load's second batch waits until the change has been drawn.
      if (p >= 6 && getThumbnailRaw.mock.calls.filter((c) => c[1] === p).length === 1) await gate;
      return { success: true, value: new TextEncoder().encode(look) };
    });
    const e = { render: { getThumbnailRaw, getThumbnail: vi.fn() } } as unknown as PdfEngine;
    const create = URL.createObjectURL;
    URL.createObjectURL = (blob: Blob) => {
      const url = `blob:thumb-${++urls}`;
      void blob.text().then((t) => madeOf.set(url, t));
      return url;
    };
    try {
      const { result, rerender } = renderHook(({ rev }: { rev: PageRevisions }) => useThumbnails(e, twenty, 20, rev, page), {
        initialProps: { rev: INITIAL_REVISIONS },
      });
      await waitFor(() => expect(getThumbnailRaw.mock.calls.map((c) => c[1])).toContain(page));
      if (page === 0) await waitFor(() => expect(result.current.thumbnails[0]).toBeDefined());
      looks.set(page, 1);
      rerender({ rev: bumpPages(INITIAL_REVISIONS, [page]) });
      await waitFor(() => expect(madeOf.get(result.current.thumbnails[page])).toBe(`${page}:1`));
      held!();
      await waitFor(() => expect(Object.keys(result.current.thumbnails)).toHaveLength(20));
      const shown = result.current.thumbnails[page];
      expect(madeOf.get(shown)).toBe(`${page}:1`);
      expect(revoked).not.toContain(shown);
    } finally {
      URL.createObjectURL = create;
    }
  });

  it('a whole-document change fetches every page again and releases the old URLs', async () => {
    const e = engine([3]);
    const { result, rerender } = renderHook(({ rev }: { rev: PageRevisions }) => useThumbnails(e, doc, 10, rev, 0), {
      initialProps: { rev: INITIAL_REVISIONS },
    });
    await waitFor(() => expect(Object.keys(result.current.thumbnails)).toHaveLength(9));
    expect(result.current.thumbnails[3]).toBeUndefined(); // left out, the fallback failed too
    expect(e.render.getThumbnail).toHaveBeenCalledWith(doc, 3, 120, 170);
    const before = Object.values(result.current.thumbnails);
    rerender({ rev: bumpAll(INITIAL_REVISIONS) });
    await waitFor(() => expect(Object.values(result.current.thumbnails).some((u) => before.includes(u))).toBe(false));
    await waitFor(() => expect(Object.keys(result.current.thumbnails)).toHaveLength(9));
    for (const u of before) expect(revoked).toContain(u);
  });

  it('waits while a search or an on-screen render is under way, and at most 2 s', async () => {
    const e = engine();
    const end = beginForegroundWork();
    const { result } = renderHook(() => useThumbnails(e, doc, 10, INITIAL_REVISIONS, 0));
    await new Promise((r) => setTimeout(r, 100));
    expect(e.render.getThumbnailRaw).not.toHaveBeenCalled();
    end();
    await waitFor(() => expect(Object.keys(result.current.thumbnails)).toHaveLength(10));

    vi.useFakeTimers();
    try {
      const stuck = beginForegroundWork();
      let quiet = false;
      void foregroundQuiet().then(() => (quiet = true));
      await vi.advanceTimersByTimeAsync(1999);
      expect(quiet).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(quiet).toBe(true);
      stuck();
    } finally {
      vi.useRealTimers();
    }
  });

  it('a thumbnail that fails is told once; one that fails while the document changes under it (a page deleted) is not told', async () => {
    const notices: AppError[] = [];
    const stop = subscribeCommandFailures((n) => notices.push(n));
    let answerDelete: (v: unknown) => void = () => {};
    window.__FOLIVANE_IPC__ = {
      transport: 'http',
      invoke: (name: string) => (name === 'delete_pages' ? new Promise((r) => (answerDelete = r)) : Promise.resolve(null)),
      listen: async () => () => {},
    };
    try {
      const failing = engine([3]);
      const told = renderHook(() => useThumbnails(failing, doc, 10, INITIAL_REVISIONS, 0));
      await waitFor(() => expect(Object.keys(told.result.current.thumbnails)).toHaveLength(9));
      expect(notices.map((n) => n.source)).toEqual(['render_thumbnail']);
      told.unmount();

      notices.length = 0;
      const deleting = invokeCommand('delete_pages', { pages: [3] });
      const failingAgain = engine([3]);
      const changed = renderHook(() => useThumbnails(failingAgain, doc, 10, INITIAL_REVISIONS, 0));
      await waitFor(() => expect(Object.keys(changed.result.current.thumbnails)).toHaveLength(9));
      answerDelete(null);
      await deleting;
      expect(notices).toEqual([]);
      changed.unmount();
    } finally {
      stop();
      delete window.__FOLIVANE_IPC__;
    }
  });
});
