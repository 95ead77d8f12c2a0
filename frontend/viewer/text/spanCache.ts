// The text of pages as the redaction panel's count reads it, kept per
// document and page revision within a budget, so that a query typed letter
// by letter reads each page from the core only once. (Search and the
// scanned-page scan are answered by the core itself: coreTextSearch.ts.)
import { invokeCommand } from '../../engine/bridge';
import { rendersInCore } from '../../engine/NativePdfEngine';
import { sessionArgs } from '../../engine/nativeDocument';
import type { PdfEngine, ViewerDocument } from '../../engine/types';
import { lightSpansFrom, PageSpansCache, type LightSpan } from './pageTextDigest';

export type { LightSpan } from './pageTextDigest';

// What the page keeps of the pages it read. The estimate counts the
// characters, not the objects around them, which about double it; the core
// keeps its own answers for the pages last read as well.
export const PAGE_SPANS_BUDGET = 16 << 20;
const cache = new PageSpansCache(PAGE_SPANS_BUDGET);
const keyOf = (document: ViewerDocument, pageIndex: number, revision: number) => `${document.id}:${pageIndex}:${revision}`;

export function cachedPageSpans(engine: PdfEngine, document: ViewerDocument, pageIndex: number, revision: number): Promise<LightSpan[]> {
  // From the core's own answer where it renders: the engine's span objects
  // (an object per character box) are not needed to count.
  if (rendersInCore(engine)) return cache.get(keyOf(document, pageIndex, revision), async () => lightSpansFrom(await invokeCommand('get_page_text_spans', { pageIndex, ...sessionArgs(document.backendSession) })));
  return cache.get(keyOf(document, pageIndex, revision), () =>
    engine.query.extractPageTextSpans(document, pageIndex).then((r) => {
      if (!r.success) throw new Error(r.error.message);
      return r.value.map((s) => ({ text: s.text, rect: s.rect }));
    }),
  );
}

export function forgetDocumentSpans(documentId: string): void {
  cache.forget(`${documentId}:`);
}
