import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PageTextStore, repairSpans, usePageTextSnapshot } from './usePageText';
import type { PageSpan } from './structure';

afterEach(cleanup);

const spans: PageSpan[] = [{ text: 'Page one', rect: { x: 0, y: 0, width: 10, height: 10 }, fontSize: 10 }];

describe('usePageTextSnapshot', () => {
  it("shows a page's text only under that page's key, and follows what the store publishes", () => {
    const store = new PageTextStore(0);
    store.publish({ pageIndex: 0, spans, structure: null }, 'doc:0:0');
    const { result, rerender } = renderHook(({ key, page }) => usePageTextSnapshot(store, key, page), { initialProps: { key: 'doc:0:0', page: 0 } });
    expect(result.current.spans).toBe(spans);
    // Turned to page 1 (or the page's revision changed): the old text is not shown.
    rerender({ key: 'doc:1:0', page: 1 });
    expect(result.current).toEqual({ pageIndex: 1, spans: [], structure: null });
    const later: PageSpan[] = [{ ...spans[0], text: 'Page two' }];
    act(() => store.publish({ pageIndex: 1, spans: later, structure: null }, 'doc:1:0'));
    expect(result.current.spans).toBe(later);
  });
});

describe('PageTextStore.whenRead', () => {
  it("waits for the page's text under its key, not for the cleared store or another page's text", async () => {
    vi.useFakeTimers();
    try {
      const store = new PageTextStore(0);
      // Cleared under the new key, as a page is turned to: not read yet.
      store.clear(1, 'doc:1:0');
      const waiting = store.whenRead('doc:1:0', 15000);
      let settled: unknown = 'pending';
      void waiting.then((t) => (settled = t));
      store.publish({ pageIndex: 2, spans, structure: null }, 'doc:2:0');
      await vi.advanceTimersByTimeAsync(100);
      expect(settled).toBe('pending');
      store.publish({ pageIndex: 1, spans, structure: null }, 'doc:1:0');
      await vi.advanceTimersByTimeAsync(0);
      expect((settled as { spans: PageSpan[] }).spans).toBe(spans);
      // Already read: at once. A page read without text counts as read.
      expect((await store.whenRead('doc:1:0', 15000))?.spans).toBe(spans);
      const none: PageSpan[] = [];
      store.publish({ pageIndex: 3, spans: none, structure: null }, 'doc:3:0');
      expect((await store.whenRead('doc:3:0', 15000))?.spans).toBe(none);
      // Never read (the page's text failed): nothing once the wait is over.
      const late = store.whenRead('doc:4:0', 15000);
      await vi.advanceTimersByTimeAsync(15000);
      expect(await late).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

// What the page shows and copies of a span: a mark or an "O" inside a word
// of a code listing is the listing's own, as the core's search reads it.
describe('repairSpans', () => {
  const boxes = (text: string, width: (i: number) => number) => {
    let x = 72;
    return Array.from(text, (_c, i) => {
      const box = { x, width: width(i) };
      x += width(i);
      return box;
    });
  };
  const span = (text: string, extra: Partial<PageSpan>): PageSpan => ({ text, rect: { x: 72, y: 700, width: 60, height: 10 }, fontSize: 10, ...extra });
  it.each([
    // The core names the font fixed-pitch.
    ['export=true', { isMonospace: true }, 'export=true'],
    ['getOffset and LibreOffice', { isMonospace: true }, 'getOffset and LibreOffice'],
    ['organis>aonal', { isMonospace: true }, 'organis>aonal'],
    // The font's own widths are all alike.
    ['export=true', { widthSource: 'Metric', charBounds: boxes('export=true', () => 6.157) }, 'export=true'],
    // Ligature characters are spelt out in any font.
    ['\uFB01le=name', { isMonospace: true }, 'file=name'],
    // A proportional font, or widths that are only estimated: a lost ligature.
    ['informa>on', { widthSource: 'Metric', charBounds: boxes('informa>on', (i) => 4 + (i % 3)) }, 'information'],
    ['informa>on', { widthSource: 'Estimated', charBounds: boxes('informa>on', () => 5) }, 'information'],
    ['informa>on', { isMonospace: false }, 'information'],
  ] as [string, Partial<PageSpan>, string][])('%s (%o) -> %s', (text, extra, shown) => {
    const [repaired] = repairSpans([span(text, extra)]);
    expect(repaired.text).toBe(shown);
    expect(repaired.rawText ?? repaired.text).toBe(text);
  });
});
