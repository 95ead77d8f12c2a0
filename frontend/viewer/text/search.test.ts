import { describe, expect, it, vi } from 'vitest';
import { scanForScannedPages } from './scannedPages';
import { characterCount } from './pageTextDigest';
import { matchesFrom, nextIndex, prevIndex, searchDocument } from './useTextSearch';

const rect = { x: 1, y: 2, width: 3, height: 4 };
const pages: Record<number, string[] | 'fail'> = {
  0: ['INVOICE NO. 12', 'Invoice and invoice again'],
  1: ['Inv', 'oice split over two spans'],
  2: 'fail',
  3: ['informa>on desk', 'nothing'],
};
const spansOf = async (p: number) => {
  const page = pages[p];
  if (page === 'fail') throw new Error('unreadable');
  return page.map((text) => ({ text, rect }));
};

describe('searchDocument', () => {
  it('finds every occurrence case-insensitively, also over two spans, skipping unreadable pages', async () => {
    const results = await searchDocument(4, '  Invoice ', matchesFrom(spansOf));
    expect(results.map((r) => [r.pageIndex, r.spanIndex, r.text])).toEqual([
      [0, 0, 'INVOICE'],
      [0, 1, 'Invoice'],
      [0, 1, 'invoice'],
      [1, 0, 'Invoice'],
    ]);
  });

  it('matches the repaired text', async () => {
    expect((await searchDocument(4, 'information', matchesFrom(spansOf))).map((r) => r.text)).toEqual(['informa>on']);
    expect(await searchDocument(4, '   ', matchesFrom(spansOf))).toEqual([]);
  });

  it('reads a few pages ahead, never more, and keeps the results in page order when answers come back out of order', async () => {
    const pending: { page: number; resolve: () => void }[] = [];
    let inFlight = 0;
    let most = 0;
    const asked: number[] = [];
    const slow = (p: number) =>
      new Promise<{ text: string; rect: typeof rect }[]>((resolve, reject) => {
        asked.push(p);
        most = Math.max(most, ++inFlight);
        pending.push({
          page: p,
          resolve: () => {
            inFlight--;
            if (p === 5) reject(new Error('unreadable'));
            else resolve([{ text: `word ${p}`, rect }, { text: 'other', rect }]);
          },
        });
      });
    const search = searchDocument(10, 'word', matchesFrom(slow), 3);
    // Answer the newest request first, every time.
    while (asked.length < 10 || pending.length > 0) {
      await new Promise((r) => setTimeout(r, 0));
      pending.pop()?.resolve();
    }
    const results = await search;
    expect(most).toBeLessThanOrEqual(3);
    expect(asked).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect(results.map((r) => r.pageIndex)).toEqual([0, 1, 2, 3, 4, 6, 7, 8, 9]);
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
  const hooks = (chars: number, order: string[], extra: { fail?: number[] } = {}) => ({
    waitForFirstPaint: vi.fn(async () => void order.push('first_paint')),
    whenIdle: vi.fn(async () => void order.push('idle')),
    charactersOf: vi.fn(async (p: number) => {
      order.push(`spans ${p}`);
      if (extra.fail?.includes(p)) throw new Error('no');
      return characterCount([{ text: 'x'.repeat(chars - 1) }, { text: 'y' }]);
    }),
    cancelled: () => false,
  });

  it.each([
    [11, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]],
    [12, []],
  ])('pages of %i characters each give %j', async (chars, scanned) => {
    const order: string[] = [];
    expect(await scanForScannedPages(10, hooks(chars, order))).toEqual(scanned);
    expect(order.indexOf('first_paint')).toBe(0);
    // Batches of eight, each after an idle moment.
    expect(order.filter((o) => o === 'idle')).toHaveLength(2);
    expect(order.indexOf('spans 8')).toBeGreaterThan(order.lastIndexOf('idle'));
  });

  it('a failed read counts as no text; a stopped scan publishes nothing', async () => {
    expect(await scanForScannedPages(3, hooks(40, [], { fail: [1] }))).toEqual([1]);
    let stop = false;
    const h = { ...hooks(40, []), cancelled: () => stop };
    h.whenIdle = vi.fn(async () => void (stop = true));
    expect(await scanForScannedPages(20, h)).toBeNull();
  });
});
