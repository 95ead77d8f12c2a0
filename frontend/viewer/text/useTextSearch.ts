// Searches the whole document on this side: the spans of every page, one page
// after the other, matched case-insensitively against the repaired text.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { PdfEngine, Rect, ViewerDocument } from '../../engine/types';
import { beginForegroundWork } from '../../app/foregroundWork';
import { spanMatches, type LightSpan, type PageMatch } from './pageTextDigest';
import { pageMatches } from './spanCache';

export interface SearchResult {
  pageIndex: number;
  rect: Rect;
  text: string;
  spanIndex: number;
}

// The results within one page for a needle (the query trimmed and
// lower-cased), or null for a page that cannot be read.
type PageMatcher = (pageIndex: number, needle: string) => Promise<PageMatch[] | null>;

// A matcher over a page's spans.
export const matchesFrom =
  (spansOf: (pageIndex: number) => Promise<LightSpan[] | null>): PageMatcher =>
  async (pageIndex, needle) => {
    const spans = await spansOf(pageIndex);
    return spans ? spanMatches(spans, needle) : null;
  };

// Page reads kept under way ahead of the page being matched. Each read is
// still one command for one page, and pages are matched in order; keeping
// several under way means the core extracts and writes the next pages (side
// by side on its blocking pool) while this side parses and matches the
// current one, instead of waiting for each answer before asking for the
// next page. The browser sends six at a time to the loopback bridge and
// queues the rest; more than six are asked for so that pages whose text is
// already kept (by the scan or an earlier query) do not hold a place that a
// page still to be read from the core could use.
export const SEARCH_READ_AHEAD = 24;

// One result per span whose text holds the query; pages that cannot be read add none.
export async function searchDocument(pageCount: number, query: string, matchesOf: PageMatcher, readAhead = SEARCH_READ_AHEAD): Promise<SearchResult[]> {
  const needle = query.trim().toLowerCase();
  if (needle === '') return [];
  const read = async (pageIndex: number) => {
    try {
      return await matchesOf(pageIndex, needle);
    } catch {
      return null;
    }
  };
  const underWay = new Map<number, ReturnType<typeof read>>();
  let asked = 0;
  const results: SearchResult[] = [];
  for (let pageIndex = 0; pageIndex < pageCount; pageIndex++) {
    for (; asked < pageCount && asked < pageIndex + Math.max(1, readAhead); asked++) underWay.set(asked, read(asked));
    const matches = await underWay.get(pageIndex);
    underWay.delete(pageIndex);
    for (const m of matches ?? []) results.push({ pageIndex, rect: m.rect, text: m.text, spanIndex: m.spanIndex });
  }
  return results;
}

export const nextIndex = (active: number, count: number) => (count === 0 ? -1 : active + 1 >= count ? 0 : active + 1);
export const prevIndex = (active: number, count: number) => (count === 0 ? -1 : active - 1 < 0 ? count - 1 : active - 1);

export interface TextSearch {
  isSearchOpen: boolean;
  setIsSearchOpen(open: boolean): void;
  searchQuery: string;
  setSearchQuery(query: string): void;
  searchResults: SearchResult[];
  activeSearchResultIdx: number;
  setActiveSearchResultIdx(index: number): void;
  clearSearch(): void;
  runSearch(query: string): Promise<void>;
  nextSearchResult(): void;
  prevSearchResult(): void;
  pageSearchHighlights: Rect[];
  activeSearchHighlightIdx: number;
}

export function useTextSearch(
  engine: PdfEngine | null,
  document: ViewerDocument | null,
  pageIndex: number,
  goToPage: (page: number) => void,
  revisionOf: (page: number) => number = () => 0,
): TextSearch {
  const [isSearchOpen, setIsSearchOpen] = useState(false);
  const [searchQuery, setSearchQuery] = useState('');
  const [searchResults, setSearchResults] = useState<SearchResult[]>([]);
  const [activeSearchResultIdx, setActiveSearchResultIdx] = useState(-1);
  const latest = useRef({ engine, document, searchResults, activeSearchResultIdx, goToPage, revisionOf });
  latest.current = { engine, document, searchResults, activeSearchResultIdx, goToPage, revisionOf };

  const clearSearch = useCallback(() => {
    setSearchQuery('');
    setSearchResults([]);
    setActiveSearchResultIdx(-1);
  }, []);

  // Results go with the document.
  const documentId = document?.id ?? null;
  useEffect(() => {
    clearSearch();
    setIsSearchOpen(false);
  }, [documentId, clearSearch]);

  const runSearch = useCallback(async (query: string) => {
    const { engine: e, document: d } = latest.current;
    if (!e || !d) return;
    if (query.trim() === '') {
      setSearchResults([]);
      setActiveSearchResultIdx(-1);
      return;
    }
    // The user waits for this one: thumbnails and the scan hold back meanwhile.
    const end = beginForegroundWork();
    let results: SearchResult[];
    try {
      results = await searchDocument(d.pages.length, query, (page, needle) => pageMatches(e, d, page, latest.current.revisionOf(page), needle));
    } finally {
      end();
    }
    if (latest.current.document?.id !== d.id) return;
    setSearchResults(results);
    setActiveSearchResultIdx(results.length > 0 ? 0 : -1);
  }, []);

  const move = useCallback((step: typeof nextIndex) => {
    const { searchResults: results, activeSearchResultIdx: active } = latest.current;
    if (results.length === 0) return;
    const next = step(active, results.length);
    setActiveSearchResultIdx(next);
    latest.current.goToPage(results[next].pageIndex);
  }, []);
  const nextSearchResult = useCallback(() => move(nextIndex), [move]);
  const prevSearchResult = useCallback(() => move(prevIndex), [move]);

  const { pageSearchHighlights, activeSearchHighlightIdx } = useMemo(() => {
    const onPage = searchResults.filter((r) => r.pageIndex === pageIndex);
    const active = searchResults[activeSearchResultIdx];
    const at = active && active.pageIndex === pageIndex ? onPage.findIndex((r) => r.spanIndex === active.spanIndex) : -1;
    return { pageSearchHighlights: onPage.map((r) => r.rect), activeSearchHighlightIdx: at };
  }, [searchResults, activeSearchResultIdx, pageIndex]);

  return {
    isSearchOpen,
    setIsSearchOpen,
    searchQuery,
    setSearchQuery,
    searchResults,
    activeSearchResultIdx,
    setActiveSearchResultIdx,
    clearSearch,
    runSearch,
    nextSearchResult,
    prevSearchResult,
    pageSearchHighlights,
    activeSearchHighlightIdx,
  };
}
