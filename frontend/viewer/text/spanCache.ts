// The text of pages as search and the scanned-page scan read it, kept per
// document and page revision: a query typed letter by letter, and a search
// after the scan, then read each page from the core only once.
import type { PdfEngine, Rect, ViewerDocument } from '../../engine/types';

export interface LightSpan {
  text: string;
  rect: Rect;
}

const LIMIT = 4000;
const cache = new Map<string, Promise<LightSpan[]>>();

export function cachedPageSpans(engine: PdfEngine, document: ViewerDocument, pageIndex: number, revision: number): Promise<LightSpan[]> {
  const key = `${document.id}:${pageIndex}:${revision}`;
  const hit = cache.get(key);
  if (hit) {
    // Most recently used last.
    cache.delete(key);
    cache.set(key, hit);
    return hit;
  }
  const request = engine.query.extractPageTextSpans(document, pageIndex).then((r) => {
    if (!r.success) throw new Error(r.error.message);
    return r.value.map((s) => ({ text: s.text, rect: s.rect }));
  });
  cache.set(key, request);
  // A failed read is asked again next time.
  request.catch(() => cache.get(key) === request && cache.delete(key));
  while (cache.size > LIMIT) cache.delete(cache.keys().next().value as string);
  return request;
}

export function forgetDocumentSpans(documentId: string): void {
  for (const key of [...cache.keys()]) if (key.startsWith(`${documentId}:`)) cache.delete(key);
}
