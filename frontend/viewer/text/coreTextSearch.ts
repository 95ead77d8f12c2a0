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

// One box of an occurrence: its upright rectangle and, on a turned line,
// the box as it lies along that line (the four corners of a redaction
// mark's quadrilateral: its baseline's start and end, the top of its end
// and of its start), of which the rectangle is only the upright bounds.
export type SearchBox = Rect & { quad?: number[] };

// One occurrence within its page: the span it starts in, the boxes over its
// own characters (one per run of them on a line) and the text found.
export interface PageMatch {
  spanIndex: number;
  rects: SearchBox[];
  text: string;
}

const rectFrom = (raw: unknown): Rect => {
  const r = Array.isArray(raw) ? raw : [];
  return { x: Number(r[0]), y: Number(r[1]), width: Number(r[2]), height: Number(r[3]) };
};

// A rectangle with its turned box, when the answer gives eight numbers for it.
const boxFrom = (raw: unknown, quad: unknown): SearchBox => {
  const rect = rectFrom(raw);
  const corners = Array.isArray(quad) ? quad.map(Number) : [];
  return corners.length === 8 && corners.every(Number.isFinite) ? { ...rect, quad: corners } : rect;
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
      ? page.matches.map((m: { spanIndex?: unknown; rects?: unknown; quads?: unknown; text?: unknown }) => ({
          spanIndex: Number(m?.spanIndex ?? 0),
          rects: Array.isArray(m?.rects) ? m.rects.map((r: unknown, i: number) => boxFrom(r, Array.isArray(m.quads) ? m.quads[i] : undefined)) : [],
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
