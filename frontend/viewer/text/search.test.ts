import { describe, expect, it, vi } from 'vitest';
import { scanForScannedPages } from './scannedPages';
import { nextIndex, prevIndex, searchDocument, type PagesMatcher } from './useTextSearch';
import type { PageMatch } from './coreTextSearch';

const rect = { x: 1, y: 2, width: 3, height: 4 };
const match = (text: string, spanIndex = 0): PageMatch => ({ spanIndex, text, rects: [rect] });

// A core double: page p holds the matches listed for it, 'fail' cannot be read.
const pages: Record<number, PageMatch[] | 'fail'> = {
  0: [match('INVOICE'), match('Invoice', 1), match('invoice', 1)],
  1: [match('Invoice')],
  2: 'fail',
  3: [],
  4: [match('invoice', 2)],
};
const core: PagesMatcher = async (first, count) => Array.from({ length: count }, (_v, k) => {
  const page = pages[first + k];
  return page === 'fail' || page === undefined ? null : page;
});

describe('searchDocument', () => {
  it('lists every occurrence in reading order, unreadable pages adding none', async () => {
    const results = await searchDocument(5, '  Invoice ', core, { chunk: 2 });
    expect(results.map((r) => [r.pageIndex, r.spanIndex, r.text])).toEqual([
      [0, 0, 'INVOICE'],
      [0, 1, 'Invoice'],
      [0, 1, 'invoice'],
      [1, 0, 'Invoice'],
      [4, 2, 'invoice'],
    ]);
    expect(results[0].rect).toEqual(rect);
  });

  it('asks for nothing when the query is only white space', async () => {
    const matcher = vi.fn(core);
    expect(await searchDocument(5, ' \u3000 ', matcher)).toEqual([]);
    expect(matcher).not.toHaveBeenCalled();
  });

  it('passes match case and whole words on, and asks chunk by chunk to the last page', async () => {
    const matcher = vi.fn(core);
    await searchDocument(10, { text: 'Tk', matchCase: true, wholeWords: true }, matcher, { chunk: 4 });
    expect(matcher.mock.calls.map(([first, count, needle]) => [first, count, needle.matchCase, needle.wholeWords])).toEqual([
      [0, 4, true, true],
      [4, 4, true, true],
      [8, 2, true, true],
    ]);
  });

  it('keeps a bounded number of chunks under way and the results in page order when answers come back out of order', async () => {
    const pending: { resolve: () => void }[] = [];
    let inFlight = 0;
    let most = 0;
    const asked: number[] = [];
    const slow: PagesMatcher = (first, count) =>
      new Promise((resolve, reject) => {
        asked.push(first);
        most = Math.max(most, ++inFlight);
        pending.push({
          resolve: () => {
            inFlight--;
            if (first === 4) reject(new Error('the document went away'));
            else resolve(Array.from({ length: count }, (_v, k) => [match(`word ${first + k}`)]));
          },
        });
      });
    const search = searchDocument(10, 'word', slow, { chunk: 2, ahead: 3 });
    // Answer the newest request first, every time.
    while (asked.length < 5 || pending.length > 0) {
      await new Promise((r) => setTimeout(r, 0));
      pending.pop()?.resolve();
    }
    const results = await search;
    expect(most).toBeLessThanOrEqual(3);
    expect(asked).toEqual([0, 2, 4, 6, 8]);
    expect(results.map((r) => r.pageIndex)).toEqual([0, 1, 2, 3, 6, 7, 8, 9]);
  });

  it('hears the first results before the last page is read, and stops when told to, also after a chunk without results', async () => {
    const heard: number[] = [];
    let read = 0;
    let stop = false;
    const matcher: PagesMatcher = async (first, count) => {
      read += count;
      return Array.from({ length: count }, (_v, k) => (first + k === 0 ? [match('hit')] : []));
    };
    const results = await searchDocument(100, 'hit', matcher, {
      chunk: 4,
      ahead: 2,
      onResults: (soFar) => {
        heard.push(soFar.length);
        stop = true;
      },
      stopped: () => stop && read > 8,
    });
    expect(heard).toEqual([1]);
    expect(results).toHaveLength(1);
    // The first chunk, the one under way beside it and the one asked after it.
    expect(read).toBe(12);
  });

  it.each([
    [2, 3, 0],
    [0, 3, 1],
    [-1, 3, 0],
    [0, 0, -1],
  ])('next from %i of %i is %i', (active, count, next) => expect(nextIndex(active, count)).toBe(next));
  it('previous wraps to the last', () => expect(prevIndex(0, 3)).toBe(2));
});

describe('scanForScannedPages', () => {
  const hooks = (chars: number, order: string[], extra: { fail?: number[]; unreadable?: number[] } = {}) => ({
    waitForFirstPaint: vi.fn(async () => void order.push('first_paint')),
    whenIdle: vi.fn(async () => void order.push('idle')),
    charactersOf: vi.fn(async (first: number, count: number) => {
      order.push(`count ${first}+${count}`);
      if (extra.fail?.includes(first)) throw new Error('no');
      return Array.from({ length: count }, (_v, k) => (extra.unreadable?.includes(first + k) ? null : chars));
    }),
    cancelled: () => false,
  });

  it.each([
    [11, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]],
    [12, []],
  ])('pages of %i characters each give %j', async (chars, scanned) => {
    const order: string[] = [];
    expect(await scanForScannedPages(10, hooks(chars, order))).toEqual(scanned);
    // The first paint, then batches of eight, each after an idle moment.
    expect(order).toEqual(['first_paint', 'idle', 'count 0+8', 'idle', 'count 8+2']);
  });

  it('pages deleted while the scan runs are not asked for', async () => {
    // 20 pages, 9 of them deleted after the first batch was read.
    const order: string[] = [];
    let count = 20;
    const h = { ...hooks(40, order, { unreadable: [10] }), pageCount: () => count };
    h.charactersOf.mockImplementationOnce(async (first: number, n: number) => {
      order.push(`count ${first}+${n}`);
      count = 11;
      return Array.from({ length: n }, () => 40);
    });
    expect(await scanForScannedPages(20, h)).toEqual([10]);
    expect(order.filter((o) => o.startsWith('count'))).toEqual(['count 0+8', 'count 8+3']);
  });

  it('a page or a batch that cannot be read counts as no text; a stopped scan publishes nothing', async () => {
    expect(await scanForScannedPages(10, hooks(40, [], { unreadable: [1] }))).toEqual([1]);
    expect(await scanForScannedPages(10, hooks(40, [], { fail: [8] }))).toEqual([8, 9]);
    let stop = false;
    const h = { ...hooks(40, []), cancelled: () => stop };
    h.whenIdle = vi.fn(async () => void (stop = true));
    expect(await scanForScannedPages(20, h)).toBeNull();
  });
});
