// The page organiser's pure parts: ranges of a selection, moving a tile in the
// shown order, and selection with a Shift range from the anchor.

// The selected indices as sorted runs of consecutive pages, written 1-based
// as "a" or "a-b".
export function pageRanges(indices: Iterable<number>): string[] {
  const sorted = [...new Set([...indices].filter((i) => Number.isInteger(i) && i >= 0))].sort((a, b) => a - b);
  const out: string[] = [];
  let start = -1;
  let last = -1;
  for (const i of sorted) {
    if (start >= 0 && i === last + 1) {
      last = i;
      continue;
    }
    if (start >= 0) out.push(start === last ? `${start + 1}` : `${start + 1}-${last + 1}`);
    start = last = i;
  }
  if (start >= 0) out.push(start === last ? `${start + 1}` : `${start + 1}-${last + 1}`);
  return out;
}

export const plainOrder = (count: number): number[] => Array.from({ length: count }, (_, i) => i);

// Takes the tile at position `from` out of the shown order and puts it at
// position `to`.
export function moveTile(order: readonly number[], from: number, to: number): number[] {
  if (from === to || from < 0 || to < 0 || from >= order.length || to >= order.length) return [...order];
  const next = [...order];
  const [tile] = next.splice(from, 1);
  next.splice(to, 0, tile);
  return next;
}

export const isPlainOrder = (order: readonly number[]): boolean => order.every((p, i) => p === i);

export interface Selection {
  pages: ReadonlySet<number>;
  anchor: number | null;
}

export const EMPTY_SELECTION: Selection = { pages: new Set(), anchor: null };

// A click toggles the page and makes it the anchor; a click in range mode
// adds every page from the anchor to it and keeps the anchor.
export function clickPage(selection: Selection, page: number, rangeMode: boolean): Selection {
  if (rangeMode && selection.anchor !== null) {
    const pages = new Set(selection.pages);
    const [lo, hi] = selection.anchor <= page ? [selection.anchor, page] : [page, selection.anchor];
    for (let p = lo; p <= hi; p++) pages.add(p);
    return { pages, anchor: selection.anchor };
  }
  const pages = new Set(selection.pages);
  if (pages.has(page)) pages.delete(page);
  else pages.add(page);
  return { pages, anchor: page };
}

export const sortedPages = (selection: Selection): number[] => [...selection.pages].sort((a, b) => a - b);

// Batch deletion keeps at least one page.
export const canDeleteSelection = (selected: number, pageCount: number): boolean => selected > 0 && selected < pageCount;

export const fileNameOfPath = (path: string): string => path.split(/[/\\]/).pop() ?? path;

// The selection after the pages were put in `order` (the old indices in
// their new places): each selected page keeps its selection at its new index.
export function followOrder(selection: Selection, order: readonly number[]): Selection {
  const at = (page: number) => order.indexOf(page);
  const pages = new Set([...selection.pages].map(at).filter((i) => i >= 0));
  const anchor = selection.anchor === null ? null : at(selection.anchor);
  return { pages, anchor: anchor !== null && anchor >= 0 ? anchor : null };
}

// The selection without the pages at or past `count`; the same object when
// nothing is dropped.
export function keepPagesBelow(selection: Selection, count: number): Selection {
  const gone = [...selection.pages].some((p) => p >= count) || (selection.anchor !== null && selection.anchor >= count);
  if (!gone) return selection;
  const pages = new Set([...selection.pages].filter((p) => p < count));
  return { pages, anchor: selection.anchor !== null && selection.anchor < count ? selection.anchor : null };
}
