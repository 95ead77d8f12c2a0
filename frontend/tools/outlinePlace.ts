// Where a bookmark leads and which bookmark the reader is at.
import type { OutlineItem } from '../engine/types';

// The top of the view: the page under it and the distance in points from
// that page's top edge down to it.
export interface ViewTop {
  page: number;
  top: number;
  // The view came to rest after the reader's own scrolling, not after a jump.
  byUser: boolean;
}

// Where the view's top last came to rest, held outside React state: every
// rest of a scroll changes it, and only the bookmark list, while it is shown,
// needs to render again for it.
export interface ViewTopStore {
  get(): ViewTop | null;
  set(view: ViewTop | null): void;
  subscribe(listener: () => void): () => void;
}

export function createViewTopStore(): ViewTopStore {
  let value: ViewTop | null = null;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set(view) {
      // A rest at the same place (a jump that did not move) changes nothing.
      const same = view && value && view.page === value.page && Math.abs(view.top - value.top) < 0.5 && view.byUser === value.byUser;
      if (same || view === value) return;
      value = view;
      for (const l of listeners) l();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// Headings a few points below the view's top still count as reached: a jump
// lands on whole pixels, and a heading's line starts a little above its mark.
export const REACHED_SLACK_PT = 2;

// The scroll offset that puts a place of a page at the top of the view. A
// place kept as it is (null) keeps the distance the view's top now has from
// the top of its page.
export function placeScrollTop(pageBoxTop: number, top: number | null, zoom: number, keptOffsetPx: number): number {
  const offset = top === null ? Math.max(0, keptOffsetPx) : Math.max(0, top) * zoom;
  return Math.max(0, Math.round(pageBoxTop + offset));
}

// The bookmark the view is at: of the entries whose heading is at or above
// the view's top, the one lowest in the document; among entries at the same
// place, the last one in outline order (a sub-heading over its chapter).
// Entries that keep the reader's place count from their page's top.
export function currentBookmark(entries: OutlineItem[], view: { page: number; top: number }): number | null {
  let best: number | null = null;
  let bestPage = -1;
  let bestTop = -Infinity;
  entries.forEach((item, n) => {
    if (item.pageIndex === null || item.pageIndex === undefined) return;
    const top = item.top ?? 0;
    const reached = item.pageIndex < view.page || (item.pageIndex === view.page && top <= view.top + REACHED_SLACK_PT);
    if (!reached) return;
    if (item.pageIndex > bestPage || (item.pageIndex === bestPage && top >= bestTop)) {
      best = n;
      bestPage = item.pageIndex;
      bestTop = top;
    }
  });
  return best;
}
