// The scrolling canvas area: one box per page at page size × zoom, a PageView
// only near the current page, Ctrl/Cmd+wheel zoom, the automatic fit and the
// tracking of the current page while the user scrolls.
import { memo, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState, type ReactNode, type Ref, type RefObject } from 'react';
import type { PdfEngine, ViewerDocument } from '../engine/types';
import { beginForegroundWork } from '../app/foregroundWork';
import { revisionKey, type PageRevisions } from '../app/PageRevisions';
import { PageView } from './PageView';
import { askForOpeningPage, notePageArea } from './openingView';
import { openingDecided } from './viewerState';
import { fitSizeOf, isTwoPage, PAGE_GAP_PX, spreadsOf, type ViewMode } from './viewModes';
import { placeScrollTop, type ViewTop } from '../tools/outlinePlace';
import { autoFitZoom, noteZoomGestureStep, pageSizeOf, resolveZoomPreference, wheelZoom } from './zoomMath';

export const SCROLL_SETTLE_MS = 80;
export const PROGRAMMATIC_SCROLL_MS = 900;

export interface PageStackHandle {
  goToPage(page: number, behavior?: ScrollBehavior): void;
  // A place on a page (a bookmark's heading) brought to the top of the view:
  // `top` points below the page's top edge, null for the reader's place kept.
  goToPlace(page: number, top: number | null): void;
  fitNow(): void;
}

interface Props {
  engine: PdfEngine;
  document: ViewerDocument;
  zoom: number;
  zoomManual: boolean;
  zoomPreference: string;
  storedZoom: () => number | null;
  setZoom: (value: number | ((z: number) => number)) => void;
  setAutoZoom: (value: number) => void;
  pageIndex: number;
  setPageIndex: (page: number) => void;
  revisions: PageRevisions;
  renderWindow: number;
  // Continuous when not given.
  viewMode?: ViewMode;
  handle?: Ref<PageStackHandle>;
  // Layers over a drawn page (text, links, editing), above its image.
  renderPageOverlay?: (pageIndex: number) => ReactNode;
  // The top of the view each time a scroll has come to rest.
  onViewTop?: (view: ViewTop) => void;
}

// The page whose box centre is nearest to the area's centre; the earlier page on a tie.
export function pageNearestCentre(boxes: { top: number; height: number }[], centre: number): number {
  let best = 0;
  let bestDistance = Infinity;
  boxes.forEach((box, i) => {
    const d = Math.abs(box.top + box.height / 2 - centre);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  });
  return best;
}

// A point of a page as fractions of its box, from its top left.
export interface ViewPlace {
  page: number;
  down: number;
  across: number;
}

// The point of a page at the middle of the area's view; on a gap between
// pages, the nearest edge of the nearest page. Null without page boxes.
export function placeAtMiddle(el: HTMLElement, boxes: (HTMLElement | null)[]): ViewPlace | null {
  const areaRect = el.getBoundingClientRect();
  const y = el.clientHeight / 2;
  const x = el.clientWidth / 2;
  let best: { page: number; rect: DOMRect; distance: number } | null = null;
  boxes.forEach((b, page) => {
    if (!b) return;
    const rect = b.getBoundingClientRect();
    const top = rect.top - areaRect.top;
    const distance = y < top ? top - y : Math.max(0, y - (top + rect.height));
    if (!best || distance < best.distance) best = { page, rect, distance };
  });
  if (!best) return null;
  const { page, rect } = best as { page: number; rect: DOMRect };
  const fraction = (at: number, size: number) => (size > 0 ? Math.max(0, Math.min(1, at / size)) : 0);
  return {
    page,
    down: fraction(y - (rect.top - areaRect.top), rect.height),
    across: fraction(x - (rect.left - areaRect.left), rect.width),
  };
}

function scrollAreaTo(el: HTMLElement, top: number, behavior: ScrollBehavior) {
  if (typeof el.scrollTo === 'function') el.scrollTo({ top, behavior });
  else el.scrollTop = top;
}

// Memoised: the frame re-renders for thumbnails and panels that leave the
// page boxes as they are.
export const PageStack = memo(function PageStack(props: Props) {
  const { engine, document, zoom, pageIndex, revisions, renderWindow } = props;
  const area = useRef<HTMLDivElement | null>(null);
  const boxes = useRef<(HTMLDivElement | null)[]>([]);
  const programmatic = useRef(false);
  const programmaticTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef(props);
  latest.current = props;

  const goToPage = useCallback((page: number, behavior: ScrollBehavior = 'smooth', place: number | null = 0) => {
    const count = latest.current.document.pages.length;
    const target = Math.max(0, Math.min(count - 1, Math.trunc(page)));
    const el = area.current;
    // The distance of the view's top below the top of its page now, for a
    // destination that keeps it.
    let kept = 0;
    if (el && place === null) {
      const areaTop = el.getBoundingClientRect().top;
      const current = boxes.current[latest.current.pageIndex];
      if (current) kept = areaTop - current.getBoundingClientRect().top;
    }
    latest.current.setPageIndex(target);
    programmatic.current = true;
    if (programmaticTimer.current) clearTimeout(programmaticTimer.current);
    programmaticTimer.current = setTimeout(() => {
      programmatic.current = false;
    }, PROGRAMMATIC_SCROLL_MS);
    const zoom = latest.current.zoom;
    // One page at a time: the page shown is the only box.
    if ((latest.current.viewMode ?? 'continuous') === 'single') {
      if (el) scrollAreaTo(el, placeScrollTop(0, place, zoom, kept), 'instant');
      return;
    }
    const box = boxes.current[target];
    if (box && el) scrollAreaTo(el, placeScrollTop(box.offsetTop, place, zoom, kept), behavior);
  }, []);
  const goToPlace = useCallback((page: number, top: number | null) => goToPage(page, 'smooth', top), [goToPage]);

  const fitNow = useCallback(() => {
    const el = area.current;
    const first = fitSizeOf(pageSizeOf(latest.current.document.pages[0]?.size), latest.current.viewMode ?? 'continuous', PAGE_GAP_PX);
    if (!el) return;
    latest.current.setZoom(autoFitZoom(first, { width: el.offsetWidth, height: el.offsetHeight }));
  }, []);

  useImperativeHandle(props.handle, () => ({ goToPage, goToPlace, fitNow }), [goToPage, goToPlace, fitNow]);

  // A zoom the user chose keeps the place read in the middle of the view
  // where it was. The boxes only grow or shrink, the scroll offset stays,
  // and WebKitGTK keeps no scroll anchor of its own: Ctrl++ on page 7 showed
  // page 6. The place is taken in the render of the new zoom, while the
  // boxes still have the old size, and scrolled back to once they have the
  // new one.
  const shownZoom = useRef(zoom);
  const zoomAnchor = useRef<{ documentId: string; place: ViewPlace | null } | null>(null);
  if (zoom !== shownZoom.current) {
    shownZoom.current = zoom;
    const el = area.current;
    // At the very start of the document the start stays in view: the top of
    // the first page (a title, a form's first fields) is what is being read.
    const atStart = el !== null && el.scrollTop === 0 && el.scrollLeft === 0;
    zoomAnchor.current =
      el && !atStart && props.zoomManual && (props.viewMode ?? 'continuous') !== 'single'
        ? { documentId: document.id, place: placeAtMiddle(el, boxes.current) }
        : null;
  }
  useLayoutEffect(() => {
    const anchor = zoomAnchor.current;
    zoomAnchor.current = null;
    const el = area.current;
    if (!anchor?.place || !el || anchor.documentId !== document.id) return;
    const box = boxes.current[anchor.place.page];
    if (!box) return;
    const areaRect = el.getBoundingClientRect();
    const r = box.getBoundingClientRect();
    const top = r.top - areaRect.top + el.scrollTop;
    const left = r.left - areaRect.left + el.scrollLeft;
    scrollAreaTo(el, top + anchor.place.down * r.height - el.clientHeight / 2, 'instant');
    if (el.scrollWidth > el.clientWidth) el.scrollLeft = Math.max(0, left + anchor.place.across * r.width - el.clientWidth / 2);
  }, [zoom, document.id]);

  // The zoom of a newly active document is decided before any page is
  // mounted, so the first page is asked for once, at the scale it is shown
  // at, and does not jump after its first paint. Mostly it was decided
  // already when the document became ready (openingView), and the editor's
  // first render laid the boxes out at it: nothing here may then set state,
  // which would render the editor again within this task and flush every
  // effect of its first commit before the page could be drawn.
  const fittedFor = useRef<string | null>(null);
  const [, refit] = useState(0);
  const zoomReady = props.zoomManual || fittedFor.current === document.id || openingDecided(document.id, zoom);
  const readyInRender = useRef(zoomReady);
  readyInRender.current = zoomReady;
  // The document whose remembered page is to be scrolled to once its boxes
  // are at the zoom just fitted.
  const scrollPending = useRef<{ documentId: string; zoom: number } | null>(null);
  useLayoutEffect(() => {
    if (fittedFor.current === document.id) return;
    const el = area.current;
    const p = latest.current;
    let decided = p.zoom;
    // A form's bar above the pages is not part of the usual layout.
    if (el && !p.document.metadata?.hasAcroForm && !p.document.xfaDetected) notePageArea({ width: el.offsetWidth, height: el.offsetHeight });
    if (el && !p.zoomManual) {
      const first = fitSizeOf(pageSizeOf(p.document.pages[0]?.size), p.viewMode ?? 'continuous', PAGE_GAP_PX);
      const next = resolveZoomPreference(p.zoomPreference, first, { width: el.offsetWidth, height: el.offsetHeight }, p.storedZoom());
      if (next !== null && next !== p.zoom) p.setAutoZoom(next);
      if (next !== null) decided = next;
    }
    const opening = Math.max(0, Math.min(p.document.pages.length - 1, p.pageIndex));
    askForOpeningPage(p.engine, p.document, opening, decided, revisionKey(p.revisions, opening));
    fittedFor.current = document.id;
    if (decided === p.zoom && readyInRender.current) {
      goToPage(p.pageIndex, 'instant');
      return;
    }
    // The pages mount in the render at the fitted zoom.
    scrollPending.current = { documentId: document.id, zoom: decided };
    refit((n) => n + 1);
  }, [document.id]); // eslint-disable-line react-hooks/exhaustive-deps

  // The remembered page of a newly active document, once its boxes exist at
  // the zoom fitted for it.
  useLayoutEffect(() => {
    const pending = scrollPending.current;
    // (A zoom the user chose meanwhile replaces the fitted one.)
    if (pending?.documentId !== document.id || (pending.zoom !== zoom && !props.zoomManual)) return;
    scrollPending.current = null;
    goToPage(latest.current.pageIndex, 'instant');
  }, [document.id, zoom, props.zoomManual, goToPage]);

  // Automatic zoom while the user has not chosen one for this document.
  useEffect(() => {
    const el = area.current;
    if (!el || props.zoomManual) return;
    const apply = () => {
      const p = latest.current;
      // The effect is torn down only after the render that makes a chosen
      // zoom known; a resize seen in between leaves it alone.
      if (p.zoomManual) return;
      const first = fitSizeOf(pageSizeOf(p.document.pages[0]?.size), p.viewMode ?? 'continuous', PAGE_GAP_PX);
      const next = resolveZoomPreference(p.zoomPreference, first, { width: el.offsetWidth, height: el.offsetHeight }, p.storedZoom());
      if (next === null || next === p.zoom) return;
      const old = p.zoom;
      const scrolled = el.scrollTop;
      p.setAutoZoom(next);
      if (old > 0 && scrolled > 0) requestAnimationFrame(() => scrollAreaTo(el, (scrolled * next) / old, 'instant'));
    };
    apply();
    if (typeof ResizeObserver !== 'undefined') {
      const observer = new ResizeObserver(apply);
      observer.observe(el);
      return () => observer.disconnect();
    }
    window.addEventListener('resize', apply);
    return () => window.removeEventListener('resize', apply);
  }, [document.id, props.zoomManual, props.zoomPreference, props.viewMode]);

  // Ctrl/Cmd with the wheel or a pinch zooms instead of scrolling.
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey && !e.metaKey) return;
      e.preventDefault();
      noteZoomGestureStep();
      latest.current.setZoom((z) => wheelZoom(z, e.deltaY));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, []);

  // The current page follows the scroll once it has rested for 80 ms. Until
  // then the scroll is work the user is waiting for: the background readers
  // (thumbnails, the text scan) step aside, so that their answers and the
  // garbage they leave do not break up the frames of the scroll.
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let endScrolling: (() => void) | null = null;
    // The page under the view's top edge and how far down it that edge is.
    const reportViewTop = (areaTop: number, byUser: boolean) => {
      const p = latest.current;
      if (!p.onViewTop || !(p.zoom > 0)) return;
      const single = (p.viewMode ?? 'continuous') === 'single';
      for (let i = single ? p.pageIndex : 0; i < boxes.current.length; i++) {
        const r = boxes.current[i]?.getBoundingClientRect();
        if (!r || r.bottom <= areaTop) continue;
        p.onViewTop({ page: i, top: Math.max(0, (areaTop - r.top) / p.zoom), byUser });
        return;
      }
    };
    const onScroll = () => {
      if (timer) clearTimeout(timer);
      endScrolling ??= beginForegroundWork();
      timer = setTimeout(() => {
        endScrolling?.();
        endScrolling = null;
        const areaTop = el.getBoundingClientRect().top;
        reportViewTop(areaTop, !programmatic.current);
        if (programmatic.current || (latest.current.viewMode ?? 'continuous') === 'single') return;
        const centre = el.clientHeight / 2;
        const rects = boxes.current.map((b) => {
          const r = b?.getBoundingClientRect();
          return r ? { top: r.top - areaTop, height: r.height } : { top: Infinity, height: 0 };
        });
        const page = pageNearestCentre(rects, centre);
        if (page !== latest.current.pageIndex) latest.current.setPageIndex(page);
      }, SCROLL_SETTLE_MS);
    };
    // The user's own wheel, touch or press ends a jump's quiet period: a
    // scroll begun right after a document opened at its page (a jump too)
    // would otherwise rest before the period is over and leave the current
    // page, and with it the pages drawn, where the jump put them.
    const userScrolls = () => {
      if (!programmatic.current) return;
      programmatic.current = false;
      if (programmaticTimer.current) clearTimeout(programmaticTimer.current);
      programmaticTimer.current = null;
    };
    const userEvents = ['wheel', 'touchstart', 'pointerdown'] as const;
    el.addEventListener('scroll', onScroll, { passive: true });
    for (const name of userEvents) el.addEventListener(name, userScrolls, { passive: true });
    return () => {
      el.removeEventListener('scroll', onScroll);
      for (const name of userEvents) el.removeEventListener(name, userScrolls);
      if (timer) clearTimeout(timer);
      endScrolling?.();
    };
  }, []);

  useEffect(() => () => {
    if (programmaticTimer.current) clearTimeout(programmaticTimer.current);
  }, []);

  const revisionOf = useCallback((page: number) => revisionKey(latest.current.revisions, page), []);

  const setBox = useCallback((i: number, el: HTMLDivElement | null) => {
    boxes.current[i] = el;
  }, []);

  const viewMode = props.viewMode ?? 'continuous';
  // Two pages side by side keep the partner of every mounted page mounted.
  const reach = renderWindow + (isTwoPage(viewMode) ? 1 : 0);
  const box = (i: number) => {
    const size = pageSizeOf(document.pages[i]?.size);
    const mounted = zoomReady && Math.abs(i - pageIndex) <= reach;
    return (
      <PageBox
        key={i}
        index={i}
        width={Math.round(size.width * zoom)}
        height={Math.round(size.height * zoom)}
        current={i === pageIndex}
        mounted={mounted}
        setBox={setBox}
        engine={engine}
        document={document}
        zoom={zoom}
        revision={revisionKey(revisions, i)}
        revisionOf={revisionOf}
        scrollRoot={area}
        renderOverlay={mounted ? props.renderPageOverlay : undefined}
      />
    );
  };
  const count = document.pages.length;
  return (
    <div className="page-stack-area" ref={area} data-testid="canvas-area" data-view-mode={viewMode} dir="ltr">
      <div className={`page-stack ${viewMode}`}>
        {viewMode === 'single'
          ? count > 0 && box(Math.max(0, Math.min(count - 1, pageIndex)))
          : isTwoPage(viewMode)
            ? spreadsOf(count, viewMode).map((row) => (
                <div key={row[0]} className="page-spread" data-spread={row.join('-')}>
                  {row.map(box)}
                </div>
              ))
            : document.pages.map((_page, i) => box(i))}
      </div>
    </div>
  );
});

interface BoxProps {
  index: number;
  width: number;
  height: number;
  current: boolean;
  mounted: boolean;
  setBox(i: number, el: HTMLDivElement | null): void;
  engine: PdfEngine;
  document: ViewerDocument;
  zoom: number;
  revision: number;
  revisionOf: (page: number) => number;
  scrollRoot: RefObject<HTMLElement | null>;
  renderOverlay?: (pageIndex: number) => ReactNode;
}

// One box per page; only the few whose props change re-render when the
// current page moves, which keeps scrolling through long documents smooth.
const PageBox = memo(function PageBox({ index, width, height, current, mounted, setBox, renderOverlay, ...view }: BoxProps) {
  return (
    <div
      ref={(el) => setBox(index, el)}
      className={current ? 'page-box current' : 'page-box'}
      style={{ width, height }}
      data-page-index={index}
      aria-current={current ? 'page' : undefined}
    >
      {mounted && <PageView {...view} pageIndex={index} width={width} height={height} current={current} />}
      {mounted && renderOverlay?.(index)}
    </div>
  );
});
