import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { PageTextStore, usePageTextSnapshot } from './usePageText';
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
