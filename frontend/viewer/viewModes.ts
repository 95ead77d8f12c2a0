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
