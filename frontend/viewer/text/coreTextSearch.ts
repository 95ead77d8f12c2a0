// Search and the scanned-page scan, answered by the core a few pages at a
// time: it reads each page's text, finds the occurrences (with the boxes of
// their own characters) or counts the characters, and sends only that. The
// page never holds a page's spans for these, so searching a long document
// costs the page the results alone.
import { invokeCommand } from '../../engine/bridge';
import { sessionArgs } from '../../engine/nativeDocument';
import type { Rect, ViewerDocument } from '../../engine/types';

// What the user asked for.
export interface SearchNeedle {
  text: string;
  matchCase: boolean;
  wholeWords: boolean;
}

// One occurrence within its page: the span it starts in, the rectangles over
// its own characters (one per run of them on a line) and the text found.
export interface PageMatch {
  spanIndex: number;
  rects: Rect[];
  text: string;
}

const rectFrom = (raw: unknown): Rect => {
  const r = Array.isArray(raw) ? raw : [];
  return { x: Number(r[0]), y: Number(r[1]), width: Number(r[2]), height: Number(r[3]) };
};

// The occurrences on pages first..first+count-1 (fewer at the end of the
// document), one entry per page: its matches, or null for a page the core
// could not read.
export async function coreOccurrences(document: ViewerDocument, first: number, count: number, needle: SearchNeedle): Promise<(PageMatch[] | null)[]> {
  const answer = await invokeCommand<unknown>('find_text_occurrences', {
    query: needle.text,
    matchCase: needle.matchCase,
    wholeWords: needle.wholeWords,
    pageIndex: first,
    pageCount: count,
    ...sessionArgs(document.backendSession),
  });
  if (!Array.isArray(answer)) throw new Error('the occurrence list is not a list');
  return answer.map((page: { matches?: unknown }) =>
    Array.isArray(page?.matches)
      ? page.matches.map((m: { spanIndex?: unknown; rects?: unknown; text?: unknown }) => ({
          spanIndex: Number(m?.spanIndex ?? 0),
          rects: Array.isArray(m?.rects) ? m.rects.map(rectFrom) : [],
          text: String(m?.text ?? ''),
        }))
      : null,
  );
}

// The number of characters on pages first..first+count-1, null for a page
// the core could not read.
export async function coreCharacterCounts(document: ViewerDocument, first: number, count: number): Promise<(number | null)[]> {
  const answer = await invokeCommand<unknown>('count_page_characters', { pageIndex: first, pageCount: count, ...sessionArgs(document.backendSession) });
  if (!Array.isArray(answer)) throw new Error('the character counts are not a list');
  return answer.map((n) => (typeof n === 'number' ? n : null));
}
