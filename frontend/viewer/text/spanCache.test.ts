import { beforeEach, describe, expect, it, test, vi } from 'vitest';

const asked: { command: string; args: Record<string, unknown> }[] = [];
let answers: Record<string, unknown> = {};
vi.mock('../../engine/bridge', () => ({
  invokeCommand: vi.fn(async (command: string, args: Record<string, unknown>) => {
    asked.push({ command, args });
    return answers[command];
  }),
}));
vi.mock('../../engine/NativePdfEngine', () => ({ rendersInCore: () => true }));

const { cachedPageSpans } = await import('./spanCache');
const { coreCharacterCounts, coreOccurrences } = await import('./coreTextSearch');
import { PageSpansCache } from './pageTextDigest';
import type { PdfEngine, ViewerDocument } from '../../engine/types';

const engine = {} as PdfEngine;
const doc = { id: 'doc_1_a', pages: [], backendSession: 7 } as unknown as ViewerDocument;
const rect = { x: 1, y: 2, width: 3, height: 4 };

beforeEach(() => {
  asked.length = 0;
});

describe('the core answers search and the scan with results only', () => {
  test('occurrences: the query and its options for the tab, each page its matches with their rectangles, null where unreadable', async () => {
    answers = {
      find_text_occurrences: [
        {
          pageIndex: 4,
          matches: [
            { spanIndex: 2, text: 'the manual', rects: [[34, 700, 18, 10], [10, 686, 36, 10]] },
            // On a turned line: each rectangle with the box along its line (a bad one left out).
            { spanIndex: 3, text: 'up', rects: [[90, 100, 10, 12], [1, 2, 3, 4]], quads: [[100, 100, 100, 112, 90, 112, 90, 100], [1, 'x']] },
          ],
        },
        { pageIndex: 5, matches: [] },
        { pageIndex: 6, error: 'bad page' },
      ],
    };
    expect(await coreOccurrences(doc, 4, 3, { text: 'The Manual', matchCase: true, wholeWords: false })).toEqual([
      [
        { spanIndex: 2, text: 'the manual', rects: [{ x: 34, y: 700, width: 18, height: 10 }, { x: 10, y: 686, width: 36, height: 10 }] },
        { spanIndex: 3, text: 'up', rects: [{ x: 90, y: 100, width: 10, height: 12, quad: [100, 100, 100, 112, 90, 112, 90, 100] }, { x: 1, y: 2, width: 3, height: 4 }] },
      ],
      [],
      null,
    ]);
    expect(asked).toEqual([{ command: 'find_text_occurrences', args: { query: 'The Manual', matchCase: true, wholeWords: false, pageIndex: 4, pageCount: 3, sessionId: 7 } }]);
  });

  test('character counts, null where unreadable; an answer that is no list fails', async () => {
    answers = { count_page_characters: [11, 0, null] };
    expect(await coreCharacterCounts(doc, 8, 3)).toEqual([11, 0, null]);
    expect(asked).toEqual([{ command: 'count_page_characters', args: { pageIndex: 8, pageCount: 3, sessionId: 7 } }]);
    answers = { count_page_characters: { not: 'a list' }, find_text_occurrences: 'no' };
    await expect(coreCharacterCounts(doc, 0, 1)).rejects.toThrow();
    await expect(coreOccurrences(doc, 0, 1, { text: 'x', matchCase: false, wholeWords: false })).rejects.toThrow();
  });
});

describe('the redaction count keeps the pages it read', () => {
  test('a page is read once per revision', async () => {
    answers = { get_page_text_spans: [{ text: 'Hello', x: 0, y: 0, width: 10, height: 10, charBounds: [] }] };
    expect(await cachedPageSpans(engine, doc, 0, 0)).toEqual([{ text: 'Hello', rect: { x: 0, y: 0, width: 10, height: 10 } }]);
    await cachedPageSpans(engine, doc, 0, 0);
    await cachedPageSpans(engine, doc, 0, 1);
    expect(asked.map((a) => a.command)).toEqual(['get_page_text_spans', 'get_page_text_spans']);
  });
});

describe('PageSpansCache', () => {
  it('keeps the most recently used pages within its budget and reads a dropped page again', async () => {
    // Each page: 2 × 100 bytes of text and 120 for its span.
    const cache = new PageSpansCache(700);
    const read = vi.fn(async () => [{ text: 'x'.repeat(100), rect }]);
    const get = (key: string) => cache.get(key, read);
    await get('a');
    await get('b');
    await get('a'); // the most recent now
    await get('c');
    await new Promise((r) => setTimeout(r, 0));
    expect(cache.heldBytes).toBe(640);
    expect(read).toHaveBeenCalledTimes(3);
    await get('a');
    expect(read).toHaveBeenCalledTimes(3);
    await get('b'); // dropped for c: read again
    expect(read).toHaveBeenCalledTimes(4);
    cache.forget('');
    expect(cache.size).toBe(0);
    expect(cache.heldBytes).toBe(0);
  });
});
