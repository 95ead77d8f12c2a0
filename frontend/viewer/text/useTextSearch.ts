// Searches the whole document on this side: the spans of every page, one page
// after the other, for every occurrence of the query in the repaired text
// (case-insensitively unless asked otherwise), each with the boxes of its own
// characters.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { PdfEngine, Rect, ViewerDocument } from '../../engine/types';
import { beginForegroundWork } from '../../app/foregroundWork';
import { normalisedNeedle, pageOccurrences, type LightSpan, type PageMatch, type SearchNeedle } from './pageTextDigest';
import { pageMatches } from './spanCache';
import { emptyList } from '../../app/emptyState';

export interface SearchResult {
  pageIndex: number;
  // The first of `rects`: where the occurrence starts.
  rect: Rect;
  // One rectangle per span the occurrence runs through.
  rects: Rect[];
  text: string;
  spanIndex: number;
}

export interface SearchOptions {
  matchCase: boolean;
  wholeWords: boolean;
}

// The occurrences within one page, or null for a page that cannot be read.
type PageMatcher = (pageIndex: number, needle: SearchNeedle) => Promise<PageMatch[] | null>;

// A matcher over a page's spans.
export const matchesFrom =
  (spansOf: (pageIndex: number) => Promise<LightSpan[] | null>): PageMatcher =>
  async (pageIndex, needle) => {
    const spans = await spansOf(pageIndex);
    return spans ? pageOccurrences(spans, needle) : null;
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

const toResults = (pageIndex: number, matches: PageMatch[]): SearchResult[] =>
  matches.map((m) => ({ pageIndex, rect: m.rects[0] ?? { x: 0, y: 0, width: 0, height: 0 }, rects: m.rects, text: m.text, spanIndex: m.spanIndex }));

// Every occurrence in reading order, pages that cannot be read adding none.
// `onPage` hears the results found so far after every page that added some,
// so that the first one can be shown before the last page is read; it may
// answer false to stop the search.
export async function searchDocument(
  pageCount: number,
  query: string | SearchNeedle,
  matchesOf: PageMatcher,
  readAhead = SEARCH_READ_AHEAD,
  onPage?: (resultsSoFar: SearchResult[]) => boolean | void,
): Promise<SearchResult[]> {
  const needle: SearchNeedle = typeof query === 'string' ? { text: query, matchCase: false, wholeWords: false } : query;
  if (normalisedNeedle(needle) === '') return [];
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
    if (matches && matches.length > 0) {
      results.push(...toResults(pageIndex, matches));
      if (onPage && onPage(results) === false) break;
    }
  }
  return results;
}

export const nextIndex = (active: number, count: number) => (count === 0 ? -1 : active + 1 >= count ? 0 : active + 1);
export const prevIndex = (active: number, count: number) => (count === 0 ? -1 : active - 1 < 0 ? count - 1 : active - 1);

// Partial results are shown at most this often while a search runs.
const PUBLISH_EVERY_MS = 150;

export interface TextSearch {
  isSearchOpen: boolean;
  setIsSearchOpen(open: boolean): void;
  searchQuery: string;
  setSearchQuery(query: string): void;
  searchOptions: SearchOptions;
  setSearchOptions(options: SearchOptions): void;
  // True while pages are still being read for the current query.
  searching: boolean;
  searchResults: SearchResult[];
  activeSearchResultIdx: number;
  setActiveSearchResultIdx(index: number): void;
  clearSearch(): void;
  runSearch(query: string, options?: SearchOptions): Promise<void>;
  nextSearchResult(): void;
  prevSearchResult(): void;
  // The rectangles of the results on the current page, and for each the
  // position of its result among them.
  pageSearchHighlights: Rect[];
  pageSearchHighlightOwners: number[];
  activeSearchHighlightIdx: number;
  // Grows whenever a result is made active, so the page can bring it into view.
  searchReveal: number;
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
  const [searchOptions, setSearchOptionsState] = useState<SearchOptions>({ matchCase: false, wholeWords: false });
  const [searchResults, setSearchResults] = useState<SearchResult[]>([]);
  const [activeSearchResultIdx, setActiveSearchResultIdx] = useState(-1);
  const [searching, setSearching] = useState(false);
  const [searchReveal, setSearchReveal] = useState(0);
  const generation = useRef(0);
  const latest = useRef({ engine, document, searchResults, activeSearchResultIdx, goToPage, revisionOf, pageIndex, searchQuery, searchOptions });
  latest.current = { engine, document, searchResults, activeSearchResultIdx, goToPage, revisionOf, pageIndex, searchQuery, searchOptions };

  const clearSearch = useCallback(() => {
    generation.current++;
    setSearchQuery('');
    setSearchResults(emptyList);
    setActiveSearchResultIdx(-1);
    setSearching(false);
  }, []);

  // Results go with the document.
  const documentId = document?.id ?? null;
  useEffect(() => {
    clearSearch();
    setIsSearchOpen(false);
  }, [documentId, clearSearch]);

  const show = useCallback((result: SearchResult | undefined) => {
    if (!result) return;
    if (result.pageIndex !== latest.current.pageIndex) latest.current.goToPage(result.pageIndex);
    setSearchReveal((n) => n + 1);
  }, []);

  const runSearch = useCallback(
    async (query: string, options?: SearchOptions) => {
      const { engine: e, document: d } = latest.current;
      if (!e || !d) return;
      const own = ++generation.current;
      const needle: SearchNeedle = { text: query, ...(options ?? latest.current.searchOptions) };
      if (normalisedNeedle(needle) === '') {
        setSearchResults([]);
        setActiveSearchResultIdx(-1);
        setSearching(false);
        return;
      }
      setSearching(true);
      // The user waits for this one: thumbnails and the scan hold back meanwhile.
      const end = beginForegroundWork();
      let shown = 0;
      let lastPublish = 0;
      const publish = (results: SearchResult[]) => {
        setSearchResults(results.slice());
        if (shown === 0 && results.length > 0) {
          // The first occurrence is shown as soon as it is found.
          setActiveSearchResultIdx(0);
          show(results[0]);
        }
        shown = results.length;
        lastPublish = Date.now();
      };
      let results: SearchResult[];
      try {
        results = await searchDocument(
          d.pages.length,
          needle,
          (page, n) => pageMatches(e, d, page, latest.current.revisionOf(page), n),
          SEARCH_READ_AHEAD,
          (soFar) => {
            // A newer query, or another document: this one stops and publishes nothing.
            if (generation.current !== own || latest.current.document?.id !== d.id) return false;
            if (shown === 0 || Date.now() - lastPublish >= PUBLISH_EVERY_MS) publish(soFar);
          },
        );
      } finally {
        end();
      }
      if (generation.current !== own || latest.current.document?.id !== d.id) return;
      setSearching(false);
      if (results.length === 0) {
        setSearchResults([]);
        setActiveSearchResultIdx(-1);
        return;
      }
      publish(results);
    },
    [show],
  );

  const setSearchOptions = useCallback(
    (options: SearchOptions) => {
      setSearchOptionsState(options);
      const query = latest.current.searchQuery;
      if (query.trim() !== '') void runSearch(query, options);
    },
    [runSearch],
  );

  const move = useCallback(
    (step: typeof nextIndex) => {
      const { searchResults: results, activeSearchResultIdx: active } = latest.current;
      if (results.length === 0) return;
      const next = step(active, results.length);
      setActiveSearchResultIdx(next);
      show(results[next]);
    },
    [show],
  );
  const nextSearchResult = useCallback(() => move(nextIndex), [move]);
  const prevSearchResult = useCallback(() => move(prevIndex), [move]);

  const { pageSearchHighlights, pageSearchHighlightOwners, activeSearchHighlightIdx } = useMemo(() => {
    const rects: Rect[] = [];
    const owners: number[] = [];
    let at = -1;
    let position = 0;
    searchResults.forEach((r, i) => {
      if (r.pageIndex !== pageIndex) return;
      if (i === activeSearchResultIdx) at = position;
      for (const rect of r.rects) {
        rects.push(rect);
        owners.push(position);
      }
      position++;
    });
    return { pageSearchHighlights: rects, pageSearchHighlightOwners: owners, activeSearchHighlightIdx: at };
  }, [searchResults, activeSearchResultIdx, pageIndex]);

  return {
    isSearchOpen,
    setIsSearchOpen,
    searchQuery,
    setSearchQuery,
    searchOptions,
    setSearchOptions,
    searching,
    searchResults,
    activeSearchResultIdx,
    setActiveSearchResultIdx,
    clearSearch,
    runSearch,
    nextSearchResult,
    prevSearchResult,
    pageSearchHighlights,
    pageSearchHighlightOwners,
    activeSearchHighlightIdx,
    searchReveal,
  };
}
