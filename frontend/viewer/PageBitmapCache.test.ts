import { describe, expect, it } from 'vitest';
import { PageBitmapCache, renderKey } from './PageBitmapCache';

const MiB = 1024 * 1024;

function bitmap(bytes: number) {
  const b = { width: bytes / 4, height: 1, closed: false, close: () => void (b.closed = true) };
  return b;
}

const docA = 'doc_1700000000000_abcdefghi';
const docB = 'doc_1700000000001_jklmnopqr';

describe('PageBitmapCache', () => {
  it('a second document empties the first one at its first bitmap', () => {
    const cache = new PageBitmapCache();
    const a0 = bitmap(1000);
    const a1 = bitmap(1000);
    cache.set(renderKey(docA, 0, 0, 1), a0);
    cache.set(renderKey(docA, 0, 1, 1), a1);
    const b0 = bitmap(1000);
    cache.set(renderKey(docB, 0, 0, 1), b0);
    expect(cache.keys()).toEqual([renderKey(docB, 0, 0, 1)]);
    expect([a0.closed, a1.closed, b0.closed]).toEqual([true, true, false]);
    expect(cache.bytes).toBe(1000);
  });

  it('two 150 MiB pages keep one; a single 300 MiB page stays cached', () => {
    const cache = new PageBitmapCache();
    const first = bitmap(150 * MiB);
    const second = bitmap(150 * MiB);
    cache.set(renderKey(docA, 0, 0, 4), first);
    cache.set(renderKey(docA, 0, 1, 4), second);
    expect(cache.keys()).toEqual([renderKey(docA, 0, 1, 4)]);
    expect(first.closed).toBe(true);

    const huge = bitmap(300 * MiB);
    cache.set(renderKey(docA, 0, 2, 8), huge);
    expect(cache.keys()).toEqual([renderKey(docA, 0, 2, 8)]);
    expect(huge.closed).toBe(false);
    expect(cache.bytes).toBe(300 * MiB);
  });

  it('get moves a key to the recent end, so the other one is evicted', () => {
    const cache = new PageBitmapCache(3000);
    cache.set(renderKey(docA, 0, 0, 1), bitmap(1000));
    cache.set(renderKey(docA, 0, 1, 1), bitmap(1000));
    cache.get(renderKey(docA, 0, 0, 1));
    cache.set(renderKey(docA, 0, 2, 1), bitmap(2000));
    expect(cache.keys()).toEqual([renderKey(docA, 0, 0, 1), renderKey(docA, 0, 2, 1)]);
  });

  it('replacing a key closes the old bitmap and keeps the byte count right', () => {
    const cache = new PageBitmapCache();
    const old = bitmap(4000);
    cache.set('k_1_2_0_1', old);
    cache.set('k_1_2_0_1', bitmap(1000));
    expect(old.closed).toBe(true);
    expect(cache.bytes).toBe(1000);
    cache.clear();
    expect([cache.size, cache.bytes]).toEqual([0, 0]);
  });
});

describe('pages away from the view', () => {
  it('keeps those near the view and prefetched ones not read yet; the rest only within the spare budget', () => {
    const cache = new PageBitmapCache(100 * MiB, 10 * MiB);
    const near = new Set<number>();
    cache.setNearView((key) => near.has(Number(key.split('_').at(-2))));
    const bitmaps = Array.from({ length: 8 }, () => bitmap(4 * MiB));
    // A reader going forward: each page is read, and shown while it is near.
    for (let page = 0; page < 6; page++) {
      near.add(page);
      cache.set(renderKey(docA, 0, page, 1), bitmaps[page]);
      cache.get(renderKey(docA, 0, page, 1));
      near.delete(page - 2);
      cache.trimAway();
    }
    // Pages 4 and 5 are near; of 0-3 the two most recent fit in 10 MiB.
    expect(cache.keys()).toEqual([2, 3, 4, 5].map((p) => renderKey(docA, 0, p, 1)));
    expect(bitmaps.slice(0, 6).map((b) => b.closed)).toEqual([true, true, false, false, false, false]);
    // A prefetched page nobody read yet stays, though away from the view.
    cache.set(renderKey(docA, 0, 7, 1), bitmaps[7]);
    near.clear();
    cache.trimAway();
    expect(cache.keys()).toEqual([4, 5, 7].map((p) => renderKey(docA, 0, p, 1)));
    expect(cache.bytes).toBe(12 * MiB);
  });
});

describe('pages out of reach', () => {
  it('go after a jump, read or not, though they fit in the spare budget; those within reach stay', () => {
    const cache = new PageBitmapCache(100 * MiB, 10 * MiB);
    let at = 300;
    const page = (key: string) => Number(key.split('_').at(-2));
    cache.setNearView((key) => page(key) === at);
    cache.setWithinReach((key) => Math.abs(page(key) - at) <= 8);
    const read = (p: number) => {
      const b = bitmap(1 * MiB);
      cache.set(renderKey(docA, 0, p, 1), b);
      cache.get(renderKey(docA, 0, p, 1));
      return b;
    };
    const passed = [297, 298, 299].map(read);
    const current = read(300);
    // A prefetch of the next page, not read yet.
    const next = bitmap(1 * MiB);
    cache.set(renderKey(docA, 0, 301, 1), next);
    cache.trimAway();
    expect(cache.size).toBe(5);
    // Home: the reader is at page 0 and had read page 5 before.
    const five = read(5);
    at = 0;
    cache.trimAway();
    expect(cache.keys()).toEqual([renderKey(docA, 0, 5, 1)]);
    expect([...passed, current, next].map((b) => b.closed)).toEqual([true, true, true, true, true]);
    expect(five.closed).toBe(false);
    expect(cache.bytes).toBe(1 * MiB);
    expect(cache.evictedUnused).toBe(1);
  });
});

describe('wasted renders', () => {
  it('counts bitmaps evicted without ever being read', () => {
    const cache = new PageBitmapCache(2000);
    cache.set('d_1_x_0_1', bitmap(1000));
    cache.get('d_1_x_0_1');
    cache.set('d_1_x_1_1', bitmap(1000));
    cache.set('d_1_x_2_1', bitmap(1000)); // evicts page 0, which was read
    expect(cache.evictedUnused).toBe(0);
    cache.set('d_1_x_3_1', bitmap(1000)); // evicts page 1, never read
    expect(cache.evictedUnused).toBe(1);
  });
});
