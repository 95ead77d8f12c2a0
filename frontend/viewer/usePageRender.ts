// Draws one page into its canvas from native bitmaps: a quick scale at once,
// the screen's full resolution once the zoom has settled, and the neighbours
// prefetched in idle time.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import { markDocumentChanges } from '../engine/bridge';
import type { PdfEngine, ViewerDocument } from '../engine/types';
import { BACKGROUND_REST_MS, beginForegroundWork, foregroundRested } from '../app/foregroundWork';
import { firstPaintPending, notePagePainted, waitForFirstPaint } from '../app/perfTiming';
import {
  afterLeadingRender,
  bitmapBytes,
  bytesSpokenFor,
  claimForView,
  fetchRawBitmap,
  inPrefetchLane,
  isInFlight,
  isPrefetchWaiting,
  isViewDrawn,
  leadWith,
  noteViewDrawn,
  notePrefetchDone,
  notePrefetchWaiting,
  pageBitmapCache,
  pixelSize,
  rawRenderMark,
  releaseView,
  renderPngBitmap,
  type PageBitmap,
} from './bitmapSource';
import { paintPageCanvas, releasePageCanvas } from './pageCanvas';
import { renderKey } from './PageBitmapCache';
import { markViewerHop } from './viewerMarks';
import { listenForZoom } from './zoomIntent';
import { inZoomGesture, pageSizeOf, planRenderScale, prefetchOrder, quickScale, SETTLE_DELAY_MS, SETTLE_EARLY_START_MS, settledScale } from './zoomMath';

export interface PageRenderInput {
  engine: PdfEngine | null;
  document: ViewerDocument | null;
  pageIndex: number;
  zoom: number;
  revision: number;
  revisionOf: (page: number) => number;
  visible: boolean;
  // The current page starts its settled render during the settle wait; the
  // others start theirs when the wait ends and the current page's has
  // arrived, so they do not compete with it for the core and the transfer.
  current?: boolean;
}

export interface PageRenderState {
  loading: boolean;
  error: string | null;
  hasRendered: boolean;
  renderScale: number;
  // Told by the view whenever the page comes on or goes off screen.
  setOnScreen: (onScreen: boolean) => void;
}

type IdleWindow = Window & { requestIdleCallback?: (cb: () => void, opts?: { timeout: number }) => number };

function scheduleIdle(task: () => void) {
  const w = window as IdleWindow;
  if (typeof w.requestIdleCallback === 'function') w.requestIdleCallback(task, { timeout: 1000 });
  else setTimeout(task, 150);
}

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
  // The document and page this view has told the bitmap source about.
  const registered = useRef<{ documentId: string; pageIndex: number } | null>(null);
  const unregister = useCallback(() => {
    if (registered.current) releaseView(registered.current.documentId, registered.current.pageIndex);
    registered.current = null;
  }, []);
  const revisionOf = useRef(input.revisionOf);
  revisionOf.current = input.revisionOf;

  const reset = useCallback(() => {
    unregister();
    heldBack.current = null;
    paintingKey.current = null;
    drawn.current = false;
    lastScale.current = null;
    lastKey.current = null;
    setHasRendered(false);
    setLoading(false);
    setError(null);
  }, [unregister]);

  // Whether the page itself is on screen (not only within the band in which
  // it renders). A bitmap for a page off screen waits: drawing it would make
  // the browser take the whole canvas over into the compositor (tens of ms on
  // the page's thread for a large page) for nothing anyone sees; it is drawn
  // in the frame in which the page comes on screen. Until the observer has
  // spoken the page counts as on screen, so the first page is never held.
  const onScreenNow = useRef(true);
  const heldBack = useRef<{ key: string; scale: number; gen: number } | null>(null);
  // The key whose bitmap is on its way onto the canvas (the bitmap renderer
  // takes it a moment later): a render asked for that key meanwhile lets it land.
  const paintingKey = useRef<string | null>(null);
  const [retry, setRetry] = useState(0);

  // `fromEffect`: called inside the render effect, where React is already
  // committing; elsewhere (an answer arriving) the busy indicator is taken off
  // in the same task as the pixels are drawn. A change over the canvas in a
  // later frame makes the browser hand the whole canvas to the compositor a
  // second time, tens of milliseconds for a large page.
  const draw = useCallback(
    (bitmap: PageBitmap, scale: number, key: string, fromEffect = false) => {
      const canvas = canvasRef.current;
      if (!canvas || !document) return;
      const gen = generation.current;
      if (!onScreenNow.current) {
        heldBack.current = { key, scale, gen };
        return;
      }
      heldBack.current = null;
      paintingKey.current = key;
      let synchronous = true;
      const painted = () => {
        paintingKey.current = null;
        markViewerHop('page_drawn', { page: pageIndex, scale });
        lastScale.current = scale;
        lastKey.current = key;
        drawn.current = true;
        noteViewDrawn(document.id, pageIndex);
        claimNow.current();
        const settle = () => {
          setLoading(false);
          setError(null);
          setHasRendered(true);
        };
        if (fromEffect && synchronous) settle();
        else flushSync(settle);
        notePagePainted(document.id, pageIndex);
      };
      const failed = (reason: string) => {
        paintingKey.current = null;
        flushSync(() => {
          setLoading(false);
          setError(reason);
        });
      };
      paintPageCanvas(canvas, bitmap, () => paintingKey.current === key && canvasRef.current === canvas, painted, failed);
      synchronous = false;
    },
    [canvasRef, document, pageIndex],
  );

  // Renders of a page off screen waiting for their turn (see the render
  // effect); coming on screen ends the wait.
  const onScreenWaiters = useRef<(() => void)[]>([]);
  const setOnScreen = useCallback(
    (onScreen: boolean) => {
      onScreenNow.current = onScreen;
      if (onScreen) for (const wake of onScreenWaiters.current.splice(0)) wake();
      const held = heldBack.current;
      if (!onScreen || !held) return;
      heldBack.current = null;
      if (held.gen !== generation.current) return;
      const bitmap = pageBitmapCache.get(held.key);
      // Evicted while it waited: the render effect asks for it again.
      if (bitmap) draw(bitmap, held.scale, held.key);
      else setRetry((n) => n + 1);
    },
    [draw],
  );

  // The bitmap a settle wait ends in is often cached by then (it was asked
  // for during the wait): it is drawn in the timer's own task, as the render
  // would draw it, instead of after React has rendered the new scale and run
  // the render effect, one or two tasks later.
  function drawIfCached(scale: number) {
    if (!document || !engine || !canvasRef.current || !visibleNow.current) return;
    const key = renderKey(document.id, revision, pageIndex, scale);
    const cached = pageBitmapCache.get(key);
    if (!cached || (drawn.current && lastKey.current === key)) return;
    generation.current++; // answers for the scale before must not draw over it
    draw(cached, scale, key);
  }

  // Refinement of the render scale when the zoom changes or after the first drawing.
  const refining = useRef(false);
  const pendingScale = useRef<number | null>(null);
  const zoomNow = useRef(zoom);
  zoomNow.current = zoom;
  const renderScaleNow = useRef(renderScale);
  renderScaleNow.current = renderScale;
  const visibleNow = useRef(visible);
  visibleNow.current = visible;
  const currentNow = useRef(input.current ?? false);
  currentNow.current = input.current ?? false;
  // When the zoom last changed: a change after a pause is a single step (a
  // button, a key, a preset) whose settled render may start at once; changes
  // close together, or during a wheel or pinch, are a gesture, whose render
  // waits for it to pause.
  const lastZoomChange = useRef(Number.NEGATIVE_INFINITY);

  // The bitmaps this view shows and is about to draw, spoken for against
  // prefetch: the one on the canvas, the one of the current render scale, the
  // one a pending refinement asks for, and the page at its settled scale. A
  // page that keeps its quick scale after a large jump asks for the settled
  // one the next time it is drawn anew; a prefetch that only fits while the
  // page shows its quick bitmap would be pushed out by that one unread.
  function claim() {
    if (!document) return;
    const claims = new Map<string, number>();
    const add = (scale: number) => claims.set(renderKey(document.id, revision, pageIndex, scale), bitmapBytes(size, scale));
    if (drawn.current && lastKey.current && lastScale.current !== null) claims.set(lastKey.current, bitmapBytes(size, lastScale.current));
    if (visibleNow.current) {
      add(renderScaleNow.current);
      if (pendingScale.current !== null) add(pendingScale.current);
      add(settledScale(zoomNow.current));
    }
    if (registered.current?.documentId !== document.id || registered.current.pageIndex !== pageIndex) {
      unregister();
      registered.current = { documentId: document.id, pageIndex };
    }
    claimForView(document.id, pageIndex, claims);
  }
  const claimNow = useRef(claim);
  claimNow.current = claim;

  // The render a refinement waits for, started while the page still waits
  // out its delay (only the page being read, and only on screen); when the
  // scale switches, the page finds it under way or cached. Background readers
  // step aside for it.
  function startEarly(scale: number) {
    if (!visibleNow.current || !currentNow.current || !engine || !document) return;
    const key = renderKey(document.id, revision, pageIndex, scale);
    if (pageBitmapCache.has(key) || isInFlight(key)) return;
    const endForeground = beginForegroundWork();
    markViewerHop('page_request', { page: pageIndex, scale, early: true });
    void leadWith(fetchRawBitmap(engine, document, pageIndex, scale, key, bitmapBytes(size, scale)))
      .then((bitmap) => bitmap && markViewerHop('page_bitmap', { page: pageIndex, scale }))
      .finally(endForeground);
  }
  const startEarlyNow = useRef(startEarly);
  startEarlyNow.current = startEarly;
  // A single step (not part of a gesture, after a pause) asks at the moment
  // it is made, before the new zoom has been rendered; a second change within
  // the wait is left to the refinement, as a gesture is.
  const isCurrent = input.current ?? false;
  useEffect(() => {
    if (!isCurrent) return;
    let lastAnnounced = Number.NEGATIVE_INFINITY;
    return listenForZoom((next) => {
      const now = performance.now();
      const afterPause = now - lastZoomChange.current >= SETTLE_DELAY_MS && now - lastAnnounced >= SETTLE_DELAY_MS;
      lastAnnounced = now;
      if (!drawn.current || !afterPause || inZoomGesture(now)) return;
      const plan = planRenderScale(next, lastScale.current, true);
      if (plan && plan.delayMs > 0) startEarlyNow.current(plan.scale);
    });
  }, [isCurrent]);
  // A layout effect: the timers start with the commit of the new zoom, not
  // after the browser has laid out and painted the resized page stack.
  useLayoutEffect(() => {
    const changedAt = performance.now();
    const afterPause = changedAt - lastZoomChange.current >= SETTLE_DELAY_MS && !inZoomGesture(changedAt);
    lastZoomChange.current = changedAt;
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
    pendingScale.current = plan.scale;
    claim();
    const timer = setTimeout(() => {
      refining.current = false;
      pendingScale.current = null;
      drawIfCached(plan.scale);
      setRenderScale(plan.scale);
    }, plan.delayMs);
    // The render the wait ends in (the settled scale, or the quick one after
    // a large jump) starts during the wait: at once after a pause (unless the
    // announced zoom has started it already), else once the gesture pauses.
    let early: ReturnType<typeof setTimeout> | undefined;
    if (afterPause) startEarly(plan.scale);
    else early = setTimeout(() => startEarlyNow.current(plan.scale), SETTLE_EARLY_START_MS);
    return () => {
      refining.current = false;
      pendingScale.current = null;
      clearTimeout(timer);
      clearTimeout(early);
    };
  }, [zoom, hasRendered]);

  // The current page's first drawing, when its bitmap is cached by the time
  // the page mounts (a document's opening page is asked for when the core
  // answers the open, and often answered before the editor has rendered), is
  // drawn in the commit that mounts it, so the editor's first frame shows the
  // page: from the render effect it came only after that frame and the
  // commit's other effects. The render effect then finds it drawn.
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    if (drawn.current || !currentNow.current || !visibleNow.current || !document || !engine || !canvas) return;
    const key = renderKey(document.id, revision, pageIndex, renderScale);
    const cached = pageBitmapCache.get(key);
    if (cached) draw(cached, renderScale, key, true);
  }, [document, engine, pageIndex, renderScale, revision]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!document || !engine || !canvas) {
      reset();
      return;
    }
    claim();
    if (!visible) {
      setLoading(false);
      setError(null);
      return;
    }
    const gen = ++generation.current;
    heldBack.current = null;
    const scale = renderScale;
    const key = renderKey(document.id, revision, pageIndex, scale);
    if (paintingKey.current !== key) paintingKey.current = null;
    if (drawn.current && lastKey.current === key) {
      setLoading(false);
      setError(null);
      return;
    }
    // Drawn already when the settle wait ended (see the refinement).
    if (paintingKey.current === key) return;
    const cached = pageBitmapCache.get(key);
    if (cached) {
      // Drawing sets the canvas to the bitmap's size, which is the page's at
      // this scale.
      draw(cached, scale, key, true);
      return;
    }
    setLoading(true);
    setError(null);
    if (!drawn.current) {
      canvas.width = pixelSize(size.width, scale);
      canvas.height = pixelSize(size.height, scale);
    }
    // The page on screen: background readers wait until it is drawn.
    // A page on screen is work the user waits for: background readers wait
    // until it is drawn. A page within the band but off screen is rendered
    // ahead of need, as a prefetch is: in idle time once the foreground is
    // quiet (a settled render, a scroll), or as soon as it comes on screen,
    // so that a zoom change or a fast scroll does not pay the transfer of
    // pages nobody looks at yet beside the page being read.
    const offScreen = !onScreenNow.current;
    // The document as this view knows it, before any wait below: a page
    // deleted meanwhile is still asked for until the view goes.
    const wantedMark = markDocumentChanges();
    const endForeground = offScreen ? () => undefined : beginForegroundWork();
    void renderOnScreen(document, engine).finally(endForeground);
    async function renderOnScreen(document: ViewerDocument, engine: PdfEngine) {
      if (offScreen) {
        await new Promise<void>((resolve) => {
          const wake = () => {
            onScreenWaiters.current = onScreenWaiters.current.filter((w) => w !== wake);
            resolve();
          };
          onScreenWaiters.current.push(wake);
          scheduleIdle(() => void foregroundRested(BACKGROUND_REST_MS).then(wake));
        });
        if (generation.current !== gen) return;
      } else if (!currentNow.current && drawn.current) {
        await afterLeadingRender();
        if (generation.current !== gen) return;
      } else if (!currentNow.current && firstPaintPending()) {
        // A neighbour of a document's first page waits until that page is
        // painted: the core renders the page the user waits for alone.
        await waitForFirstPaint(document.id);
        if (generation.current !== gen) return;
      }
      const joined = isInFlight(key);
      if (!joined) markViewerHop('page_request', { page: pageIndex, scale, early: false });
      const askedMark = rawRenderMark(key, wantedMark);
      const bitmap = await fetchRawBitmap(engine, document, pageIndex, scale, key, bitmapBytes(size, scale));
      if (bitmap && !joined) markViewerHop('page_bitmap', { page: pageIndex, scale });
      if (generation.current !== gen) return;
      if (bitmap) {
        const firstDrawing = !drawn.current;
        pageBitmapCache.get(key); // shown: counts as a use
        draw(bitmap, scale, key);
        // Neighbours at a scale that is about to be refined would be thrown
        // away unseen: prefetch only once this page's scale is final.
        const refineFollows = refining.current || (firstDrawing && planRenderScale(zoomNow.current, scale, true) !== null);
        if (!refineFollows) prefetchNeighbours(engine, document, pageIndex, settledScale(zoomNow.current), gen);
        return;
      }
      const png = await renderPngBitmap(engine, document, pageIndex, pixelSize(size.width, scale), pixelSize(size.height, scale), askedMark);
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
    }
  }, [document, engine, pageIndex, renderScale, size.width, size.height, revision, visible, retry]); // eslint-disable-line react-hooks/exhaustive-deps

  // Leaving the render window unmounts the view; later answers must not draw,
  // and the canvas gives its pixels back at once.
  useEffect(() => {
    const canvas = canvasRef.current;
    return () => {
      generation.current++;
      unregister();
      if (canvas) releasePageCanvas(canvas);
    };
  }, [unregister]); // eslint-disable-line react-hooks/exhaustive-deps

  // Neighbours are rendered at the scale they will settle at once they are
  // shown (after a large zoom jump the page on screen keeps its quick scale,
  // but a page that mounts afterwards settles at the full one), in the order
  // of the neighbours, and only while they fit in the budget beside every
  // bitmap already spoken for: a prefetch never evicts what is shown or about
  // to be shown, nor renders what would be evicted unseen.
  // Neighbours mounted with a bitmap on screen are left out: they keep their
  // scale until the zoom changes, so a bitmap at another scale stays unread.
  function prefetchNeighbours(engine: PdfEngine, document: ViewerDocument, page: number, scale: number, gen: number) {
    let planned = bytesSpokenFor(document.id);
    for (const neighbour of prefetchOrder(page, document.pages.length)) {
      const key = renderKey(document.id, revisionOf.current(neighbour), neighbour, scale);
      const skip = () => pageBitmapCache.has(key) || isInFlight(key) || isViewDrawn(document.id, neighbour);
      if (skip() || isPrefetchWaiting(key)) continue;
      const bytes = bitmapBytes(pageSizeOf(document.pages[neighbour]?.size), scale);
      planned += bytes;
      if (planned > pageBitmapCache.budget) break;
      notePrefetchWaiting(key, bytes);
      // A neighbour's bitmap is background work: it waits while the user
      // scrolls or waits for a page on screen, as the thumbnails do, and for
      // the neighbour before it, so that a zoom change or a page on screen
      // meets at most one of them under way instead of ten.
      scheduleIdle(() =>
        inPrefetchLane(async () => {
          await foregroundRested(BACKGROUND_REST_MS);
          notePrefetchDone(key);
          if (generation.current !== gen) return;
          // The zoom changed before its turn came: the bitmap would be for a
          // scale that nothing shows any more.
          if (settledScale(zoomNow.current) !== scale) return;
          if (skip()) return;
          await fetchRawBitmap(engine, document, neighbour, scale, key, bytes);
        }),
      );
    }
  }

  return { loading, error, hasRendered, renderScale, setOnScreen };
}
