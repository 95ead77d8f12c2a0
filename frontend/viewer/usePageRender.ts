// Draws one page into its canvas from native bitmaps: a quick scale at once,
// the screen's full resolution once the zoom has settled, and the neighbours
// prefetched in idle time.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import type { PdfEngine, ViewerDocument } from '../engine/types';
import { notePagePainted } from '../app/perfTiming';
import { bytesOnScreen, fetchRawBitmap, isInFlight, isViewDrawn, noteViewDrawn, noteViewGone, pageBitmapCache, renderPngBitmap, type PageBitmap } from './bitmapSource';
import { renderKey } from './PageBitmapCache';
import { pageSizeOf, planRenderScale, prefetchOrder, quickScale, settledScale } from './zoomMath';

export interface PageRenderInput {
  engine: PdfEngine | null;
  document: ViewerDocument | null;
  pageIndex: number;
  zoom: number;
  revision: number;
  revisionOf: (page: number) => number;
  visible: boolean;
}

export interface PageRenderState {
  loading: boolean;
  error: string | null;
  hasRendered: boolean;
  renderScale: number;
}

type IdleWindow = Window & { requestIdleCallback?: (cb: () => void, opts?: { timeout: number }) => number };

function scheduleIdle(task: () => void) {
  const w = window as IdleWindow;
  if (typeof w.requestIdleCallback === 'function') w.requestIdleCallback(task, { timeout: 1000 });
  else setTimeout(task, 150);
}

const pixelSize = (points: number, scale: number) => Math.max(1, Math.round(points * scale));

export function usePageRender(canvasRef: RefObject<HTMLCanvasElement | null>, input: PageRenderInput): PageRenderState {
  const { engine, document, pageIndex, zoom, revision, visible } = input;
  const size = pageSizeOf(document?.pages[pageIndex]?.size);
  const [renderScale, setRenderScale] = useState(() => quickScale(zoom));
  const [hasRendered, setHasRendered] = useState(false);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const generation = useRef(0);
  const lastScale = useRef<number | null>(null);
  const lastKey = useRef<string | null>(null);
  const drawn = useRef(false);
  // The document and page this view has told the bitmap source it shows.
  const registered = useRef<{ documentId: string; pageIndex: number } | null>(null);
  const unregister = useCallback(() => {
    if (registered.current) noteViewGone(registered.current.documentId, registered.current.pageIndex);
    registered.current = null;
  }, []);
  const revisionOf = useRef(input.revisionOf);
  revisionOf.current = input.revisionOf;

  const reset = useCallback(() => {
    unregister();
    drawn.current = false;
    lastScale.current = null;
    lastKey.current = null;
    setHasRendered(false);
    setLoading(false);
    setError(null);
  }, [unregister]);

  const draw = useCallback(
    (bitmap: PageBitmap, scale: number, key: string) => {
      const canvas = canvasRef.current;
      if (!canvas || !document) return;
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      const ctx = canvas.getContext('2d');
      if (ctx) {
        ctx.imageSmoothingEnabled = true;
        ctx.imageSmoothingQuality = 'high';
        ctx.clearRect(0, 0, canvas.width, canvas.height);
        ctx.drawImage(bitmap as unknown as CanvasImageSource, 0, 0);
      }
      setLoading(false);
      setError(null);
      lastScale.current = scale;
      lastKey.current = key;
      drawn.current = true;
      unregister();
      registered.current = { documentId: document.id, pageIndex };
      noteViewDrawn(document.id, pageIndex);
      setHasRendered(true);
      notePagePainted(document.id, pageIndex);
    },
    [canvasRef, document, pageIndex, unregister],
  );

  // Refinement of the render scale when the zoom changes or after the first drawing.
  const refining = useRef(false);
  const zoomNow = useRef(zoom);
  zoomNow.current = zoom;
  useEffect(() => {
    // A first drawing whose final bitmap is already cached (prefetched) starts there.
    const settled = settledScale(zoom);
    if (!hasRendered && document && pageBitmapCache.has(renderKey(document.id, revision, pageIndex, settled))) {
      setRenderScale(settled);
      return;
    }
    const plan = planRenderScale(zoom, lastScale.current, hasRendered);
    if (!plan) return;
    if (plan.delayMs === 0) {
      setRenderScale(plan.scale);
      return;
    }
    refining.current = true;
    const timer = setTimeout(() => {
      refining.current = false;
      setRenderScale(plan.scale);
    }, plan.delayMs);
    return () => {
      refining.current = false;
      clearTimeout(timer);
    };
  }, [zoom, hasRendered]);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!document || !engine || !canvas) {
      reset();
      return;
    }
    if (!visible) {
      setLoading(false);
      setError(null);
      return;
    }
    const gen = ++generation.current;
    const scale = renderScale;
    const key = renderKey(document.id, revision, pageIndex, scale);
    if (drawn.current && lastKey.current === key) {
      setLoading(false);
      setError(null);
      return;
    }
    const cached = pageBitmapCache.get(key);
    if (cached) {
      canvas.width = pixelSize(size.width, scale);
      canvas.height = pixelSize(size.height, scale);
      draw(cached, scale, key);
      return;
    }
    setLoading(true);
    setError(null);
    if (!drawn.current) {
      canvas.width = pixelSize(size.width, scale);
      canvas.height = pixelSize(size.height, scale);
    }
    void (async () => {
      const bitmap = await fetchRawBitmap(engine, document, pageIndex, scale, key);
      if (generation.current !== gen) return;
      if (bitmap) {
        const firstDrawing = !drawn.current;
        pageBitmapCache.get(key); // shown: counts as a use
        draw(bitmap, scale, key);
        // Neighbours at a scale that is about to be refined would be thrown
        // away unseen: prefetch only once this page's scale is final.
        const refineFollows = refining.current || (firstDrawing && planRenderScale(zoomNow.current, scale, true) !== null);
        if (!refineFollows) prefetchNeighbours(engine, document, pageIndex, scale, settledScale(zoomNow.current), gen);
        return;
      }
      const png = await renderPngBitmap(engine, document, pageIndex, pixelSize(size.width, scale), pixelSize(size.height, scale));
      if (generation.current !== gen) {
        if ('bitmap' in png) png.bitmap.close();
        return;
      }
      if ('error' in png) {
        setError(png.error);
        setLoading(false);
        return;
      }
      pageBitmapCache.set(key, png.bitmap);
      pageBitmapCache.get(key);
      draw(png.bitmap, scale, key);
    })();
  }, [document, engine, pageIndex, renderScale, size.width, size.height, revision, visible]); // eslint-disable-line react-hooks/exhaustive-deps

  // Leaving the render window unmounts the view; later answers must not draw.
  useEffect(
    () => () => {
      generation.current++;
      unregister();
    },
    [unregister],
  );

  // Neighbours are rendered at the scale they will settle at once they are
  // shown (after a large zoom jump the page on screen keeps its quick scale,
  // but a page that mounts afterwards settles at the full one), and only
  // while they fit in the budget beside the page on screen, so a prefetch
  // never evicts what the user looks at nor renders what would be evicted unseen.
  // Neighbours mounted with a bitmap on screen are left out: they keep their
  // scale until the zoom changes, so a bitmap at another scale stays unread;
  // and the budget counts every bitmap the mounted pages show.
  function prefetchNeighbours(engine: PdfEngine, document: ViewerDocument, page: number, shownScale: number, scale: number, gen: number) {
    const cost = (p: number, s: number) => {
      const size = pageSizeOf(document.pages[p]?.size);
      return pixelSize(size.width, s) * pixelSize(size.height, s) * 4;
    };
    // Beside every bitmap the mounted pages show, the current page's included.
    let planned = Math.max(cost(page, shownScale), bytesOnScreen(document.id));
    for (const neighbour of prefetchOrder(page, document.pages.length)) {
      const key = renderKey(document.id, revisionOf.current(neighbour), neighbour, scale);
      if (pageBitmapCache.has(key) || isInFlight(key) || isViewDrawn(document.id, neighbour)) continue;
      planned += cost(neighbour, scale);
      if (planned > pageBitmapCache.budget) break;
      scheduleIdle(() => {
        if (generation.current !== gen) return;
        // The zoom changed before the idle time came: the bitmap would be
        // for a scale that nothing shows any more.
        if (settledScale(zoomNow.current) !== scale) return;
        if (pageBitmapCache.has(key) || isInFlight(key) || isViewDrawn(document.id, neighbour)) return;
        void fetchRawBitmap(engine, document, neighbour, scale, key);
      });
    }
  }

  return { loading, error, hasRendered, renderScale };
}
