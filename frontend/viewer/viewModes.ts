// How the pages are laid out: one page at a time, one continuous column, or
// two pages side by side (the first alone, as a book's cover, or not). The
// mode is kept per document for as long as the front end runs.
import { useCallback, useState } from 'react';

export type ViewMode = 'single' | 'continuous' | 'two-page' | 'two-page-cover';

export const VIEW_MODES: ViewMode[] = ['single', 'continuous', 'two-page', 'two-page-cover'];

export const isViewMode = (value: unknown): value is ViewMode => VIEW_MODES.includes(value as ViewMode);

// The gap between pages (and between the two pages of a spread), in CSS px.
export const PAGE_GAP_PX = 16;

export const isTwoPage = (mode: ViewMode) => mode === 'two-page' || mode === 'two-page-cover';

// The rows of pages: one page per row, or pairs; with a cover the first
// page is alone and the pairs start at the second.
export function spreadsOf(pageCount: number, mode: ViewMode): number[][] {
  const rows: number[][] = [];
  if (!isTwoPage(mode)) {
    for (let i = 0; i < pageCount; i++) rows.push([i]);
    return rows;
  }
  let i = 0;
  if (mode === 'two-page-cover' && pageCount > 0) rows.push([i++]);
  for (; i < pageCount; i += 2) rows.push(i + 1 < pageCount ? [i, i + 1] : [i]);
  return rows;
}

export type PageStep = 'next' | 'previous' | 'first' | 'last';

// The page a step goes to, for the keys and the page buttons alike. Next and
// previous go by what the view shows side by side: with two pages a row, a
// step of one page could stay inside the row and move nothing.
export function steppedPage(pageCount: number, pageIndex: number, mode: ViewMode | undefined, to: PageStep): number {
  const last = Math.max(0, pageCount - 1);
  if ((to === 'next' || to === 'previous') && mode && isTwoPage(mode)) {
    const rows = spreadsOf(pageCount, mode);
    const row = rows.findIndex((r) => r.includes(pageIndex));
    // On the last row there is no next spread: Next stays, never goes back.
    if (row >= 0) return to === 'next' ? (row + 1 < rows.length ? rows[row + 1][0] : pageIndex) : rows[Math.max(0, row - 1)][0];
  }
  return to === 'next' ? Math.min(last, pageIndex + 1) : to === 'previous' ? Math.max(0, pageIndex - 1) : to === 'first' ? 0 : last;
}

// The page size a fit works with: a spread is two pages and a gap wide.
export function fitSizeOf(size: { width: number; height: number }, mode: ViewMode, gap: number): { width: number; height: number } {
  return isTwoPage(mode) ? { width: 2 * size.width + gap, height: size.height } : size;
}

const kept = new Map<string, ViewMode>();

export const viewModeOf = (documentKey: string): ViewMode => kept.get(documentKey) ?? 'continuous';

// The view mode of a document (its path, else its id): continuous until
// the user picks another.
export function useViewMode(documentKey: string): [ViewMode, (mode: ViewMode) => void] {
  const [, redraw] = useState(0);
  const mode = viewModeOf(documentKey);
  const setMode = useCallback(
    (next: ViewMode) => {
      kept.set(documentKey, next);
      redraw((n) => n + 1);
    },
    [documentKey],
  );
  return [mode, setMode];
}
