// Decoded page bitmaps, least recently used first, within a byte budget. The
// cache owns every bitmap it holds and closes it when it lets go of it.
//
// Within that budget, the bitmaps of pages away from the view (no mounted
// page shows or is about to draw them, no prefetch waits to be read) are kept
// only within a smaller spare budget, for a reader who turns back a few
// pages: paging through a long document otherwise filled the whole budget
// with pages left behind. Of those, only the pages within reach of the view
// are kept at all: after a jump (Home after reading on for hundreds of
// pages) the spare budget otherwise went on pages nobody turns back to.

export interface CachedBitmap {
  readonly width: number;
  readonly height: number;
  close(): void;
}

export const BITMAP_BUDGET_BYTES = 268_435_456;
// About four A4 pages at scale 2, eight at scale 1.
export const SPARE_BITMAP_BYTES = 33_554_432;

const cost = (b: CachedBitmap) => b.width * b.height * 4;

// The first three "_"-separated parts of a render key are the document id.
export function documentOfKey(key: string): string {
  return key.split('_').slice(0, 3).join('_');
}

export function renderKey(documentId: string, revision: number, pageIndex: number, scale: number): string {
  return `${documentId}_${revision}_${pageIndex}_${scale}`;
}

export class PageBitmapCache<B extends CachedBitmap = CachedBitmap> {
  private entries = new Map<string, B>(); // insertion order is the use order
  private total = 0;
  private unread = new Set<string>();
  // Bitmaps evicted without ever being read back: rendering them was wasted
  // work (the benchmark watches this for prefetch at large scales).
  evictedUnused = 0;
  // The last of their keys, for the benchmark's report.
  readonly evictedUnusedKeys: string[] = [];

  // Whether a key belongs to a page near the view; all are until told.
  private nearView: (key: string) => boolean = () => true;
  // Whether a page away from the view is close enough to it to be turned
  // back to; all are until told.
  private withinReach: (key: string) => boolean = () => true;

  constructor(
    readonly budget = BITMAP_BUDGET_BYTES,
    readonly spareBudget = SPARE_BITMAP_BYTES,
  ) {}

  setNearView(test: (key: string) => boolean): void {
    this.nearView = test;
  }

  setWithinReach(test: (key: string) => boolean): void {
    this.withinReach = test;
  }

  get bytes(): number {
    return this.total;
  }
  get size(): number {
    return this.entries.size;
  }
  has(key: string): boolean {
    return this.entries.has(key);
  }
  // The bytes of a cached bitmap, without counting as a use.
  bytesOf(key: string): number | undefined {
    const bitmap = this.entries.get(key);
    return bitmap === undefined ? undefined : cost(bitmap);
  }
  // Keys stored and not read since (prefetched bitmaps nobody has shown yet).
  unreadKeys(): ReadonlySet<string> {
    return this.unread;
  }
  keys(): string[] {
    return [...this.entries.keys()];
  }

  get(key: string): B | undefined {
    const bitmap = this.entries.get(key);
    if (bitmap === undefined) return undefined;
    this.unread.delete(key);
    this.entries.delete(key);
    this.entries.set(key, bitmap);
    return bitmap;
  }

  set(key: string, bitmap: B): void {
    const oldest = this.entries.keys().next();
    if (!oldest.done && documentOfKey(oldest.value) !== documentOfKey(key)) this.clear();
    const old = this.entries.get(key);
    if (old !== undefined) {
      this.entries.delete(key);
      this.total -= cost(old);
      if (old !== bitmap) old.close();
    }
    this.entries.set(key, bitmap);
    this.unread.add(key);
    this.total += cost(bitmap);
    while (this.total > this.budget && this.entries.size > 1) {
      const [lruKey, lru] = this.entries.entries().next().value as [string, B];
      this.entries.delete(lruKey);
      if (this.unread.delete(lruKey)) this.noteUnused(lruKey);
      this.total -= cost(lru);
      lru.close();
    }
    this.trimAway(key);
  }

  // Lets go of the bitmaps away from the view that are out of reach (read or
  // not: a prefetch for a page the reader has left far behind is never
  // shown), then of the least recently used of the others read already until
  // those fit in the spare budget; `keep` (a bitmap just stored) stays.
  trimAway(keep?: string): void {
    let away = 0;
    for (const [key, bitmap] of [...this.entries]) {
      if (key === keep || this.nearView(key)) continue;
      if (!this.withinReach(key)) {
        if (this.unread.delete(key)) this.noteUnused(key);
        this.drop(key, bitmap);
      } else if (!this.unread.has(key)) away += cost(bitmap);
    }
    if (away <= this.spareBudget) return;
    for (const [key, bitmap] of [...this.entries]) {
      if (away <= this.spareBudget) break;
      if (key === keep || this.unread.has(key) || this.nearView(key)) continue;
      away -= cost(bitmap);
      this.drop(key, bitmap);
    }
  }

  private noteUnused(key: string): void {
    this.evictedUnused++;
    this.evictedUnusedKeys.push(key);
    if (this.evictedUnusedKeys.length > 50) this.evictedUnusedKeys.shift();
  }

  private drop(key: string, bitmap: B): void {
    this.entries.delete(key);
    this.total -= cost(bitmap);
    bitmap.close();
  }

  clear(): void {
    for (const b of this.entries.values()) b.close();
    this.entries.clear();
    this.unread.clear();
    this.total = 0;
  }
}
