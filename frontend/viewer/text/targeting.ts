// Which text lies under the pointer, what a click or double click picks from
// it, and how much text interaction each work mode allows.
import type { Rect } from '../../engine/types';
import { logicalOrder } from './bidi';
import type { SegmentSpan, TextLine, TextParagraph, TextStructure } from './structure';

export type InteractionLevel = 'full' | 'hover' | 'none';

export function textInteractionLevel(mode: string, annotationToolActive: boolean): InteractionLevel {
  if (annotationToolActive) return 'none';
  if (mode === 'edit') return 'full';
  if (mode === 'protect') return 'hover';
  return 'none';
}

export interface TextHit {
  paragraph: TextParagraph | null;
  line: TextLine;
  span: SegmentSpan | null;
}

export const contains = (r: Rect, x: number, y: number) => x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;

// A pointer position over the page (CSS pixels from the page's top left) in page points.
export function pagePoint(clientX: number, clientY: number, zoom: number, pageHeight: number) {
  return { x: clientX / zoom, y: pageHeight - clientY / zoom };
}

export function hitTest(structure: TextStructure | null, x: number, y: number): TextHit | null {
  if (!structure) return null;
  for (const paragraph of structure.paragraphs) {
    if (!contains(paragraph.rect, x, y)) continue;
    const line = paragraph.lines.find((l) => contains(l.rect, x, y)) ?? paragraph.lines[0];
    if (!line) continue;
    return { paragraph, line, span: line.spans.find((s) => contains(s.rect, x, y)) ?? null };
  }
  const line = structure.lines.find((l) => contains(l.rect, x, y));
  return line ? { paragraph: null, line, span: line.spans.find((s) => contains(s.rect, x, y)) ?? null } : null;
}

export function spanTarget(span: SegmentSpan, line: TextLine): TextParagraph {
  const one: TextLine = { ...line, id: `${line.id}:${span.id}:edit-line`, spans: [span], rect: span.rect, baselineY: span.rect.y };
  return { kind: 'paragraph', id: `${span.id}:edit-span`, source: span.source, lines: [one], rect: span.rect };
}

export function lineTarget(line: TextLine): TextParagraph {
  return { kind: 'paragraph', id: `${line.id}:edit-line`, source: line.source, lines: [line], rect: line.rect };
}

// The target a click picks: in edit mode the span (or line), else the paragraph.
export function pickTarget(hit: TextHit, mode: string): TextParagraph {
  if (mode === 'edit' || !hit.paragraph) return hit.span ? spanTarget(hit.span, hit.line) : lineTarget(hit.line);
  return hit.paragraph;
}

// What a double click hands to text editing: a writable paragraph of several
// lines as a whole, else the span (or line) under the pointer.
export function doubleClickTarget(hit: TextHit, paragraphWritable: (p: TextParagraph) => boolean): TextParagraph {
  if (hit.paragraph && hit.paragraph.lines.length > 1 && paragraphWritable(hit.paragraph)) return hit.paragraph;
  return hit.span ? spanTarget(hit.span, hit.line) : lineTarget(hit.line);
}

export const targetSpans = (t: TextParagraph) => t.lines.flatMap((l) => l.spans);
export const targetText = (t: TextParagraph) => targetSpans(t).map((s) => s.text).join(' ');
// The target's text as the page is read: the spans hold right-to-left text in
// the order its glyphs are drawn, so each line is put back into logical
// order (bidi) before the editor shows it.
export const targetReadingText = (t: TextParagraph) =>
  t.lines
    .filter((l) => l.spans.length > 0)
    .map((l) => logicalOrder(l.spans.map((s) => s.text).join(' ')))
    .join(' ');
export const targetRawText = (t: TextParagraph) => targetSpans(t).map((s) => s.rawText ?? s.text).join(' ');
