// Thumbnails with page labels (drag to reorder) and the bookmarks.
import { Fragment, memo, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import type { OutlineItem } from '../engine/types';
import { useFirstPageSettled } from '../app/perfTiming';
import { useT } from '../i18n';
import { reorderByDrop } from './shellModel';
import { currentBookmark, type ViewTopStore } from './outlinePlace';
import { isRovingPress, rovingTarget } from './rovingFocus';
import { focusedThumbnailOf } from '../viewer/keys/shortcuts';

interface Props {
  pageCount: number;
  pageIndex: number;
  thumbnails: Record<number, string>;
  pageLabels: string[];
  outline: OutlineItem[];
  onNavigate(page: number): void;
  // A bookmark's heading brought to the top of the view; without it a
  // bookmark opens its page from the top.
  onNavigatePlace?(page: number, top: number | null): void;
  // Where the view's top rests, for the bookmark shown as current.
  viewTops?: ViewTopStore;
  onReorder(order: number[]): void;
  // A page's size in points, for the height of its thumbnail's frame.
  pageSize?: (page: number) => { width: number; height: number } | null;
  // The page at the middle of the list's view (null once the list is gone):
  // the thumbnails kept are those around it, so a list scrolled by hand far
  // from the current page shows pictures too.
  onViewPage?(page: number | null): void;
  // The shown tab, when the shell chooses it (the Bookmarks tool).
  tab?: 'pages' | 'bookmarks';
  onTab?(tab: 'pages' | 'bookmarks'): void;
}

const noSubscription = () => () => undefined;

export function flattenOutline(items: OutlineItem[], depth = 0): { item: OutlineItem; depth: number }[] {
  return items.flatMap((item) => [{ item, depth }, ...flattenOutline(item.children ?? [], depth + 1)]);
}

// The list shows the entries of the thumbnails in and near its scrolled view
// only, with empty room standing in for the others: one entry per page, the
// whole list of a document of thousands of pages cost the web view tens of
// MiB of elements, styles and layout. Every entry has a fixed height (its
// frame follows the page's shape), so the room is known without laying the
// entries out.
export const THUMBNAIL_FRAME_WIDTH = 120;
const FRAME_MIN_HEIGHT = 60;
// The button's padding above and below, the gap and the label's line.
const ENTRY_CHROME = 12 + 4 + 16;
const LIST_PADDING_TOP = 4;
// Entries beyond the view on each side, so a short scroll finds them there.
export const THUMBNAIL_OVERSCAN = 8;
// The view's height when there is no layout to read it from.
const FALLBACK_VIEW_HEIGHT = 1000;

export function thumbnailFrameHeight(size: { width: number; height: number } | null | undefined): number {
  if (!size || !(size.width > 0) || !(size.height > 0)) return 170;
  return Math.max(FRAME_MIN_HEIGHT, Math.round((THUMBNAIL_FRAME_WIDTH * size.height) / size.width));
}

// Where each entry starts, from the top of the first; the last value is the
// height of them all.
export function thumbnailOffsets(count: number, frameHeight: (i: number) => number): Float64Array {
  const out = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) out[i + 1] = out[i] + frameHeight(i) + ENTRY_CHROME;
  return out;
}

// The entry at `y` from the top of the first (the last one past the end).
export function entryAt(offsets: Float64Array, y: number): number {
  const count = offsets.length - 1;
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] <= y) lo = mid + 1;
    else hi = mid;
  }
  return Math.max(0, Math.min(lo, count - 1));
}

// The entries [first, end) that meet the view from top to top + height, with the overscan.
export function thumbnailRange(offsets: Float64Array, top: number, height: number): [number, number] {
  const count = offsets.length - 1;
  if (count <= 0) return [0, 0];
  const find = (y: number) => entryAt(offsets, y);
  const first = Math.max(0, find(top) - THUMBNAIL_OVERSCAN);
  const end = Math.min(count, find(top + height) + 1 + THUMBNAIL_OVERSCAN);
  return [first, end];
}

// Where the list must scroll to show entry `page` whole, or null when the
// view (from `viewTop`, `viewHeight` high) shows it already: an entry next to
// the view is brought in at the nearer edge, one farther off is centred.
export function scrollToShow(offsets: Float64Array, page: number, viewTop: number, viewHeight: number): number | null {
  const top = LIST_PADDING_TOP + offsets[page];
  const bottom = LIST_PADDING_TOP + offsets[page + 1];
  if (top >= viewTop && bottom <= viewTop + viewHeight) return null;
  const entry = bottom - top;
  const above = top < viewTop;
  const near = above ? viewTop - top <= entry : bottom - (viewTop + viewHeight) <= entry;
  const target = near ? (above ? top : bottom - viewHeight) : top - (viewHeight - entry) / 2;
  return Math.max(0, target);
}

export function PageSidebar({ pageCount, pageIndex, thumbnails, pageLabels, outline, onNavigate, onNavigatePlace, viewTops, onReorder, pageSize, onViewPage, ...chosen }: Props) {
  const t = useT();
  const [ownTab, setOwnTab] = useState<'pages' | 'bookmarks'>('pages');
  const tab = chosen.tab ?? ownTab;
  const setTab = chosen.onTab ?? setOwnTab;
  const dragged = useRef<number | null>(null);
  const latest = useRef({ pageCount, onNavigate, onReorder });
  latest.current = { pageCount, onNavigate, onReorder };
  // One stable set of handlers, so a change of the current page re-renders two thumbnails, not all.
  const drag = useRef<DragHandlers>({
    navigate: (i) => latest.current.onNavigate(i),
    start: (i) => {
      dragged.current = i;
    },
    drop: (i, fallback) => {
      const from = dragged.current ?? fallback;
      dragged.current = null;
      const order = reorderByDrop(latest.current.pageCount, from, i);
      if (order) latest.current.onReorder(order);
    },
    end: () => {
      dragged.current = null;
    },
  }).current;
  const hasOutline = outline.length > 0;
  // The list's entries come once the opening document's first page is
  // painted: one per page, they were a large share of the editor's first render.
  const listed = useFirstPageSettled() ? pageCount : 0;
  const showing = hasOutline ? tab : 'pages';
  // Worked out in every render (a few µs for thousands of pages): pages
  // deleted, inserted or moved change the heights below them.
  const offsets = thumbnailOffsets(listed, (i) => thumbnailFrameHeight(pageSize?.(i)));
  const list = useRef<HTMLOListElement | null>(null);
  const [view, setView] = useState({ top: 0, height: FALLBACK_VIEW_HEIGHT });
  useEffect(() => {
    const el = list.current;
    if (!el) return;
    let frame = 0;
    const read = () => {
      frame = 0;
      const top = Math.max(0, el.scrollTop - LIST_PADDING_TOP);
      const height = el.clientHeight > 0 ? el.clientHeight : FALLBACK_VIEW_HEIGHT;
      setView((v) => (v.top === top && v.height === height ? v : { top, height }));
    };
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    read();
    el.addEventListener('scroll', onScroll, { passive: true });
    const observer = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(onScroll) : null;
    observer?.observe(el);
    return () => {
      el.removeEventListener('scroll', onScroll);
      observer?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [showing]);
  // The list follows the current page: after a jump (the go-to-page dialog,
  // End, a bookmark, a search result) its entry is brought into view, where
  // its thumbnail is fetched; the list stayed where it was, showing empty
  // frames of pages far from the kept thumbnails. A page next to the view
  // moves the list by as little as it takes; one farther off is centred.
  // The user's own scrolling of the list changes no page and is left alone.
  useEffect(() => {
    const el = list.current;
    if (!el || pageIndex < 0 || pageIndex >= listed) return;
    const target = scrollToShow(offsets, pageIndex, el.scrollTop, el.clientHeight > 0 ? el.clientHeight : FALLBACK_VIEW_HEIGHT);
    if (target !== null) el.scrollTop = target;
  }, [pageIndex, listed, showing]); // eslint-disable-line react-hooks/exhaustive-deps
  const [first, end] = thumbnailRange(offsets, view.top, view.height);
  const middle = showing === 'pages' && listed > 0 ? entryAt(offsets, view.top + view.height / 2) : null;
  const reportView = useRef(onViewPage);
  reportView.current = onViewPage;
  useEffect(() => reportView.current?.(middle), [middle]);
  useEffect(() => () => reportView.current?.(null), []);
  // The thumbnails are one Tab stop: the current page's entry, or the one
  // the arrows moved the focus to while the focus stays in the list. That
  // entry is rendered wherever the list is scrolled, or a list scrolled by
  // hand away from it had no stop at all.
  const [focused, setFocused] = useState<number | null>(null);
  const stop = listed === 0 ? -1 : focused !== null && focused < listed ? focused : Math.max(0, Math.min(listed - 1, pageIndex));
  const focusNext = useRef<number | null>(null);
  useLayoutEffect(() => {
    const i = focusNext.current;
    if (i === null) return;
    focusNext.current = null;
    // Scrolled already, by as little as scrollToShow takes.
    list.current?.querySelector<HTMLElement>(`[data-thumbnail="${i}"]`)?.focus({ preventScroll: true });
  });
  const onThumbnailKey = (e: KeyboardEvent<HTMLOListElement>) => {
    const el = list.current;
    const from = focusedThumbnailOf(e.target);
    if (!el || from === null || !isRovingPress(e)) return;
    const height = el.clientHeight > 0 ? el.clientHeight : FALLBACK_VIEW_HEIGHT;
    const to = rovingTarget(e.key, from, listed, Math.floor((height * listed) / Math.max(1, offsets[listed])));
    if (to === null) return;
    // The window's page keys are not also applied: the focus moves, the page stays.
    e.preventDefault();
    const target = scrollToShow(offsets, to, el.scrollTop, height);
    if (target !== null) el.scrollTop = target;
    focusNext.current = to;
    setFocused(to);
  };
  const shown: number[] = [];
  if (stop >= 0 && stop < first) shown.push(stop);
  for (let i = first; i < end; i++) shown.push(i);
  if (stop >= end) shown.push(stop);
  const bookmarks = showing === 'bookmarks' ? flattenOutline(outline) : [];
  // Read only while the bookmarks are shown: the thumbnails do not render again at each rest of a scroll.
  const viewTop = useSyncExternalStore(viewTops?.subscribe ?? noSubscription, () => (showing === 'bookmarks' ? (viewTops?.get() ?? null) : null));
  // The bookmark clicked stays the current one until the reader scrolls on
  // or another page is brought up: a jump near the document's end cannot
  // put its heading at the top, and two bookmarks may lead to one place.
  const [clicked, setClicked] = useState<number | null>(null);
  const clickedPage = clicked !== null ? (bookmarks[clicked]?.item.pageIndex ?? null) : null;
  useEffect(() => {
    if (viewTop?.byUser) setClicked(null);
  }, [viewTop]);
  useEffect(() => {
    if (clickedPage !== null && pageIndex !== clickedPage) setClicked(null);
  }, [pageIndex, clickedPage]);
  useEffect(() => setClicked(null), [outline]);
  const current =
    clicked !== null && clicked < bookmarks.length
      ? clicked
      : currentBookmark(
          bookmarks.map((b) => b.item),
          // The view's top lies on the current page or the one above it; a
          // rest left from before another jump is not used.
          viewTop && Math.abs(viewTop.page - pageIndex) <= 1 ? viewTop : { page: pageIndex, top: 0 },
        );
  // The bookmarks are one Tab stop too: the current one (else the first
  // that leads somewhere), or the one the arrows moved the focus to.
  const bookmarkList = useRef<HTMLUListElement | null>(null);
  const [focusedBookmark, setFocusedBookmark] = useState<number | null>(null);
  const leads = (n: number) => bookmarks[n]?.item.pageIndex !== null && bookmarks[n]?.item.pageIndex !== undefined;
  const bookmarkStop =
    focusedBookmark !== null && leads(focusedBookmark) ? focusedBookmark : current !== null && leads(current) ? current : (rovingTarget('Home', 0, bookmarks.length, 1, leads) ?? -1);
  const onBookmarkKey = (e: KeyboardEvent<HTMLUListElement>) => {
    const el = bookmarkList.current;
    const from = bookmarkOf(e.target);
    if (!el || from === null || !isRovingPress(e)) return;
    // Titles wrap onto more lines: a view's worth of entries of the average height.
    const perView = Math.floor((el.clientHeight * bookmarks.length) / Math.max(1, el.scrollHeight));
    const to = rovingTarget(e.key, from, bookmarks.length, perView, leads);
    if (to === null) return;
    e.preventDefault();
    setFocusedBookmark(to);
    const entry = el.querySelector<HTMLElement>(`[data-bookmark="${to}"]`);
    entry?.focus({ preventScroll: true });
    entry?.scrollIntoView?.({ block: 'nearest' });
  };
  return (
    <aside className="page-sidebar" data-testid="page-sidebar">
      <div className="sidebar-head">
        {hasOutline ? (
          <div role="tablist" className="sidebar-tabs">
            <button type="button" role="tab" aria-selected={showing === 'pages'} onClick={() => setTab('pages')}>
              {t('editorV3.thumbnails.pages')}
            </button>
            <button type="button" role="tab" aria-selected={showing === 'bookmarks'} onClick={() => setTab('bookmarks')}>
              {t('editorV3.thumbnails.bookmarks')}
            </button>
          </div>
        ) : (
          <h2>{t('editorV3.thumbnails.pages')}</h2>
        )}
      </div>
      {showing === 'pages' ? (
        <ol
          className="thumbnail-list"
          role="listbox"
          aria-label={t('editorV3.thumbnails.pages')}
          ref={list}
          data-thumbnail-range={`${first}-${end}`}
          onKeyDown={onThumbnailKey}
          onFocus={(e) => setFocused(focusedThumbnailOf(e.target))}
          onBlur={(e) => {
            if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocused(null);
          }}
        >
          {shown.map((i, n) => {
            // Empty room of the right height for the entries not rendered before this one.
            const gapFrom = n === 0 ? 0 : shown[n - 1] + 1;
            return (
              <Fragment key={i}>
                {gapFrom < i && <li className="thumbnail-room" role="none" aria-hidden="true" style={{ height: offsets[i] - offsets[gapFrom] }} />}
                <Thumbnail
                  index={i}
                  count={listed}
                  current={i === pageIndex}
                  tabStop={i === stop}
                  url={thumbnails[i]}
                  label={pageLabels[i] || String(i + 1)}
                  height={offsets[i + 1] - offsets[i]}
                  drag={drag}
                />
              </Fragment>
            );
          })}
          {shown.length > 0 && shown[shown.length - 1] + 1 < listed && (
            <li className="thumbnail-room" role="none" aria-hidden="true" style={{ height: offsets[listed] - offsets[shown[shown.length - 1] + 1] }} />
          )}
        </ol>
      ) : (
        <ul
          className="bookmark-list"
          role="listbox"
          aria-label={t('editorV3.thumbnails.bookmarks')}
          ref={bookmarkList}
          onKeyDown={onBookmarkKey}
          onFocus={(e) => setFocusedBookmark(bookmarkOf(e.target))}
          onBlur={(e) => {
            if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocusedBookmark(null);
          }}
        >
          {bookmarks.map(({ item, depth }, n) => (
            <li key={n} role="none">
              <button
                type="button"
                role="option"
                aria-selected={n === current}
                tabIndex={n === bookmarkStop ? 0 : -1}
                data-bookmark={n}
                className={n === current ? 'bookmark current' : 'bookmark'}
                // A name too long for the panel is cut short with an ellipsis: in full here.
                title={item.title}
                aria-current={n === current ? 'location' : undefined}
                disabled={!leads(n)}
                onClick={() => {
                  if (item.pageIndex === null || item.pageIndex === undefined) return;
                  setClicked(n);
                  if (onNavigatePlace) onNavigatePlace(item.pageIndex, item.top === undefined ? 0 : item.top);
                  else onNavigate(item.pageIndex);
                }}
              >
                {/* The document's own words, in their own direction: an English
                    title in a right-to-left window keeps its numbers and
                    stops where they belong, and starts (nesting indent included)
                    on the side its words start. */}
                <span dir="auto" style={{ paddingInlineStart: 10 * depth }}>
                  {item.title}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </aside>
  );
}

// The bookmark entry that holds (or is) the element, by its place in the list.
function bookmarkOf(target: EventTarget | null): number | null {
  const entry = target instanceof Element ? target.closest('[data-bookmark]') : null;
  const n = entry ? Number(entry.getAttribute('data-bookmark')) : NaN;
  return Number.isInteger(n) && n >= 0 ? n : null;
}

interface DragHandlers {
  navigate(i: number): void;
  start(i: number): void;
  drop(i: number, fallback: number): void;
  end(): void;
}

// Each thumbnail translates its own text: the sidebar re-renders whenever the
// current page or a batch of thumbnails changes, and translating every page's
// text there cost a lookup per page for the few thumbnails that changed.
const Thumbnail = memo(function Thumbnail({
  index,
  count,
  current,
  tabStop,
  url,
  label,
  height,
  drag,
}: {
  index: number;
  count: number;
  current: boolean;
  tabStop: boolean;
  url?: string;
  label: string;
  height: number;
  drag: DragHandlers;
}) {
  const t = useT();
  return (
    <li role="none" style={{ height }}>
      {/* An option of the list whose selection is the current page; a
          button still, so Enter and Space (and a click) go to its page. */}
      <button
        type="button"
        role="option"
        aria-selected={current}
        aria-current={current ? 'page' : undefined}
        // Only some entries are rendered: where this one stands among all.
        aria-posinset={index + 1}
        aria-setsize={count}
        tabIndex={tabStop ? 0 : -1}
        className={current ? 'thumbnail current' : 'thumbnail'}
        data-thumbnail={index}
        draggable
        onClick={() => drag.navigate(index)}
        onDragStart={(e) => {
          drag.start(index);
          e.dataTransfer?.setData('text/plain', String(index));
        }}
        onDragOver={(e) => e.preventDefault()}
        onDrop={(e) => {
          e.preventDefault();
          drag.drop(index, Number(e.dataTransfer?.getData('text/plain')));
        }}
        onDragEnd={drag.end}
      >
        <span className="thumbnail-frame" style={{ height: height - ENTRY_CHROME }}>
          {url && <img src={url} alt={t('editorV3.thumbnails.pageAlt', { page: index + 1 })} draggable={false} />}
        </span>
        <span className="thumbnail-label">{label}</span>
      </button>
    </li>
  );
});
