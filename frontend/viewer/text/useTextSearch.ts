// Searches the whole document in the core, a few pages at a time, for every
// occurrence of the query in the repaired text (case-insensitively unless
// asked otherwise), each with the boxes of its own characters; the results
// are shown as they come, page by page in reading order.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { PdfEngine, Rect, ViewerDocument } from '../../engine/types';
import { beginForegroundWork } from '../../app/foregroundWork';
import { coreOccurrences, type PageMatch, type SearchBox, type SearchNeedle } from './coreTextSearch';

export type { PageMatch, SearchBox, SearchNeedle } from './coreTextSearch';
import { emptyList } from '../../app/emptyState';

export interface SearchResult {
  pageIndex: number;
  // The first of `rects`: where the occurrence starts.
  rect: Rect;
  // One box per run of its characters on a line.
  rects: SearchBox[];
  text: string;
  spanIndex: number;
}

export interface SearchOptions {
  matchCase: boolean;
  wholeWords: boolean;
}

// The occurrences on pages first..first+count-1, one entry per page (null for
// a page that cannot be read).
export type PagesMatcher = (first: number, count: number, needle: SearchNeedle) => Promise<(PageMatch[] | null)[]>;

// Pages asked for in one command: few, so that the first pages' results come
// at once and a changed query stops the search within a few pages.
export const SEARCH_CHUNK_PAGES = 4;
// Commands kept under way ahead of the pages being published: the core reads
// them side by side on its blocking pool while the answers before them come.
export const SEARCH_CHUNKS_AHEAD = 6;
// Pages under way at a time.
export const SEARCH_READ_AHEAD = SEARCH_CHUNK_PAGES * SEARCH_CHUNKS_AHEAD;

const toResults = (pageIndex: number, matches: PageMatch[]): SearchResult[] =>
  matches.map((m) => ({ pageIndex, rect: m.rects[0] ?? { x: 0, y: 0, width: 0, height: 0 }, rects: m.rects, text: m.text, spanIndex: m.spanIndex }));

export interface SearchRun {
  chunk?: number;
  ahead?: number;
  // Hears the results found so far whenever a chunk of pages added some, so
  // that the first one can be shown before the last page is read.
  onResults?(resultsSoFar: SearchResult[]): void;
  // Asked after every chunk: true stops the search (a newer query, another
  // document), whether or not the chunk found anything.
  stopped?(): boolean;
}

// Every occurrence in reading order, pages that cannot be read adding none.
export async function searchDocument(pageCount: number, query: string | SearchNeedle, matchesOf: PagesMatcher, run: SearchRun = {}): Promise<SearchResult[]> {
  const needle: SearchNeedle = typeof query === 'string' ? { text: query, matchCase: false, wholeWords: false } : query;
  if (needle.text.trim() === '') return [];
  const chunk = Math.max(1, run.chunk ?? SEARCH_CHUNK_PAGES);
  const ahead = Math.max(1, run.ahead ?? SEARCH_CHUNKS_AHEAD);
  const read = (first: number, count: number) => matchesOf(first, count, needle).catch(() => [] as (PageMatch[] | null)[]);
  const underWay = new Map<number, ReturnType<typeof read>>();
  let asked = 0;
  const results: SearchResult[] = [];
  for (let first = 0; first < pageCount; first += chunk) {
    while (asked < pageCount && asked < first + chunk * ahead) {
      underWay.set(asked, read(asked, Math.min(chunk, pageCount - asked)));
      asked += chunk;
    }
    const pages = await underWay.get(first);
    underWay.delete(first);
    if (run.stopped?.()) break;
    let added = false;
    for (let k = 0; k < Math.min(chunk, pageCount - first); k++) {
      const matches = pages?.[k];
      if (!matches || matches.length === 0) continue;
      results.push(...toResults(first + k, matches));
      added = true;
    }
    if (added) run.onResults?.(results);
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
  pageSearchHighlights: SearchBox[];
  pageSearchHighlightOwners: number[];
  activeSearchHighlightIdx: number;
  // Grows whenever a result is made active, so the page can bring it into view.
  searchReveal: number;
}

export function useTextSearch(
  engine: PdfEngine | null,
  document: ViewerDocument | null,
  pageIndex: number,
  goToPage: (page: number, behavior?: ScrollBehavior) => void,
): TextSearch {
  const [isSearchOpen, setIsSearchOpen] = useState(false);
  const [searchQuery, setSearchQuery] = useState('');
  const [searchOptions, setSearchOptionsState] = useState<SearchOptions>({ matchCase: false, wholeWords: false });
  const [searchResults, setSearchResults] = useState<SearchResult[]>([]);
  const [activeSearchResultIdx, setActiveSearchResultIdx] = useState(-1);
  const [searching, setSearching] = useState(false);
  const [searchReveal, setSearchReveal] = useState(0);
  const generation = useRef(0);
  const latest = useRef({ engine, document, searchResults, activeSearchResultIdx, goToPage, pageIndex, searchQuery, searchOptions });
  latest.current = { engine, document, searchResults, activeSearchResultIdx, goToPage, pageIndex, searchQuery, searchOptions };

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
    // At once: the result is then centred on its page, and a smooth jump
    // across many pages still under way would carry the view past it.
    if (result.pageIndex !== latest.current.pageIndex) latest.current.goToPage(result.pageIndex, 'instant');
    setSearchReveal((n) => n + 1);
  }, []);

  const runSearch = useCallback(
    async (query: string, options?: SearchOptions) => {
      const { engine: e, document: d } = latest.current;
      if (!e || !d) return;
      const own = ++generation.current;
      const needle: SearchNeedle = { text: query, ...(options ?? latest.current.searchOptions) };
      if (needle.text.trim() === '') {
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
        results = await searchDocument(d.pages.length, needle, (first, count, n) => coreOccurrences(d, first, count, n), {
          // A newer query, or another document: this one stops and publishes nothing.
          stopped: () => generation.current !== own || latest.current.document?.id !== d.id,
          onResults: (soFar) => {
            if (shown === 0 || Date.now() - lastPublish >= PUBLISH_EVERY_MS) publish(soFar);
          },
        });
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
    const rects: SearchBox[] = [];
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
