import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { useLayoutEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { INITIAL_REVISIONS } from '../app/PageRevisions';
import { foregroundQuiet } from '../app/foregroundWork';
import type { PdfEngine, ViewerDocument } from '../engine/types';
import { PageStack, pageNearestCentre, SCROLL_SETTLE_MS } from './PageStack';
import { rememberedPage, rememberPage, usePageMemory, useZoom } from './viewerState';
import { ZoomedPageStack } from './testing/ZoomedPageStack';

afterEach(() => localStorage.clear());

const stored = () => JSON.parse(localStorage.getItem('folivane.viewer.pages') ?? '{}');

describe('page memory', () => {
  it('the 51st remembered file removes the earliest added, not the least recently viewed', () => {
    for (let i = 0; i < 50; i++) rememberPage(`/d/f${i}.pdf`, i);
    rememberPage('/d/f0.pdf', 7); // viewed again: keeps its place in the order
    rememberPage('/d/new.pdf', 3);
    const paths = Object.keys(stored());
    expect(paths).toHaveLength(50);
    expect(paths).not.toContain('/d/f0.pdf');
    expect(paths).toContain('/d/f1.pdf');
    expect(stored()['/d/new.pdf']).toBe(3);
  });

  it.each([
    [{ '/a.pdf': 4 }, 10, 4],
    [{ '/a.pdf': 40 }, 10, 9],
    [{ '/a.pdf': -1 }, 10, 0],
    [{ '/a.pdf': 1.5 }, 10, 0],
    [{}, 10, 0],
  ])('stored %j with %s pages restores %s', (memory, count, page) => {
    localStorage.setItem('folivane.viewer.pages', JSON.stringify(memory));
    expect(rememberedPage('/a.pdf', count)).toBe(page);
  });

  it('reopening a file returns to its page and never writes the previous page under the new path', () => {
    localStorage.setItem('folivane.viewer.pages', JSON.stringify({ '/b.pdf': 6 }));
    const { result, rerender } = renderHook(({ id, path }) => usePageMemory(id, path, 10), { initialProps: { id: 'doc_1_a', path: '/a.pdf' } });
    act(() => result.current.setPageIndex(3));
    expect(stored()['/a.pdf']).toBe(3);
    rerender({ id: 'doc_2_b', path: '/b.pdf' });
    expect(result.current.pageIndex).toBe(6);
    expect(stored()).toEqual({ '/a.pdf': 3, '/b.pdf': 6 });
  });

  it('a file opened while another is at its end starts at its own page, though the path changes before the document', () => {
    const { result, rerender } = renderHook(({ id, path }) => usePageMemory(id, path, 19), { initialProps: { id: 'doc_1_a', path: '/a.pdf' } });
    act(() => result.current.setPageIndex(18));
    // Opening takes the new path first; the old document is still shown.
    rerender({ id: 'doc_1_a', path: '/c.pdf' });
    rerender({ id: 'doc_3_c', path: '/c.pdf' });
    expect(result.current.pageIndex).toBe(0);
    expect(stored()).toEqual({ '/a.pdf': 18, '/c.pdf': 0 });
    // After Save As the next page goes under the new path.
    rerender({ id: 'doc_3_c', path: '/d.pdf' });
    act(() => result.current.setPageIndex(2));
    expect(stored()['/d.pdf']).toBe(2);
  });

  it('a reopened file is at its page in the first layout of the views below, where the page stack scrolls to it', () => {
    localStorage.setItem('folivane.viewer.pages', JSON.stringify({ '/a.pdf': 6, '/b.pdf': 3 }));
    const seen: number[] = [];
    function Stack({ page }: { page: number }) {
      useLayoutEffect(() => void seen.push(page), []); // eslint-disable-line react-hooks/exhaustive-deps
      return null;
    }
    function Frame({ id, path }: { id: string; path: string }) {
      const { pageIndex } = usePageMemory(id, path, 10);
      return <Stack key={id} page={pageIndex} />;
    }
    const { rerender } = render(<Frame id="doc_1_a" path="/a.pdf" />);
    rerender(<Frame id="doc_2_b" path="/b.pdf" />);
    expect(seen).toEqual([6, 3]);
    expect(stored()).toEqual({ '/a.pdf': 6, '/b.pdf': 3 });
  });

  it('unreadable storage is ignored', () => {
    localStorage.setItem('folivane.viewer.pages', '{not json');
    expect(rememberedPage('/a.pdf', 5)).toBe(0);
    rememberPage('/a.pdf', 2);
    expect(stored()).toEqual({ '/a.pdf': 2 });
  });
});

describe('scroll tracking', () => {
  it('two page centres equally near the middle make the earlier page current', () => {
    const boxes = [
      { top: -900, height: 800 },
      { top: 0, height: 400 },
      { top: 416, height: 384 },
    ];
    // centres: -500, 200, 608; middle 404 -> 204 from page 1 and 204 from page 2
    expect(pageNearestCentre(boxes, 404)).toBe(1);
    expect(pageNearestCentre(boxes, 405)).toBe(2);
  });
});

// A page stack at zoom 1 over pages of 100 x 200 whose renders fail,
// opened at the first page.
function renderStack(id: string, count: number, setPageIndex: (page: number) => void) {
  const failed = async () => ({ success: false, error: { code: 'internal-error', message: 'no' } });
  const e = { render: { renderPageRaw: vi.fn(failed), renderPage: vi.fn(failed) } } as unknown as PdfEngine;
  const d = { id, pages: Array.from({ length: count }, (_, index) => ({ index, size: { width: 100, height: 200 } })) } as unknown as ViewerDocument;
  return render(
    <PageStack
      engine={e}
      document={d}
      zoom={1}
      zoomManual
      zoomPreference="actual-size"
      storedZoom={() => null}
      setZoom={() => undefined}
      setAutoZoom={() => undefined}
      pageIndex={0}
      setPageIndex={setPageIndex}
      revisions={INITIAL_REVISIONS}
      renderWindow={1}
    />,
  );
}

describe('the current page after a jump', () => {
  // Ten pages of 200 px in a 400 px area, laid out by hand: jsdom lays nothing out.
  function laidOut() {
    let scrolled = 0;
    const rect = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const index = this.dataset.pageIndex;
      const top = index === undefined ? 0 : Number(index) * 200 - scrolled;
      return { top, height: index === undefined ? 400 : 200, bottom: top + 200, left: 0, right: 100, width: 100, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
    });
    const height = vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(400);
    return {
      scrollTo: (top: number) => (scrolled = top),
      restore: () => {
        rect.mockRestore();
        height.mockRestore();
      },
    };
  }

  it.each([
    ['the wheel', 'wheel', [0, 6]],
    ['a press on the scroll bar', 'pointerdown', [0, 6]],
    ['nothing of the user (the jump scrolling)', null, [0]],
  ] as const)('a scroll right after the opening jump, begun by %s: the pages made current', async (_what, input, pages) => {
    const layout = laidOut();
    vi.useFakeTimers();
    let unmount = () => {};
    try {
      const setPageIndex = vi.fn();
      ({ unmount } = renderStack('doc_1700000000000_jumpthenscroll', 10, setPageIndex));
      // The document opened at its page: a jump, whose own scroll is not followed.
      expect(setPageIndex.mock.calls.map(([p]) => p)).toEqual([0]);
      await vi.advanceTimersByTimeAsync(100);
      const area = screen.getByTestId('canvas-area');
      if (input === 'wheel') fireEvent.wheel(area, { deltaY: 1100 });
      if (input === 'pointerdown') fireEvent.pointerDown(area);
      layout.scrollTo(1100);
      fireEvent.scroll(area);
      await vi.advanceTimersByTimeAsync(SCROLL_SETTLE_MS + 10);
      expect(setPageIndex.mock.calls.map(([p]) => p)).toEqual(pages);
    } finally {
      unmount();
      vi.useRealTimers();
      layout.restore();
    }
  });
});

describe('scrolling as foreground work', () => {
  it('background readers wait from the first scroll event until the scroll has rested', async () => {
    renderStack('doc_1700000000000_abcdefghi', 3, () => undefined);
    await act(() => new Promise((r) => setTimeout(r, 50)));
    await foregroundQuiet(100); // the failed renders have ended
    vi.useFakeTimers();
    try {
      let quiet = false;
      fireEvent.scroll(screen.getByTestId('canvas-area'));
      void foregroundQuiet().then(() => (quiet = true));
      await vi.advanceTimersByTimeAsync(SCROLL_SETTLE_MS - 10);
      fireEvent.scroll(screen.getByTestId('canvas-area'));
      await vi.advanceTimersByTimeAsync(SCROLL_SETTLE_MS - 10);
      expect(quiet).toBe(false);
      await vi.advanceTimersByTimeAsync(10);
      expect(quiet).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('a zoom the user chose', () => {
  // The area's resize observer, called by the test: jsdom lays nothing out.
  let observed: (() => void) | null = null;
  class FakeResizeObserver {
    constructor(callback: () => void) {
      observed = callback;
    }
    observe() {}
    disconnect() {
      observed = null;
    }
  }

  it('is kept when the area is resized before the choice has been rendered', async () => {
    vi.stubGlobal('ResizeObserver', FakeResizeObserver);
    const width = vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(648);
    const height = vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(900);
    try {
      const d = { id: 'doc_1700000000000_zoomchoice', pages: [0, 1].map((index) => ({ index, size: { width: 600, height: 800 } })) } as unknown as ViewerDocument;
      let z: ReturnType<typeof useZoom> | null = null;
      render(<ZoomedPageStack document={d} onZoom={(v) => (z = v)} />);
      await act(() => new Promise((r) => setTimeout(r, 20)));
      expect(z!.zoom).toBe(1); // fitted: (648 - 48) / 600
      expect(observed).not.toBeNull();
      // The user's choice and a layout change (a bar appearing once the
      // document's lists are read) seen before React renders the choice.
      width.mockReturnValue(448);
      act(() => {
        z!.setZoom(2);
        observed!();
      });
      await act(() => new Promise((r) => setTimeout(r, 20)));
      expect(z!.zoom).toBe(2);
      expect(z!.zoomManual).toBe(true);
      // Later resizes leave it alone too.
      observed?.();
      expect(z!.zoom).toBe(2);
    } finally {
      width.mockRestore();
      height.mockRestore();
      vi.unstubAllGlobals();
    }
  });
});

describe('a zoom the user chose, seen from the page read', () => {
  // Ten pages of 600 × 800 at the zoom, 16 px apart, in a 400 px high area,
  // laid out by hand from the boxes' sizes: jsdom lays nothing out.
  function laidOut() {
    let scrolled = 0;
    const rect = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const index = this.dataset.pageIndex;
      const height = index === undefined ? 400 : parseFloat(this.style.height);
      const width = index === undefined ? 648 : parseFloat(this.style.width);
      const top = index === undefined ? 0 : Number(index) * (height + 16) - scrolled;
      return { top, height, bottom: top + height, left: 0, right: width, width, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
    });
    const clientHeight = vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(400);
    const offsetWidth = vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(648);
    const offsetHeight = vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(400);
    const scrollTop = vi.spyOn(HTMLElement.prototype, 'scrollTop', 'get').mockImplementation(() => scrolled);
    const setScrollTop = vi.spyOn(HTMLElement.prototype, 'scrollTop', 'set').mockImplementation((v: number) => (scrolled = v));
    const scrollTo = vi.fn(({ top }: ScrollToOptions) => (scrolled = top ?? scrolled));
    Object.defineProperty(HTMLElement.prototype, 'scrollTo', { value: scrollTo, configurable: true });
    return {
      scrolled: () => scrolled,
      scrollTo: (top: number) => (scrolled = top),
      restore: () => {
        for (const spy of [rect, clientHeight, offsetWidth, offsetHeight, scrollTop, setScrollTop]) spy.mockRestore();
        delete (HTMLElement.prototype as { scrollTo?: unknown }).scrollTo;
      },
    };
  }

  // Page 7 (index 6) starts at 6 × (800 + 16) at zoom 1; its middle is at
  // the middle of the view. After the zoom its middle is there again. At the
  // very start of the document the start stays in view.
  it.each([
    [2, 6 * 816 + 400 - 200, 6 * (1600 + 16) + 800 - 200],
    [0.5, 6 * 816 + 400 - 200, 6 * (400 + 16) + 200 - 200],
    [2, 0, 0],
  ])('zoom 1 to %s from offset %s keeps the place read (offset %s)', async (to, from, expected) => {
    const layout = laidOut();
    try {
      const d = { id: 'doc_1700000000000_zoomplace', pages: Array.from({ length: 10 }, (_, index) => ({ index, size: { width: 600, height: 800 } })) } as unknown as ViewerDocument;
      let z: ReturnType<typeof useZoom> | null = null;
      render(<ZoomedPageStack document={d} onZoom={(v) => (z = v)} />);
      await act(() => new Promise((r) => setTimeout(r, 20)));
      expect(z!.zoom).toBe(1); // fitted: (648 - 48) / 600
      layout.scrollTo(from);
      act(() => z!.setZoom(to));
      await act(() => new Promise((r) => setTimeout(r, 20)));
      expect(z!.zoom).toBe(to);
      expect(layout.scrolled()).toBe(expected);
    } finally {
      layout.restore();
    }
  });
});
