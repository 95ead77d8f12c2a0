// Per-page change counters: a view that shows a page redraws it whenever the
// page's revision key changes.

export interface PageRevisions {
  all: number;
  pages: Record<number, number>;
}

export const INITIAL_REVISIONS: PageRevisions = { all: 0, pages: {} };

export function bumpAll(r: PageRevisions): PageRevisions {
  return { all: r.all + 1, pages: {} };
}

const isPageIndex = (p: unknown): p is number => typeof p === 'number' && Number.isInteger(p) && p >= 0;

export function bumpPages(r: PageRevisions, pages: readonly unknown[]): PageRevisions {
  const valid = pages.filter(isPageIndex);
  if (valid.length === 0) return bumpAll(r);
  const next = { ...r.pages };
  for (const p of new Set(valid)) next[p] = (next[p] ?? 0) + 1;
  return { all: r.all, pages: next };
}

export function revisionKey(r: PageRevisions, page: number): number {
  return r.all * 1_000_000 + (r.pages[page] ?? 0);
}

// Pages whose counters differ, or none when the whole document changed.
export function changedPages(old: PageRevisions, now: PageRevisions): number[] | null {
  if (old.all !== now.all) return null;
  const out = new Set<number>();
  for (const [k, v] of Object.entries(now.pages)) if (old.pages[Number(k)] !== v) out.add(Number(k));
  for (const k of Object.keys(old.pages)) if (!(Number(k) in now.pages)) out.add(Number(k));
  return [...out].sort((a, b) => a - b);
}
