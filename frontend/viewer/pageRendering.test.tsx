import { act, cleanup, render, waitFor } from '@testing-library/react';
import { createRef, useEffect, useLayoutEffect } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { EngineResult, PdfEngine, RawPage, ViewerDocument } from '../engine/types';
import { beginForegroundWork } from '../app/foregroundWork';
import { invokeCommand } from '../engine/bridge';
import { subscribeCommandFailures, type AppError } from '../engine/errors';
import { NativePdfEngine } from '../engine/NativePdfEngine';
import { installFakeIpc, reject, type FakeIpc } from '../engine/testing/fakeIpc';
import { fetchRawBitmap, pageBitmapCache, setBitmapFactories } from './bitmapSource';
import { renderKey } from './PageBitmapCache';
import { PageView } from './PageView';
import { useZoom } from './viewerState';
import { noteZoomGestureStep, SETTLE_DELAY_MS } from './zoomMath';

const made: { width: number; height: number; closed: boolean; source: string }[] = [];
const drawn: (string | null)[] = [];
beforeAll(() => {
  setBitmapFactories(
    async (_pixels, width, height) => {
      const b = { width, height, closed: false, source: 'raw', close: () => void (b.closed = true) };
      made.push(b);
      return b;
    },
    async () => {
      const b = { width: 10, height: 10, closed: false, source: 'png', close: () => void (b.closed = true) };
      made.push(b);
      return b;
    },
  );
  // Each drawing is recorded with the render scale its view showed at that moment.
  HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement) {
    return {
      clearRect: () => undefined,
      drawImage: () => void drawn.push(this.closest('.page-view')?.getAttribute('data-render-scale') ?? null),
    };
  } as unknown as typeof HTMLCanvasElement.prototype.getContext;
});
afterEach(() => {
  cleanup();
  pageBitmapCache.clear();
  made.length = 0;
  drawn.length = 0;
});

let docCounter = 0;
function doc(pages = 3): ViewerDocument {
  docCounter++;
  return {
    id: `doc_${1700000000000 + docCounter}_abcdefghi`,
    pages: Array.from({ length: pages }, (_, index) => ({ index, size: { width: 100, height: 200 } })),
  } as unknown as ViewerDocument;
}

function engine(raw: (page: number, scale: number) => Promise<EngineResult<RawPage>>, png = vi.fn(async () => ({ success: true, value: new Uint8Array([1]) }) as EngineResult<Uint8Array>)) {
  return { render: { renderPageRaw: vi.fn((_d: ViewerDocument, p: number, s: number) => raw(p, s)), renderPage: png } } as unknown as PdfEngine & {
    render: { renderPageRaw: ReturnType<typeof vi.fn>; renderPage: ReturnType<typeof vi.fn> };
  };
}

const rawOk = (w: number, h: number): EngineResult<RawPage> => ({ success: true, value: { width: w, height: h, pixels: new Uint8ClampedArray(w * h * 4) } });

// Runs a test on a screen of another device pixel ratio.
async function atRatio(ratio: number, run: () => Promise<void>) {
  const saved = Object.getOwnPropertyDescriptor(window, 'devicePixelRatio');
  Object.defineProperty(window, 'devicePixelRatio', { configurable: true, value: ratio });
  try {
    await run();
  } finally {
    if (saved) Object.defineProperty(window, 'devicePixelRatio', saved);
  }
}

describe('fetching bitmaps', () => {
  it('concurrent requests for one key make one native render and share its bitmap', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const e = engine(async () => {
      await gate;
      return rawOk(2, 2);
    });
    const d = doc();
    const key = renderKey(d.id, 0, 0, 1);
    const a = fetchRawBitmap(e, d, 0, 1, key);
    const b = fetchRawBitmap(e, d, 0, 1, key);
    release();
    const [x, y] = await Promise.all([a, b]);
    expect(e.render.renderPageRaw).toHaveBeenCalledTimes(1);
    expect(x).toBe(y);
    expect(pageBitmapCache.get(key)).toBe(x);
    // A third request is answered from the cache.
    await fetchRawBitmap(e, d, 0, 1, key);
    expect(e.render.renderPageRaw).toHaveBeenCalledTimes(1);
  });

  it('a failed raw render answers none and leaves the in-flight map', async () => {
    const e = engine(async () => ({ success: false, error: { code: 'internal-error', message: 'render_page_raw: short response' } }));
    const d = doc();
    const key = renderKey(d.id, 0, 0, 1);
    expect(await fetchRawBitmap(e, d, 0, 1, key)).toBeNull();
    expect(await fetchRawBitmap(e, d, 0, 1, key)).toBeNull();
    expect(e.render.renderPageRaw).toHaveBeenCalledTimes(2);
  });
});

describe('PageView', () => {
  const mount = (e: PdfEngine, d: ViewerDocument, zoom = 1) =>
    render(<PageView engine={e} document={d} pageIndex={0} zoom={zoom} width={100 * zoom} height={200 * zoom} revision={0} revisionOf={() => 0} scrollRoot={createRef()} />);

  it('draws the raw bitmap at the quick scale and reports the page rendered', async () => {
    const e = engine(async (_p, s) => rawOk(100 * s, 200 * s));
    const { container } = mount(e, doc(1));
    await waitFor(() => expect(container.querySelector('.page-view')!.getAttribute('data-rendered')).toBe('true'));
    const canvas = container.querySelector('canvas')!;
    expect([canvas.width, canvas.height]).toEqual([100, 200]);
    expect(e.render.renderPageRaw.mock.calls[0].slice(1)).toEqual([0, 1]);
  });

  it('a raw render that fails falls back to render_page at the same size', async () => {
    const e = engine(async () => ({ success: false, error: { code: 'internal-error', message: 'render_page_raw: pixel length mismatch' } }));
    const d = doc(1);
    const { container } = mount(e, d, 1.5);
    await waitFor(() => expect(container.querySelector('.page-view')!.getAttribute('data-rendered')).toBe('true'));
    expect(e.render.renderPage).toHaveBeenCalledWith(d, 0, 150, 300, { changeMark: expect.any(Number) });
    expect(pageBitmapCache.has(renderKey(d.id, 0, 0, 1.5))).toBe(true);
    expect(made.map((m) => m.source)).toEqual(['png']);
  });

  it('a PNG failure shows its message over the page and caches nothing', async () => {
    const e = engine(
      async () => ({ success: false, error: { code: 'internal-error', message: 'raw failed' } }),
      vi.fn(async () => ({ success: false, error: { code: 'internal-error', message: 'Page 1 could not be drawn' } }) as EngineResult<Uint8Array>),
    );
    const { findByText } = mount(e, doc(1));
    expect(await findByText('Page 1 could not be drawn')).toBeTruthy();
    expect(pageBitmapCache.size).toBe(0);
  });

  // A document's opening page is often answered before the editor mounts it:
  // the editor's first frame shows it, instead of waiting for the effects.
  it('draws the current page whose bitmap is cached in the commit that mounts it, before the passive effects', () => {
    const d = doc(1);
    pageBitmapCache.set(renderKey(d.id, 0, 0, 1), { width: 100, height: 200, close: () => undefined });
    const seen = { layout: -1, passive: -1 };
    function After() {
      useLayoutEffect(() => void (seen.layout = drawn.length));
      useEffect(() => void (seen.passive = drawn.length));
      return null;
    }
    const e = engine(async () => rawOk(100, 200));
    const { container } = render(
      <>
        <PageView engine={e} document={d} pageIndex={0} zoom={1} width={100} height={200} revision={0} revisionOf={() => 0} scrollRoot={createRef()} current />
        <After />
      </>,
    );
    expect(seen).toEqual({ layout: 1, passive: 1 });
    expect(container.querySelector('.page-view')!.getAttribute('data-rendered')).toBe('true');
    expect(e.render.renderPageRaw).not.toHaveBeenCalled();
  });

  it('shows "Rendering page" until the first bitmap arrives', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const e = engine(async () => {
      await gate;
      return rawOk(100, 200);
    });
    const { findByRole, queryByRole } = mount(e, doc(1));
    expect((await findByRole('status')).textContent).toBe('Rendering page');
    release();
    await waitFor(() => expect(queryByRole('status')).toBeNull());
  });

  it('after a large jump, a mounted neighbour that shows a bitmap is not prefetched at a scale it will not take', async () => {
    await atRatio(2, async () => {
      const e = engine(async (_p, s) => rawOk(100 * s, 200 * s));
      const d = doc(3);
      const view = (page: number, zoom: number) => (
        <PageView key={page} engine={e} document={d} pageIndex={page} zoom={zoom} width={100 * zoom} height={200 * zoom} revision={0} revisionOf={() => 0} scrollRoot={createRef()} />
      );
      const both = (zoom: number) => (
        <>
          {view(0, zoom)}
          {view(1, zoom)}
        </>
      );
      const { container, rerender } = render(both(1));
      const scales = () => [...container.querySelectorAll('.page-view')].map((v) => v.getAttribute('data-render-scale'));
      await waitFor(() => expect(container.querySelectorAll('.page-view[data-rendered="true"]').length).toBe(2));
      rerender(both(4));
      // Quick scale 4 after 120 ms, kept; the page off the mounted pair is prefetched at 8.
      await waitFor(() => expect(scales()).toEqual(['4', '4']));
      await waitFor(() => expect(e.render.renderPageRaw.mock.calls.some((c) => c[1] === 2 && c[2] === 8)).toBe(true), { timeout: 3000 });
      expect(e.render.renderPageRaw.mock.calls.filter((c) => c[1] === 1).map((c) => c[2])).not.toContain(8);
    });
  });

  it('prefetch fits beside every bitmap the mounted pages show, not only the current one', async () => {
    await atRatio(2, async () => {
      // A letter page at zoom 4 on a screen of ratio 2 settles at scale 8: 4896 × 6336 × 4 bytes, 124 MB.
      const e = engine(async (_p, s) => rawOk(Math.round(612 * s), Math.round(792 * s)));
      const d = { ...doc(3), pages: [0, 1, 2].map((index) => ({ index, size: { width: 612, height: 792 } })) } as unknown as ViewerDocument;
      const view = (page: number) => (
        <PageView key={page} engine={e} document={d} pageIndex={page} zoom={4} width={612 * 4} height={792 * 4} revision={0} revisionOf={() => 0} scrollRoot={createRef()} />
      );
      const { container } = render(
        <>
          {view(0)}
          {view(1)}
        </>,
      );
      await waitFor(() => expect([...container.querySelectorAll('.page-view')].map((v) => v.getAttribute('data-render-scale'))).toEqual(['8', '8']), { timeout: 3000 });
      await new Promise((r) => setTimeout(r, 600));
      expect(e.render.renderPageRaw.mock.calls.filter((c) => c[1] === 2)).toEqual([]);
      expect(pageBitmapCache.has(renderKey(d.id, 0, 0, 8)) && pageBitmapCache.has(renderKey(d.id, 0, 1, 8))).toBe(true);
    });
  });

  it('after a jump to zoom 4 at ratio 2, nothing is prefetched while the budget holds only two scale-8 bitmaps', async () => {
    await atRatio(2, async () => {
      // Letter pages: 31 MB at scale 4, 124 MB at scale 8. The page keeps 4 after the jump, but its own 8 is reserved.
      const e = engine(async (_p, s) => rawOk(Math.round(612 * s), Math.round(792 * s)));
      const d = { ...doc(3), pages: [0, 1, 2].map((index) => ({ index, size: { width: 612, height: 792 } })) } as unknown as ViewerDocument;
      const view = (zoom: number) => <PageView engine={e} document={d} pageIndex={0} zoom={zoom} width={612 * zoom} height={792 * zoom} revision={0} revisionOf={() => 0} scrollRoot={createRef()} />;
      const { container, rerender } = render(view(1));
      await waitFor(() => expect(container.querySelector('.page-view')!.getAttribute('data-rendered')).toBe('true'));
      await new Promise((r) => setTimeout(r, 300));
      e.render.renderPageRaw.mockClear();
      rerender(view(4));
      await waitFor(() => expect(e.render.renderPageRaw.mock.calls.map((c) => c[2])).toEqual([4]));
      await new Promise((r) => setTimeout(r, 600));
      expect(e.render.renderPageRaw.mock.calls.map((c) => [c[1], c[2]])).toEqual([[0, 4]]);
    });
  });

  it('neighbours are prefetched only once the work the user waits for (here a scroll) has ended', async () => {
    const e = engine(async (_p, s) => rawOk(100 * s, 200 * s));
    const d = doc(3);
    const endScroll = beginForegroundWork();
    const { container } = render(<PageView engine={e} document={d} pageIndex={0} zoom={1} width={100} height={200} revision={0} revisionOf={() => 0} scrollRoot={createRef()} current />);
    await waitFor(() => expect(container.querySelector('.page-view')!.getAttribute('data-rendered')).toBe('true'));
    await new Promise((r) => setTimeout(r, 400));
    expect(e.render.renderPageRaw.mock.calls.map((c) => c[1])).toEqual([0]);
    endScroll();
    await waitFor(() => expect(e.render.renderPageRaw.mock.calls.map((c) => c[1])).toEqual([0, 1, 2]));
  });

  it('the busy badge goes in the same task as the new pixels are drawn', async () => {
    const seen: (string | null)[] = [];
    let container!: HTMLElement;
    const saved = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = (() => ({
      drawImage: () => queueMicrotask(() => seen.push(container.querySelector('[role="status"]')?.textContent ?? null)),
    })) as unknown as typeof HTMLCanvasElement.prototype.getContext;
    try {
      await atRatio(1, async () => {
        const e = engine(async (_p, s) => rawOk(100 * s, 200 * s));
        const d = doc(1);
        const view = (zoom: number) => <PageView engine={e} document={d} pageIndex={0} zoom={zoom} width={100 * zoom} height={200 * zoom} revision={0} revisionOf={() => 0} scrollRoot={createRef()} current />;
        const mounted = render(view(1));
        container = mounted.container;
        await waitFor(() => expect(seen).toHaveLength(1));
        await new Promise((r) => setTimeout(r, SETTLE_DELAY_MS + 20));
        mounted.rerender(view(2));
        await waitFor(() => expect(seen).toHaveLength(2));
        expect(seen).toEqual([null, null]);
      });
    } finally {
      HTMLCanvasElement.prototype.getContext = saved;
    }
  });

  it('neighbours are prefetched one after the other', async () => {
    const gates = new Map<number, () => void>();
    const e = engine(async (p, s) => {
      if (p > 0) await new Promise<void>((r) => gates.set(p, r));
      return rawOk(100 * s, 200 * s);
    });
    const d = doc(4);
    const { container } = render(<PageView engine={e} document={d} pageIndex={0} zoom={1} width={100} height={200} revision={0} revisionOf={() => 0} scrollRoot={createRef()} current />);
    await waitFor(() => expect(container.querySelector('.page-view')!.getAttribute('data-rendered')).toBe('true'));
    const pages = () => e.render.renderPageRaw.mock.calls.map((c) => c[1]);
    await waitFor(() => expect(pages()).toEqual([0, 1]));
    await new Promise((r) => setTimeout(r, 300));
    expect(pages()).toEqual([0, 1]);
    gates.get(1)!();
    await waitFor(() => expect(pages()).toEqual([0, 1, 2]));
    gates.get(2)!();
    await waitFor(() => expect(pages()).toEqual([0, 1, 2, 3]));
    gates.get(3)!();
  });

  // Pages of 5000 × 5000 points at scale 1: 100 MB a bitmap, so the budget
  // holds two. The page on screen and one other bitmap spoken for leave no
  // room for a neighbour.
  it.each([
    ['a prefetched bitmap not read yet', 'unread'],
    ['a render under way', 'rendering'],
  ])('prefetch leaves room for %s', async (_name, kind) => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const e = engine(async (p, s) => {
      if (p === 5) await gate;
      return rawOk(5000 * s, 5000 * s);
    });
    const d = { ...doc(8), pages: Array.from({ length: 8 }, (_, index) => ({ index, size: { width: 5000, height: 5000 } })) } as unknown as ViewerDocument;
    const elsewhere = renderKey(d.id, 0, 5, 1);
    if (kind === 'unread') pageBitmapCache.set(elsewhere, { width: 5000, height: 5000, close: () => undefined });
    const underWay = kind === 'rendering' ? fetchRawBitmap(e, d, 5, 1, elsewhere, 5000 * 5000 * 4) : null;
    const evictedBefore = pageBitmapCache.evictedUnused;
    const { container } = render(
      <PageView engine={e} document={d} pageIndex={0} zoom={1} width={5000} height={5000} revision={0} revisionOf={() => 0} scrollRoot={createRef()} />,
    );
    await waitFor(() => expect(container.querySelector('.page-view')!.getAttribute('data-rendered')).toBe('true'));
    await new Promise((r) => setTimeout(r, 400));
    expect(e.render.renderPageRaw.mock.calls.map((c) => c[1]).filter((p) => p !== 5)).toEqual([0]);
    release();
    await underWay;
    expect(pageBitmapCache.evictedUnused).toBe(evictedBefore);
    expect(pageBitmapCache.has(elsewhere)).toBe(true);
  });

  // Ratio 4: zoom 1, 1.25 and 1.5 share the quick scale 4 and settle at 4, 5 and 6 (no large jumps).
  // Ratio 2: zoom 1 to 2 is a large jump (quick scale 2 to 4), answered at the quick scale after 120 ms.
  it.each([
    { name: 'a wheel gesture on the current page: once it pauses, while the canvas still shows 4', ratio: 4, current: true, gesture: true, steps: [1.25, 1.5], askedAtOnce: [4], calls: [4, 6], shownWhenAsked: '4' },
    { name: 'a single step on the current page: at once', ratio: 4, current: true, gesture: false, steps: [1.25], askedAtOnce: [4, 5], calls: [4, 5], shownWhenAsked: '4' },
    { name: 'a single step on another page: when the wait ends', ratio: 4, current: false, gesture: false, steps: [1.25], askedAtOnce: [4], calls: [4, 5], shownWhenAsked: '5' },
    { name: 'a large jump on the current page: its quick bitmap at once', ratio: 2, current: true, gesture: false, steps: [2], askedAtOnce: [2, 4], calls: [2, 4], shownWhenAsked: '2' },
    { name: 'a large jump on another page: when the wait ends', ratio: 2, current: false, gesture: false, steps: [2], askedAtOnce: [2], calls: [2, 4], shownWhenAsked: '4' },
  ])('asks for the settled bitmap: $name', async ({ ratio, current, gesture, steps, askedAtOnce, calls, shownWhenAsked }) => {
    await atRatio(ratio, async () => {
      const scaleShown: Record<number, string | null> = {};
      let container!: HTMLElement;
      const e = engine(async (_p, s) => {
        scaleShown[s] = container.querySelector('.page-view')!.getAttribute('data-render-scale');
        return rawOk(100 * s, 200 * s);
      });
      const d = doc(1);
      const view = (zoom: number) => (
        <PageView engine={e} document={d} pageIndex={0} zoom={zoom} width={100 * zoom} height={200 * zoom} revision={0} revisionOf={() => 0} scrollRoot={createRef()} current={current} />
      );
      const mounted = render(view(1));
      container = mounted.container;
      await waitFor(() => expect(container.querySelector('.page-view')!.getAttribute('data-rendered')).toBe('true'));
      // A pause after the first drawing, so that the first step is not taken for part of a gesture.
      await new Promise((r) => setTimeout(r, SETTLE_DELAY_MS + 20));
      for (const zoom of steps) {
        if (gesture) noteZoomGestureStep();
        mounted.rerender(view(zoom));
      }
      expect(e.render.renderPageRaw.mock.calls.map((c) => c[2])).toEqual(askedAtOnce);
      const settled = String(steps[steps.length - 1] * ratio);
      await waitFor(() => expect(container.querySelector('.page-view')!.getAttribute('data-render-scale')).toBe(settled));
      await waitFor(() => expect(container.querySelector('.page-view [role="status"]')).toBeNull());
      expect(e.render.renderPageRaw.mock.calls.map((c) => c[2])).toEqual(calls);
      expect(scaleShown[Number(settled)]).toBe(shownWhenAsked);
    });
  });

  // Ratio 4: zoom 1 shows scale 4; zoom 1.25 settles at 5.
  it.each([
    { name: 'a single step asks the core at once, before the new zoom is rendered', gesture: false, askedInTheCall: [4, 5] },
    { name: 'a wheel step leaves it to the refinement', gesture: true, askedInTheCall: [4] },
  ])('the page being read hears of a zoom change as it is made: $name', async ({ gesture, askedInTheCall }) => {
    await atRatio(4, async () => {
      const e = engine(async (_p, s) => rawOk(100 * s, 200 * s));
      localStorage.clear(); // no zoom stored by an earlier case
      const d = doc(1);
      let setZoom!: (z: number) => void;
      function Viewer() {
        const zoom = useZoom(d.id);
        setZoom = zoom.setZoom;
        return <PageView engine={e} document={d} pageIndex={0} zoom={zoom.zoom} width={100 * zoom.zoom} height={200 * zoom.zoom} revision={0} revisionOf={() => 0} scrollRoot={createRef()} current />;
      }
      const { container } = render(<Viewer />);
      await waitFor(() => expect(container.querySelector('.page-view')!.getAttribute('data-rendered')).toBe('true'));
      await new Promise((r) => setTimeout(r, SETTLE_DELAY_MS + 20));
      if (gesture) noteZoomGestureStep();
      setZoom(1.25);
      expect(e.render.renderPageRaw.mock.calls.map((c) => c[2])).toEqual(askedInTheCall);
      await waitFor(() => expect(container.querySelector('.page-view')!.getAttribute('data-render-scale')).toBe('5'));
      await waitFor(() => expect(container.querySelector('.page-view [role="status"]')).toBeNull());
      expect(e.render.renderPageRaw.mock.calls.map((c) => c[2])).toEqual([4, 5]);
    });
  });

  it('the other pages on screen ask for their settled bitmap once the current page has its own', async () => {
    await atRatio(4, async () => {
      let release!: () => void;
      const gate = new Promise<void>((r) => (release = r));
      const asked: string[] = [];
      const e = engine(async (p, s) => {
        asked.push(`${p}@${s}`);
        if (p === 0 && s === 5) await gate;
        return rawOk(100 * s, 200 * s);
      });
      const d = doc(2);
      const views = (zoom: number) => (
        <>
          {[0, 1].map((i) => (
            <PageView key={i} engine={e} document={d} pageIndex={i} zoom={zoom} width={100 * zoom} height={200 * zoom} revision={0} revisionOf={() => 0} scrollRoot={createRef()} current={i === 0} />
          ))}
        </>
      );
      const mounted = render(views(1));
      await waitFor(() => expect(mounted.container.querySelectorAll('.page-view[data-rendered="true"]')).toHaveLength(2));
      await new Promise((r) => setTimeout(r, SETTLE_DELAY_MS + 20));
      mounted.rerender(views(1.25));
      // Past the settle wait, page 2 still waits for page 1's render under way.
      await new Promise((r) => setTimeout(r, SETTLE_DELAY_MS + 60));
      expect(asked.filter((a) => a.endsWith('@5'))).toEqual(['0@5']);
      release();
      await waitFor(() => expect(asked.filter((a) => a.endsWith('@5'))).toEqual(['0@5', '1@5']));
    });
  });
});

describe('a page within the render band but off screen', () => {
  // The two observers of a view: the band (600 px around the viewport) and the screen itself.
  class FakeObserver {
    static all: FakeObserver[] = [];
    constructor(
      private readonly report: (entries: { isIntersecting: boolean }[]) => void,
      readonly options: { rootMargin?: string } = {},
    ) {
      FakeObserver.all.push(this);
    }
    observe() {}
    disconnect() {}
    say(isIntersecting: boolean) {
      act(() => this.report([{ isIntersecting }]));
    }
  }
  afterEach(() => {
    vi.unstubAllGlobals();
    FakeObserver.all.length = 0;
  });

  it.each([
    { name: 'draws its bitmap when it comes on screen, without a second render', evictedMeanwhile: false, renders: 1 },
    { name: 'renders again when its bitmap was evicted while it waited', evictedMeanwhile: true, renders: 2 },
  ])('$name', async ({ evictedMeanwhile, renders }) => {
    vi.stubGlobal('IntersectionObserver', FakeObserver);
    const e = engine(async (_p, s) => rawOk(100 * s, 200 * s));
    const d = doc(1);
    const { container } = render(<PageView engine={e} document={d} pageIndex={0} zoom={1} width={100} height={200} revision={0} revisionOf={() => 0} scrollRoot={createRef()} />);
    const band = FakeObserver.all.find((o) => o.options.rootMargin)!;
    const screen = FakeObserver.all.find((o) => !o.options.rootMargin)!;
    screen.say(false);
    band.say(true);
    await waitFor(() => expect(pageBitmapCache.has(renderKey(d.id, 0, 0, 1))).toBe(true));
    await new Promise((r) => setTimeout(r, 20));
    const view = container.querySelector('.page-view')!;
    expect(view.getAttribute('data-rendered')).toBe('false');
    expect(drawn).toHaveLength(0);
    if (evictedMeanwhile) pageBitmapCache.clear();
    screen.say(true);
    await waitFor(() => expect(view.getAttribute('data-rendered')).toBe('true'));
    expect(e.render.renderPageRaw).toHaveBeenCalledTimes(renders);
    expect(drawn).toHaveLength(1);
  });

  it('renders only once the foreground is quiet, or at once when it comes on screen', async () => {
    vi.stubGlobal('IntersectionObserver', FakeObserver);
    const e = engine(async (_p, s) => rawOk(100 * s, 200 * s));
    const d = doc(1);
    const endBusy = beginForegroundWork(); // the page being read is rendering
    try {
      const { container } = render(<PageView engine={e} document={d} pageIndex={0} zoom={1} width={100} height={200} revision={0} revisionOf={() => 0} scrollRoot={createRef()} />);
      const band = FakeObserver.all.find((o) => o.options.rootMargin)!;
      const screen = FakeObserver.all.find((o) => !o.options.rootMargin)!;
      screen.say(false);
      band.say(true);
      await new Promise((r) => setTimeout(r, 400));
      expect(e.render.renderPageRaw).not.toHaveBeenCalled();
      screen.say(true);
      await waitFor(() => expect(container.querySelector('.page-view')!.getAttribute('data-rendered')).toBe('true'));
      expect(e.render.renderPageRaw).toHaveBeenCalledTimes(1);
    } finally {
      endBusy();
    }
  });

  // The view of a page is still there for a moment after the page was
  // deleted (until the viewer takes in the new page list); off screen it
  // waited for the foreground, and asked only then.
  it('a page deleted while its view waited to ask for it fails quietly', async () => {
    vi.stubGlobal('IntersectionObserver', FakeObserver);
    const gone = () => reject('Failed to render page 0: page 0 out of range (document has 0 pages)');
    const fake = installFakeIpc({ render_page_raw: gone, render_page: gone, delete_pages: () => null });
    const notices: AppError[] = [];
    const stop = subscribeCommandFailures((n) => notices.push(n));
    let endBusy = beginForegroundWork();
    try {
      const e = new NativePdfEngine();
      expect((await e.initialize()).success).toBe(true);
      const d = doc(1);
      const { findByText } = render(<PageView engine={e} document={d} pageIndex={0} zoom={1} width={100} height={200} revision={0} revisionOf={() => 0} scrollRoot={createRef()} />);
      const band = FakeObserver.all.find((o) => o.options.rootMargin)!;
      FakeObserver.all.find((o) => !o.options.rootMargin)!.say(false);
      band.say(true);
      await new Promise((r) => setTimeout(r, 100));
      expect(fake.calls.map((c) => c.name)).not.toContain('render_page_raw');
      await invokeCommand('delete_pages', { pageIndices: [0] });
      endBusy();
      endBusy = () => undefined;
      expect(await findByText(/out of range/, undefined, { timeout: 5000 })).toBeTruthy();
      expect(fake.calls.map((c) => c.name).filter((n) => /^(delete_pages|render_page)/.test(n))).toEqual(['delete_pages', 'render_page_raw', 'render_page']);
      expect(notices).toEqual([]);
    } finally {
      endBusy();
      stop();
      fake.remove();
    }
  });
});

describe('the end of a settle wait', () => {
  it('draws a settled bitmap that arrived during the wait in the timer task, before the view renders the new scale', async () => {
    await atRatio(4, async () => {
      let container!: HTMLElement;
      const e = engine(async (_p, s) => rawOk(100 * s, 200 * s));
      const d = doc(1);
      const view = (zoom: number) => (
        <PageView engine={e} document={d} pageIndex={0} zoom={zoom} width={100 * zoom} height={200 * zoom} revision={0} revisionOf={() => 0} scrollRoot={createRef()} current />
      );
      const mounted = render(view(1));
      container = mounted.container;
      await waitFor(() => expect(container.querySelector('.page-view')!.getAttribute('data-rendered')).toBe('true'));
      await new Promise((r) => setTimeout(r, SETTLE_DELAY_MS + 20));
      // A single step: the settled bitmap (scale 5) is asked for at once and cached long before the wait ends.
      mounted.rerender(view(1.25));
      await waitFor(() => expect(pageBitmapCache.has(renderKey(d.id, 0, 0, 5))).toBe(true));
      const drawsBefore = drawn.length;
      const view0 = container.querySelector('.page-view')!;
      await waitFor(() => expect(container.querySelector('canvas')!.width).toBe(500));
      await waitFor(() => expect(view0.getAttribute('data-render-scale')).toBe('5'));
      // One drawing, made while the view still showed the quick scale 4.
      expect(drawn.slice(drawsBefore)).toEqual(['4']);
      expect(e.render.renderPageRaw.mock.calls.map((c) => c[2])).toEqual([4, 5]);
    });
  });
});

// A page whose raw render was asked before a change of the document (its
// page deleted) and fails after it: the PNG that stands in is judged by the
// document as it was when the raw render was asked, not when the PNG goes
// out, and a failure beside the change is no news to the user.
describe('a page read beside a change of the document', () => {
  let fake: FakeIpc | null = null;
  afterEach(() => fake?.remove());

  it.each([
    ['a page deleted while its raw render was on the way', 'during', 0],
    ['a page deleted after another reader asked the raw render the page joins', 'joined', 0],
    ['no change of the document', 'none', 1],
  ] as const)('the PNG fallback fails after %s', async (_name, change, told) => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const gone = () => reject('Failed to render page 0: page 0 out of range (document has 0 pages)');
    fake = installFakeIpc({
      render_page_raw: async () => {
        await gate;
        return gone();
      },
      render_page: gone,
      delete_pages: () => null,
    });
    const e = new NativePdfEngine();
    expect((await e.initialize()).success).toBe(true);
    const notices: AppError[] = [];
    const stop = subscribeCommandFailures((n) => notices.push(n));
    const d = doc(1);
    const view = () => render(<PageView engine={e} document={d} pageIndex={0} zoom={1} width={100} height={200} revision={0} revisionOf={() => 0} scrollRoot={createRef()} />);
    try {
      // The early render of a zoom step or a prefetch, asked before the view mounts.
      if (change === 'joined') void fetchRawBitmap(e, d, 0, 1, renderKey(d.id, 0, 0, 1));
      const shown = change === 'joined' ? null : view();
      await waitFor(() => expect(fake!.calls.map((c) => c.name)).toContain('render_page_raw'));
      if (change !== 'none') await invokeCommand('delete_pages', { pageIndices: [0] });
      const { findByText } = shown ?? view();
      release();
      expect(await findByText(/out of range/)).toBeTruthy();
      expect(fake.calls.filter((c) => c.name === 'render_page_raw')).toHaveLength(1);
      expect(fake.calls.map((c) => c.name)).toContain('render_page');
      expect(notices).toHaveLength(told);
    } finally {
      stop();
    }
  });
});
