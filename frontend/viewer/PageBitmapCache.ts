// Decoded page bitmaps, least recently used first, within a byte budget. The
// cache owns every bitmap it holds and closes it when it lets go of it.

export interface CachedBitmap {
  readonly width: number;
  readonly height: number;
  close(): void;
}

export const BITMAP_BUDGET_BYTES = 268_435_456;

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

  constructor(readonly budget = BITMAP_BUDGET_BYTES) {}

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
      if (this.unread.delete(lruKey)) {
        this.evictedUnused++;
        this.evictedUnusedKeys.push(lruKey);
        if (this.evictedUnusedKeys.length > 50) this.evictedUnusedKeys.shift();
      }
      this.total -= cost(lru);
      lru.close();
    }
  }

  clear(): void {
    for (const b of this.entries.values()) b.close();
    this.entries.clear();
    this.unread.clear();
    this.total = 0;
  }
}
