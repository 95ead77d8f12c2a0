// What search and the scanned-page scan read of a page's spans: the text and
// rectangle of each span, and from them the spans that hold a query and the
// number of characters. Pure functions, shared by the page-text worker and
// the script thread.
import type { Rect } from '../../engine/types';
import { repairExtractedText } from './repair';

export interface LightSpan {
  text: string;
  rect: Rect;
}

// One search result within its page.
export interface PageMatch {
  spanIndex: number;
  rect: Rect;
  text: string;
}

// The spans of a `get_page_text_spans` answer, read as the engine adapter
// reads their text and rectangle.
export function lightSpansFrom(answer: unknown): LightSpan[] {
  if (!Array.isArray(answer)) throw new Error('the span list is not a list');
  return answer.map((raw: Record<string, unknown>) => ({
    text: String(raw?.text ?? ''),
    rect: { x: Number(raw?.x), y: Number(raw?.y), width: Number(raw?.width), height: Number(raw?.height) },
  }));
}

// One result per span whose repaired, lower-cased text holds the needle (a
// query already trimmed and lower-cased).
export function spanMatches(spans: readonly LightSpan[], needle: string): PageMatch[] {
  const out: PageMatch[] = [];
  spans.forEach((span, spanIndex) => {
    const text = repairExtractedText(String(span.text ?? ''));
    if (text.toLowerCase().includes(needle)) out.push({ spanIndex, rect: span.rect, text });
  });
  return out;
}

export const characterCount = (spans: readonly { text: string }[]) => spans.reduce((n, s) => n + String(s.text ?? '').length, 0);
